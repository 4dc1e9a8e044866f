// Tests of the character classes the address-list reader takes from the parse tables, and of its short paths.
#include "input/makesup.h"
#include "input/sparse.h"
#include "sparse_internals.h"
#include "scanner/c.h"
#include "scanner/parse.h"
#include "sparse_list_trace.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

using testing_support::list_trace;
using testing_support::reset_scanner_state;
using testing_support::temp_file;
using testing_support::with_crlf;

namespace {

// Every slot's bits against the codes of the tables as they are now.
void expect_classes_match_tables(const char* when) {
    const uint32_t* classes = quick_classes();
    uint32_t all = 0;
    for (const quick_class_rule& rule : QUICK_CLASS_RULES) all |= rule.bit;
    for (int ch = -1; ch <= 255; ++ch) {
        const uint32_t bits = classes[ch + 1];
        EXPECT_EQ(bits & ~all, 0u) << when << ": character " << ch;
        for (const quick_class_rule& rule : QUICK_CLASS_RULES)
            EXPECT_EQ((bits & rule.bit) != 0, table_code(rule.table, ch) == rule.code)
                << when << ": character " << ch << ", table " << rule.table << ", code " << rule.code;
    }
}

// Both ways of reading the text, put at every distance from the first block's end (up to `reach`), with LF and
// CR LF line ends.
void expect_same_reading(const std::string& text, size_t reach, const char* what) {
    for (bool crlf : {false, true}) {
        const std::string body = crlf ? with_crlf(text) : text;
        for (size_t at = 0; at <= reach && at <= body.size() + 1; ++at) {
            temp_file file(std::string(FILER_BLOCK_SIZE - at % FILER_BLOCK_SIZE, '\n') + body);
            ASSERT_EQ(list_trace(file.path(), true, 200), list_trace(file.path(), false, 200))
                << what << (crlf ? ", CR LF" : "") << ", " << at << " bytes before the first block's end";
        }
    }
}

// Records whose values end at every place of an eight-byte step, with the bytes that end a stored run (a
// backslash, a line feed; a NUL last) at each place, fields under the next slot's name and under others,
// empty values, blanks around names and values, blank lines and keywords between them, continued values whose
// first line is 28 to 40 bytes long.
std::string mixed_records() {
    std::string text;
    for (int i = 0; i < 20; ++i) {
        const std::string v(static_cast<size_t>(i), static_cast<char>('a' + i % 26));
        text += "IDCode = C" + std::to_string(i) + "\nshort= " + v + "\nlong =" + v + v + "  \t\n";
        if (i % 3 == 0) text += "gap\t= \n";
        if (i % 4 == 1) text += "  indented = x" + v + "\n\n";
        if (i % 5 == 2) text += "name\n= on the next line\n";
        if (i % 6 == 3) text += std::string("esc = ") + v + "\\x41" + v + "\n";
        if (i % 4 == 2) text += "addr = " + v + " Street\\  \n    " + v + " Town\\\n\tEnd " + v + "\n";
        if (i % 5 == 4) text += "quoted = \"" + v + " \"\n";
        text += i % 2 == 0 ? "last = " + v + "\n==\n" : "last =\n==  \n\n";
    }
    // Continued values whose first line's run is about the length the reader copies in one step.
    text += "IDCode = R\n";
    for (size_t n = 28; n <= 40; ++n)
        text += "run" + std::to_string(n) + " = " + std::string(n, 'r') + "\\\n  " + std::string(n, 's') + "\n";
    text += "==\n";
    // A NUL in a value is an error that ends the reading.
    return text + "IDCode = Z\nnul = abcdefghij" + std::string(1, '\0') + "k\n==\n";
}

class SparseClasses : public ::testing::Test {
protected:
    static constexpr tableno SCRATCH = 40;
    void SetUp() override { reset_scanner_state(); }
    void TearDown() override {
        release_table(SCRATCH);
        make_tables();
        reset_scanner_state();
    }
    // The value table made again from what it is now, with these characters given these codes.
    void remake_value_table(const std::vector<int16_t>& chars_and_codes) {
        const int16_t keep[] = {MAKE_COPY, COLLECT_TAGFILL_TABLENO, MAKE_END};
        make_table(SCRATCH, keep);
        std::vector<int16_t> list = {MAKE_COPY, SCRATCH, MAKE_CHARS};
        list.insert(list.end(), chars_and_codes.begin(), chars_and_codes.end());
        list.push_back(MAKE_END);
        make_table(COLLECT_TAGFILL_TABLENO, list.data());
    }
};

}  // namespace

