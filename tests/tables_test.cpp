// The 31 parse tables slot by slot against their expected contents, and the make-list interpreter.
#include "scanner/maketabs.h"
#include "scanner/parse.h"

#include "scan_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using testing_support::capture_stderr;
using testing_support::is_fatal_report;

namespace {

// Checks the parse tables from two sides. Expected codes are written as character sets with a code
// each, spread over a full array per table and compared with table_code for end of input and the
// 256 byte values. The MakeTable tests run short make lists through make_table into one scratch
// slot and look up codes there. Both work on the global parsetabs, which must be filled before the
// first test. So the fixture empties its slot after each test, and the test that replaces a
// built-in table calls make_tables again before it ends.
constexpr int END_OF_INPUT = -1, NUL = 0, TAB = 9, LF = 10, FF = 12, SP = 32, B255 = 255;

// A set of characters written compactly: "a-z" is a range, anything else (a final '-' too) stands for itself.
std::vector<int> set(const std::string& request) {
    std::vector<int> out;
    for (size_t i = 0; i < request.size(); ++i) {
        auto c = static_cast<unsigned char>(request[i]);
        // A range needs a character on both sides of the '-', so "0-9" gives the ten digits, both
        // ends included, while in "+-" nothing follows the '-' and both characters are taken as
        // they stand.
        if (i + 2 < request.size() && request[i + 1] == '-') {
            for (int x = c; x <= static_cast<unsigned char>(request[i + 2]); ++x) out.push_back(x);
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}
// Takes ints because END_OF_INPUT is -1, and set, which reads unsigned chars, can only give 0 to
// 255.
std::vector<int> of(std::initializer_list<int> chars) { return chars; }

const std::vector<int> TOKEN_CHARS = set("0-9A-Za-z$_.?*-");
const std::vector<int> WORD_CHARS = set("0-9A-Za-z$_.");
const std::vector<int> FILENAME_CHARS = set("0-9A-Za-z$\\._:");
const std::vector<int> TAGNAME_CHARS = set("0-9A-Za-z$_?-");

// The printable characters from '!' to '~' that are not word characters, less the ones given.
std::vector<int> other_printables(const std::string& except = "") {
    std::vector<int> out;
    // Starts at 33 and ends at 126, so space, the control characters and DEL are never in the
    // result and need an entry of their own wherever they differ from the rest code.
    for (int c = '!'; c <= '~'; ++c) {
        bool word = false;
        for (int w : WORD_CHARS) word = word || w == c;
        if (!word && except.find(static_cast<char>(c)) == std::string::npos) out.push_back(c);
    }
    return out;
}

struct listed {
    std::vector<int> chars;
    int code;
};
struct expected_table {
    int tableno;
    int rest;
    std::vector<listed> slots;  // NUL is 6 unless listed
};

std::vector<expected_table> expected_tables() {
    const std::vector<listed> escapes = {
        {set("c"), 3},          {set("0-7Bdox"), 5}, {set("D"), 7},        {of({END_OF_INPUT}), 15},
        {set("P"), 21},         {set("/"), 24},      {set("abefnrtv"), 37}, {set("W"), 38},
        {set("<\\"), 40},
    };
    // Tables 0 and 24 differ only here: space, tab and newline have code 25 in table 0 and stay at
    // the rest code 22 in table 24.
    std::vector<listed> backslash = escapes;
    backslash.push_back({of({SP, TAB, LF}), 25});
    // Tables 28 and 30 leave the backslash out of other_printables because it has its own code 36
    // there; in table 29 it goes with the other punctuation to 35. Tables 4, 8 and 23 list NUL
    // themselves, with 15.
    return {
        {0, 22, backslash},
        {1, 8, {{set("01"), 2}}},
        {2, 1, {{of({END_OF_INPUT}), 15}}},
        {3, 35, {{of({END_OF_INPUT}), 15}}},
        {4, 32, {{set("\\"), 0}, {of({END_OF_INPUT}), 11}, {of({NUL, B255}), 15}, {of({LF}), 19}}},
        {5, 12, {{TOKEN_CHARS, 32}}},
        {6, 12, {{WORD_CHARS, 32}}},
        {7, 13, {{of({LF, END_OF_INPUT}), 9}}},
        {8, 32, {{set("\\"), 0}, {of({LF}), 4}, {of({END_OF_INPUT, NUL, B255}), 15}}},
        {9, 8, {{set("0-9"), 2}}},
        {10, 15, {{of({SP, TAB}), 13}, {of({LF}), 14}, {of({END_OF_INPUT}), 39}}},
        {11, 15, {{of({SP, TAB}), 13}, {of({LF}), 35}, {set("\\"), 36}, {of({END_OF_INPUT}), 39}}},
        {12, 13, {{of({END_OF_INPUT}), 15}, {of({LF, FF}), 23}}},
        {13, 15, {{of({SP, TAB}), 13}, {of({LF}), 14}, {FILENAME_CHARS, 26}}},
        {14, 12, {{FILENAME_CHARS, 32}}},
        {15, 15, {{of({SP, TAB}), 13}, {FILENAME_CHARS, 26}}},
        {16, 34, {}},
        {17, 8, {{set("0-9A-Fa-f"), 2}}},
        {18, 32, {{of({END_OF_INPUT}), 15}, {set("<"), 27}, {of({LF, FF}), 35}, {set("\\"), 36}}},
        {19, 31, {{set(">"), 10}, {TAGNAME_CHARS, 32}}},
        {20, 8, {{set("0-7"), 2}}},
        {21, 12, {{of({SP, TAB}), 13}, {set("+-"), 20}}},
        {22, 32, {{set("<"), 27}, {of({END_OF_INPUT}), 39}}},
        {23, 28, {{set("\\"), 0}, {of({SP, TAB}), 13}, {of({NUL, B255}), 15}, {of({END_OF_INPUT}), 16},
                  {of({LF}), 17}, {set("\""), 18}}},
        {24, 22, escapes},
        {25, 15, {{of({SP, TAB}), 13}, {of({LF}), 14}, {TOKEN_CHARS, 29}, {set("\\"), 36}}},
        {26, 15, {{TOKEN_CHARS, 29}}},
        {27, 15, {{of({SP, TAB}), 13}, {TOKEN_CHARS, 29}, {set("\\"), 36}}},
        {28, 15, {{of({SP, TAB}), 13}, {of({LF}), 14}, {WORD_CHARS, 30}, {other_printables("\\"), 35},
                  {set("\\"), 36}}},
        {29, 15, {{WORD_CHARS, 30}, {other_printables(), 35}}},
        {30, 15, {{of({SP, TAB}), 13}, {WORD_CHARS, 30}, {other_printables("\\"), 35}, {set("\\"), 36}}},
    };
}

std::string slot_name(int ch) {
    if (ch == END_OF_INPUT) return "EOF";
    // Keeps failure messages readable: 65 is shown as 'A' in quotes, while newline, space and 255
    // appear as the numbers 10, 32 and 255.
    if (ch > 32 && ch < 127) return std::string("'") + static_cast<char>(ch) + "'";
    return std::to_string(ch);
}

TEST(ParseTables, EverySlotOfEveryTableIsAsSpecified) {
    const std::vector<expected_table> all = expected_tables();
    ASSERT_EQ(all.size(), static_cast<size_t>(NUM_PARSE_TABLES));
    for (const expected_table& t : all) {
        ASSERT_NE(parsetabs.a[t.tableno], nullptr) << "table " << t.tableno;
        int want[TABLE_SLOTS];
        // The order matters: the rest code goes in first, then NUL, then the listed sets, so that
        // a listed NUL, such as the 15 of table 4, wins over NUL_CASE. The index is ch + 1, which
        // puts end of input at 0 and character 255 at 256.
        for (int& w : want) w = t.rest;
        want[NUL + 1] = NUL_CASE;
        for (const listed& l : t.slots)
            for (int ch : l.chars) want[ch + 1] = l.code;
        // Gathers every mismatch of a table before checking, so one failure names all its wrong
        // slots, each as character, code found and code wanted, for example 'a':12!=32.
        std::string wrong;
        for (int ch = -1; ch <= 255; ++ch) {
            int got = table_code(static_cast<tableno>(t.tableno), ch);
            if (got != want[ch + 1])
                wrong += " " + slot_name(ch) + ":" + std::to_string(got) + "!=" + std::to_string(want[ch + 1]);
        }
        EXPECT_EQ(wrong, "") << "table " << t.tableno;
    }
}

TEST(ParseTables, OnlyTheThirtyOneSlotsAreBuilt) {
    // Holds in any test order only because the MakeTable fixture gives its slot back empty.
    for (int t = NUM_PARSE_TABLES; t < MAXPARSETABS; ++t) EXPECT_EQ(parsetabs.a[t], nullptr) << t;
    EXPECT_EQ(parsetabs.len, MAXPARSETABS);
}

// make_table works on a slot that no grammar uses, and gives it back empty.
class MakeTable : public ::testing::Test {
protected:
    // Must lie past the 31 tables in use and below MAXPARSETABS, or the tests would overwrite a
    // real table.
    static constexpr tableno SCRATCH = 40;
    // Also runs after a failed ASSERT, so a test that stops early leaves no table behind in the
    // slot.
    void TearDown() override {
        release_table(SCRATCH);
    }
    int code(int ch) const { return table_code(SCRATCH, ch); }
};

TEST_F(MakeTable, FillSetsNulAfterwardsAndLaterEntriesOverwrite) {
    // Traced: the fill gives 13 everywhere but NUL, and the first MAKE_RANGES is an empty group.
    // The pairs then set end of input to 39 and 'a' to 1, the triple 'a' to 'c' turns 'a' into 2,
    // and the last triple turns 'b' into 3. Only 'd' and 255, of the characters looked up, still
    // show the fill.
    const int16_t list[] = {MAKE_FILL, 13, MAKE_RANGES, MAKE_CHARS, -1, 39, 'a', 1, MAKE_RANGES, 'a', 'c', 2, 'b',
                            'b', 3, MAKE_END};
    make_table(SCRATCH, list);
    EXPECT_EQ(code(-1), 39);
    EXPECT_EQ(code(0), NUL_CASE);
    EXPECT_EQ(code('a'), 2);
    EXPECT_EQ(code('b'), 3);
    EXPECT_EQ(code('c'), 2);
    EXPECT_EQ(code('d'), 13);
    EXPECT_EQ(code(255), 13);

    // The fill puts NUL_CASE at NUL at once and not at the end of the run, so a later entry for
    // NUL stands.
    const int16_t nul_after_fill[] = {MAKE_FILL, 32, MAKE_CHARS, 0, 15, MAKE_END};
    make_table(SCRATCH, nul_after_fill);
    EXPECT_EQ(code(0), 15);
}

TEST_F(MakeTable, CopyKeepsTheSourcesNulCode) {
    const int16_t list[] = {MAKE_COPY, COLLECT_TAGFILL_TABLENO, MAKE_CHARS, 'x', 7, MAKE_END};
    make_table(SCRATCH, list);
    for (int ch = -1; ch <= 255; ++ch)
        EXPECT_EQ(code(ch), ch == 'x' ? 7 : table_code(COLLECT_TAGFILL_TABLENO, ch)) << ch;
    // Pins the number itself: the loop compares with the source table and would also pass if both
    // held NUL_CASE.
    EXPECT_EQ(code(0), 15);
}

TEST_F(MakeTable, RebuildingANumberReplacesItsTable) {
    const int16_t first[] = {MAKE_FILL, 1, MAKE_END};
    const int16_t second[] = {MAKE_FILL, 2, MAKE_END};
    make_table(SCRATCH, first);
    make_table(SCRATCH, second);  // the first table is released (the leak check of the sanitizer build sees it)
    EXPECT_EQ(code('q'), 2);
}

// The tables put in place are the compiler's run of the lists, read where they lie: the run at run time makes the
// same ones, and any table made again afterwards (a built-in one too, which is then not released) marks the set as
// no longer the built-in one.
TEST_F(MakeTable, BuiltInTablesAreTheListsRunAtRunTime) {
    // Needed at the start because tests run earlier in the process may have made scratch tables,
    // after which tables_made no longer equals tables_built_in.
    make_tables();
    EXPECT_EQ(tables_made, tables_built_in);
    for (const make_lists::table_build& b : make_lists::BUILD_ORDER) {
        // Compares addresses, not contents, since the built-in tables are used in place and not
        // copied.
        EXPECT_EQ(parsetabs.a[b.number], BUILT_PARSE_TABLES.a[b.number]) << "table " << b.number;
        // Each list is run into the scratch slot, so the built-in table stays in place for the
        // comparison and for later lists that copy from it.
        make_table(SCRATCH, b.list);
        for (int ch = -1; ch <= 255; ++ch)
            ASSERT_EQ(code(ch), table_code(b.number, ch)) << "table " << b.number << ", character " << ch;
    }
    EXPECT_NE(tables_made, tables_built_in);
    // Replaces a built-in table under its own number: the address must change while the contents
    // stay equal.
    make_table(WORD_FILE_TABLENO, make_lists::L_WORD_FILE);
    EXPECT_NE(parsetabs.a[WORD_FILE_TABLENO], BUILT_PARSE_TABLES.a[WORD_FILE_TABLENO]);
    EXPECT_EQ(std::memcmp(parsetabs.a[WORD_FILE_TABLENO], BUILT_PARSE_TABLES.a[WORD_FILE_TABLENO], TABLE_SLOTS), 0);
    make_tables();  // the table made at run time is released (the sanitizer build's leak check sees it)
    EXPECT_EQ(tables_made, tables_built_in);
    EXPECT_EQ(parsetabs.a[WORD_FILE_TABLENO], BUILT_PARSE_TABLES.a[WORD_FILE_TABLENO]);
}

TEST_F(MakeTable, UnknownOpcodeIsFatal) {
    // None of these can pass for a character: -2 lies just below end of input, and the others are
    // above 255.
    for (int16_t op : {int16_t{300}, int16_t{-2}, int16_t{261}, int16_t{0x7fff}}) {
        // The opcode under test follows a complete pair, where the interpreter may find either
        // another character or the next opcode.
        const int16_t list[] = {MAKE_FILL, 1, MAKE_CHARS, 'a', 2, op, MAKE_END};
        int status = 0;
        std::string err = capture_stderr([&] { make_table(SCRATCH, list); }, &status);
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(is_fatal_report(err, "OOPS! unrecognized make= " + std::to_string(op), "parse")) << err;
    }
}

}  // namespace