TEST_F(SparseClasses, EveryBitFollowsTheTablesAlsoWhenATableIsMadeAgain) {
    // Each rule has a bit of its own.
    uint32_t seen = 0;
    for (const quick_class_rule& rule : QUICK_CLASS_RULES) {
        EXPECT_EQ(std::popcount(rule.bit), 1) << rule.bit;
        EXPECT_EQ(seen & rule.bit, 0u) << rule.bit;
        seen |= rule.bit;
    }
    expect_classes_match_tables("as built");
    remake_value_table({'#', ESCAPE_CASE, '\\', STORE_CASE, 'q', TAGFILL_LINE_END_CASE});
    expect_classes_match_tables("value table made again");
    EXPECT_NE(quick_classes()['#' + 1] & QUICK_VALUE_ESCAPE, 0u);
    EXPECT_NE(quick_classes()['\\' + 1] & QUICK_VALUE_STORE, 0u);
    make_tables();
    expect_classes_match_tables("all tables made again");
    EXPECT_EQ(quick_classes()['#' + 1] & QUICK_VALUE_ESCAPE, 0u);
}

// Named fields and record ends of every form read straight from the blocks (several in one go while they come
// under the next slots' names) give what the item alternatives give: the tag table, the codes, the positions and
// the getter's place, also where the first block ends inside them.
TEST_F(SparseClasses, FieldsOfEveryFormReadAsTheAlternativesDo) {
    {
        // The records are read up to the NUL at their end, every one of them.
        temp_file file(mixed_records());
        const std::string trace = list_trace(file.path(), true, 200);
        EXPECT_NE(trace.find("end 1\n"), std::string::npos) << trace;
        EXPECT_NE(trace.find("C19"), std::string::npos) << trace;
        EXPECT_NE(trace.find("long = " + std::string(38, 't') + " /"), std::string::npos) << trace;
    }
    expect_same_reading(mixed_records(), 160, "mixed records");
    // Byte 255 in a value is an error too.
    expect_same_reading("IDCode = Z\nhigh = abcdefghij\xffk\n==\n", 40, "byte 255");
}

// The same when the bytes that end a value's stored run are more than the reader looks for eight at a time, and
// when they are fewer.
TEST_F(SparseClasses, ValuesReadAsTheAlternativesDoUnderOtherValueTables) {
    const std::string text = mixed_records() + "x = a#b\ny = c%d\nz = abcdefgh#\\\n  w\nq = eqf\n==\n";
    remake_value_table({'#', ESCAPE_CASE, '%', ESCAPE_CASE, 'q', TAGFILL_LINE_END_CASE});
    expect_same_reading(text, 40, "five bytes and more end a run");
    remake_value_table({'\\', STORE_CASE});
    expect_same_reading(text, 40, "three bytes end a run");
}

// Items that run on into the next block by more than its first part is read for, and some that end in that part.
TEST_F(SparseClasses, LongItemsAcrossABlockReadAsTheAlternativesDo) {
    std::string text;
    for (size_t n : {size_t{100}, size_t{127}, size_t{128}, size_t{129}, size_t{200}, size_t{300}, size_t{480}})
        text += "IDCode = C" + std::to_string(n) + "\nlong = " + std::string(n, 'v') + "\nmore = " +
                std::string(n / 2, 'w') + "\\\n " + std::string(n / 2, 'x') + "\n" + std::string(n, 'n') +
                " = named\n==\n";
    for (size_t at : {size_t{1}, size_t{3}, size_t{9}, size_t{20}, size_t{40}, size_t{150}, size_t{300}}) {
        for (size_t shift = 0; shift < 2600; shift += 37) {
            temp_file file(std::string(FILER_BLOCK_SIZE - at, '\n') + std::string(shift, ' ') + "\n" + text);
            ASSERT_EQ(list_trace(file.path(), true, 200), list_trace(file.path(), false, 200)) << at << " " << shift;
        }
    }
}
