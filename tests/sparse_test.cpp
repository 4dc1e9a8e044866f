// Tests of the address-list reader on real files: results and tag values, syntax errors with their positions;
// the release of the columns' tags.
#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/textout.h"
#include "scan_helpers.h"
#include "scanner/c.h"
#include "scanner/next.h"
#include "scanner/tags.h"
#include "tag_table_text.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using testing_support::capture_stderr;
using testing_support::reset_scanner_state;
using testing_support::with_crlf;
using testing_support::shown_place;
using testing_support::temp_file;
using testing_support::is_fatal_report;

namespace {

// A reader record over a FILER on the file, in the given starting state.
struct list_reader {
    // The getter is owned here and the record below holds a plain pointer to it, so a list_reader
    // has to outlive the reads made through its r. Members are destroyed in reverse order, so r
    // goes before the getter it points to.
    getter_ptr g;
    sparse_rec r{};
    list_reader(const std::string& path, uint16_t state) : g(getter_open_file(path.c_str())) {
        r.getter_ = g.get();
        r.suptab = state;
        // force is on for the FORCED layout alone. FREE and PICK are told apart by the starting
        // state in suptab.
        r.force = state == FORCED_START_SUPTAB;
    }
};

// start_state turns these into the reader's starting states. The same text can be right in one
// layout and an error in another, so a case is tied to its layout.
enum layout { FREE, FORCED, PICK };

// A tag default not to be checked.
const char* const ANY = "<any>";

// The texts are compared with EXPECT_STREQ, where a null pointer equals nothing but another null
// pointer. A null fill therefore asks for a tag without a value, and a tag that holds an empty
// text does not pass for it.
struct tag_expect {
    const char* name;
    const char* fill;           // null: no value
    const char* dflt = ANY;     // null: no default
};

// What one call of sparse_read should give. Tags that are not listed are not looked at, so a row
// names just the tags it is about, and an empty list checks the code alone.
struct result {
    int retval;
    std::vector<tag_expect> tags = {};
    // PICK_EOF_SUP only: the wanted values and the two names handed back.
    std::vector<const char*> picks = {};
    // These two defaults are the names a pick file hands back when it has no pick line. A line
    // that gives a file name only replaces the first and leaves the second as it is.
    const char* datafile = "datafile";
    const char* pickname = "pickname";
};

// The results are taken in order from one record and one getter, so a later result depends on what
// the earlier reads left in the tag table and the columns. With an error set and no results, the
// very first read has to fail.
struct read_case {
    const char* what;
    layout lay;
    std::string text;
    std::vector<result> results;
    // When set, the read after the results ends with this syntax error at (line, ch) of the text.
    const char* error = nullptr;
    unsigned line = 0;
    unsigned ch = 0;
};

// How a case's text is put into the file: line ends, blank lines before it, a byte 26 and junk after it.
struct variant {
    // This applies to the case's text only. The prefix goes into the file as it stands, so it must
    // already have the line ends wanted.
    bool crlf = false;
    std::string prefix;
    // Must equal the number of line ends in prefix, since it is added to the line expected in an
    // error report.
    unsigned prefix_lines = 0;
    bool ctrl_z = false;
};

uint16_t start_state(layout l) {
    // There is no default label, so a compiler that checks switches over enums can point out a
    // layout added without a state. The return after the switch serves a value outside the enum.
    switch (l) {
    case FREE: return FREE_TAGFILL_SUPTAB;
    case FORCED: return FORCED_START_SUPTAB;
    case PICK: return PICK_START_SUPTAB;
    }
    return FREE_TAGFILL_SUPTAB;
}

// An ASSERT that fails in here ends this helper and not the test that called it; run_all_variants
// notices such a failure by counting the test's results.
void expect_tags(const std::vector<tag_expect>& want) {
    for (const tag_expect& t : want) {
        EXPECT_STREQ(tag_value(t.name), t.fill) << "tag " << t.name;
        // This compares addresses and not texts, so a row skips the default check by holding the
        // ANY pointer itself. The value above has been checked by then.
        if (t.dflt == ANY) continue;
        int slot = find_tag(t.name);
        // find_tag's answer is used as an index, so it is held against MAXTAGS first. The slot
        // must also have a name, or a null default would be accepted for a tag that was never
        // entered.
        ASSERT_LT(slot, MAXTAGS) << "tag " << t.name;
        ASSERT_NE(tags.a[slot].tagname, nullptr) << "tag " << t.name << " is not in the table";
        EXPECT_STREQ(tags.a[slot].tagdefault.get(), t.dflt) << "default of " << t.name;
    }
}

void expect_result(const result& want, const sparse_rec& r) {
    EXPECT_EQ(r.retval, want.retval) << sup_name(r.retval);
    expect_tags(want.tags);
    // The picks and the two names are compared for the end of a pick file alone; other results
    // stop here, whatever their row holds in those fields.
    if (want.retval != PICK_EOF_SUP) return;
    // The counts must agree before the loop, which takes its length from the wanted list and
    // indexes the reader's list with it.
    ASSERT_EQ(picks.k, want.picks.size());
    for (size_t i = 0; i < want.picks.size(); ++i) EXPECT_STREQ(picks.a[i].get(), want.picks[i]) << "pick " << i;
    EXPECT_STREQ(r.datafile.get(), want.datafile);
    EXPECT_STREQ(r.pickname.get(), want.pickname);
}

// Reads the case's text through a FILER in the case's layout and checks every result and the final error.
void run_case(const read_case& c, const variant& v) {
    // The reader leaves its work in globals such as tags, tagnos and picks. Without a reset for
    // each variant, a value from the last one could satisfy a check in this one.
    reset_scanner_state();
    std::string content = v.prefix + (v.crlf ? with_crlf(c.text) : c.text);
    // The junk begins with an item that is itself a syntax error in the free layout, so a reader
    // that went on past byte 26 would be noticed. The hex escape ends at '#'; a following letter
    // from a to f would have been taken into it.
    if (v.ctrl_z) content += "\x1A#junk ==\n";
    temp_file file(content);
    int status = 0;
    std::string err = capture_stderr(
        [&] {
            list_reader reader(file.path(), start_state(c.lay));
            sparse_rec& r = reader.r;
            // The same record serves the whole loop, which is what lets a case check that a value
            // or a default carries over from one record to the next.
            for (size_t i = 0; i < c.results.size(); ++i) {
                SCOPED_TRACE("result " + std::to_string(i));
                sparse_read(r);
                expect_result(c.results[i], r);
            }
            // This read should not return. If it does, status stays at -1 and the check for 1
            // below fails.
            if (c.error) sparse_read(r);
        },
        &status);
    if (c.error) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, "SYNTAX_ERROR in file " + file.path() + " line " + std::to_string(c.line + v.prefix_lines) +
                           " character " + std::to_string(c.ch) + "\n" + c.error + "\n" +
                           shown_place(content, c.line + v.prefix_lines, c.ch));
    } else {
        // A status of -1 means that the reads came back without an exit; a syntax error or a fatal
        // report gives 1.
        EXPECT_EQ(status, -1);
        EXPECT_EQ(err, "");
    }
}

// Every variant of one case: as written, with CR LF line ends, with a byte 26 after it, and placed so that the
// block boundary of the file falls at each byte of the text in turn.
void run_all_variants(const read_case& c) {
    for (bool crlf : {false, true}) {
        // Carriage returns count as bytes here, so the boundary also falls between the CR and the
        // LF of a line end.
        size_t raw = crlf ? with_crlf(c.text).size() : c.text.size();
        std::vector<variant> variants;
        variants.push_back({crlf, "", 0, false});
        variants.push_back({crlf, "", 0, true});
        // With at 0 the text starts the second block, and with at equal to raw it ends exactly
        // with the first. The other bound keeps the padding at 3 bytes or more, which is what the
        // odd CR LF case below takes off before it fills up with pairs.
        for (size_t at = 0; at <= raw && at + 3 <= FILER_BLOCK_SIZE; ++at) {
            // Blank lines before the text so that the text starts `at` bytes before the end of the first block.
            size_t pad = FILER_BLOCK_SIZE - at;
            // Byte 26 follows the text at distances 0, 3, 6 and so on, which mixes both endings
            // into the block positions without doubling the number of files.
            variant v{crlf, "", 0, at % 3 == 0};
            if (!crlf) {
                v.prefix.assign(pad, '\n');
                v.prefix_lines = static_cast<unsigned>(pad);
            } else {
                // CR LF pairs fill an even number of bytes only, so an odd padding begins with a
                // three-byte line of one blank. A padding of 7 becomes that line and two pairs: 3
                // + 4 bytes and 1 + 2 lines.
                if (pad % 2 != 0) {
                    v.prefix = " \r\n";
                    pad -= 3;
                    v.prefix_lines = 1;
                }
                for (size_t i = 0; i < pad / 2; ++i) v.prefix += "\r\n";
                // Added to the count and not assigned, so that the blank line put in for an odd
                // padding stays counted.
                v.prefix_lines += static_cast<unsigned>(pad / 2);
            }
            variants.push_back(v);
        }
        for (const variant& v : variants) {
            SCOPED_TRACE(std::string(c.what) + (crlf ? " (CR LF)" : "") + ", " + std::to_string(v.prefix.size()) +
                         " bytes before" + (v.ctrl_z ? ", byte 26 after" : ""));
            // Passing EXPECT and ASSERT checks add no part to the result, so a count that has
            // grown after run_case means a failure, including an ASSERT that merely ended a
            // helper. The return then drops the case's remaining variants, the CR LF ones too, and
            // the test goes on with its next case.
            const int parts = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
            run_case(c, v);
            // One failing variant of a case tells enough.
            if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != parts) return;
        }
    }
}

// State is reset on both sides of a test: before it, so that it does not depend on what ran
// earlier, and after it, because a read that ends in an error leaves the globals half filled.
class SparseRead : public ::testing::Test {
protected:
    void SetUp() override { reset_scanner_state(); }
    void TearDown() override { reset_scanner_state(); }
};

const std::vector<read_case> FREE_CASES = {
    {"two named fields then a record end", FREE, "name= John Smith\nIDCode= 17\n==\n",
     {{EQUALS_EQUALS_SUP, {{"name", "John Smith"}, {"IDCode", "17"}}}, {TAGFILL_EOF_SUP}}},
    {"named fields without blanks, names in any case, no final line end", FREE, "name=John\nIDCODE=17\n==",
     {{EQUALS_EQUALS_SUP, {{"NAME", "John"}, {"idcode", "17"}}}, {TAGFILL_EOF_SUP}}},
    {"tag name on one line, = value on the next", FREE, "name\n= John\n\tIDCode\n\n=17\n==\n",
     {{EQUALS_EQUALS_SUP, {{"name", "John"}, {"IDCode", "17"}}}, {TAGFILL_EOF_SUP}}},
    {"quoted value keeps its blanks, a tag reference stays as written", FREE,
     "name= \"  Smith  \"\nnote=  <name> and \\<x  \n==\n",
     {{EQUALS_EQUALS_SUP, {{"name", "  Smith  "}, {"note", "<name> and <x"}}}, {TAGFILL_EOF_SUP}}},
    {"continued value keeps its line end", FREE, "addr= 1 Main St \\ \n   Town\nname= A\n==\n",
     {{EQUALS_EQUALS_SUP, {{"addr", "1 Main St\nTown"}, {"name", "A"}}}, {TAGFILL_EOF_SUP}}},
    {"empty file", FREE, "", {{TAGFILL_EOF_SUP}}},
    {"blanks and empty lines only", FREE, "  \n\t\n\n   ", {{TAGFILL_EOF_SUP}}},
    {"empty record", FREE, "==\n==\n", {{EQUALS_EQUALS_SUP}, {EQUALS_EQUALS_SUP}, {TAGFILL_EOF_SUP}}},
    {"a named field with an empty value leaves no value", FREE, "name= A\n==\nname=\n==\n",
     {{EQUALS_EQUALS_SUP, {{"name", "A"}}}, {EQUALS_EQUALS_SUP, {{"name", nullptr}}}, {TAGFILL_EOF_SUP}}},
    {"a second record that omits a field keeps the first's value", FREE,
     "name= A\nIDCode= 1\n==\nIDCode= 2\n==\n",
     {{EQUALS_EQUALS_SUP, {{"name", "A"}, {"IDCode", "1"}}},
      {EQUALS_EQUALS_SUP, {{"name", "A"}, {"IDCode", "2"}}},
      {TAGFILL_EOF_SUP}}},
    {"tagname section with a default", FREE, ".tagname.\ntitle= Mr\nname=\n.tagfill.\n=\n= Smith\n==\n",
     {{EQUALS_EQUALS_SUP, {{"title", "Mr", "Mr"}, {"name", "Smith", nullptr}}}, {TAGFILL_EOF_SUP}}},
    {"keywords in capitals", FREE, ".TAGNAME.\ntitle= Mr\nname=\n.TagFill.   \n= Dr\n= Smith\n==\n",
     {{EQUALS_EQUALS_SUP, {{"title", "Dr", "Mr"}, {"name", "Smith"}}}, {TAGFILL_EOF_SUP}}},
    {"the default is given again in every record, a named field takes none", FREE,
     ".tagname.\ntitle= Mr\nname=\n.tagfill.\n= Dr\n= A\n==\n=\n= B\n==\ntitle=\n==\n",
     {{EQUALS_EQUALS_SUP, {{"title", "Dr"}, {"name", "A"}}},
      {EQUALS_EQUALS_SUP, {{"title", "Mr"}, {"name", "B"}}},
      {EQUALS_EQUALS_SUP, {{"title", nullptr}, {"name", "B"}}},
      {TAGFILL_EOF_SUP}}},
    {".define. and .tagfill. send the next value to the first column", FREE,
     ".tagname.\na=\nb=\n.tagfill.\n= 1\n.define.\n= 2\n= 3\n==\n= 4\n.tagfill.\n= 5\n==\n",
     {{EQUALS_EQUALS_SUP, {{"a", "2"}, {"b", "3"}}}, {EQUALS_EQUALS_SUP, {{"a", "5"}, {"b", "3"}}},
      {TAGFILL_EOF_SUP}}},
    {"positional and named fields in one record", FREE, ".tagname.\na=\n.tagfill.\n= 1\nextra= z\n==\n",
     {{EQUALS_EQUALS_SUP, {{"a", "1"}, {"extra", "z"}}}, {TAGFILL_EOF_SUP}}},
    {"a new tagname section empties the old columns' tags", FREE,
     ".tagname.\na=\n.tagfill.\n= 1\n==\n.tagname.\nb= B\n.tagname.\nc=\n.define.\n= 3\n==\n",
     {{EQUALS_EQUALS_SUP, {{"a", "1"}}},
      {EQUALS_EQUALS_SUP, {{"a", nullptr}, {"b", nullptr}, {"c", "3"}}},
      {TAGFILL_EOF_SUP}}},
    {"end of file in a tagname section", FREE, ".tagname.\na= A\nb\n=\n",
     {{TAGNAME_EOF_SUP, {{"a", nullptr, "A"}, {"b", nullptr, nullptr}}}}},
    {"a record end directly in a tagname section is not accepted", FREE, ".tagname.\na=\n==\n", {}, "", 4,
     0},
    {"positional field before any tagname section", FREE, "= Smith\n==\n", {},
     "More .tagfill. =<tagfill>'s than were .tagname. <tagname>= (1 > 0)", 2, 0},
    {"more positional values than columns", FREE, ".tagname.\na=\n.tagfill.\n= 1\n= 2\n==\n", {},
     "More .tagfill. =<tagfill>'s than were .tagname. <tagname>= (2 > 1)", 6, 0},
    {"end of file in an open positional record", FREE, ".tagname.\na=\nb=\n.tagfill.\n= x\n", {},
     "Need an == to terminate a .tagfill. record", 6, 1},
    {"a nameless field in a tagname section", FREE, ".tagname.\n= x\n", {},
     ".tagname. <tagname>=  missing the <tagname> entry", 3, 0},
    {"a keyword with more text on its line is a bare token", FREE, ".tagname. x\n", {}, "", 1, 9},
    {"a bare token", FREE, "name= A\n==\nhello\n", {{EQUALS_EQUALS_SUP, {{"name", "A"}}}}, "", 3, 4},
    {"a pick line in an address list", FREE, ".pick. a.lst key\n", {}, "", 2, 0},
    {"a record end needs nothing else on its line", FREE, "name= A\n== x\n", {}, ".?.", 2, 0},
    {"an unreadable item", FREE, "#x\n", {}, ".?.", 1, 0},
    {"an unreadable item after a record", FREE, "name= A\n==\n  # x\n", {{EQUALS_EQUALS_SUP, {{"name", "A"}}}},
     ".?.", 3, 1},
};

// This layout is stricter than FREE. A record must have as many values as there are columns, where
// an empty one counts and takes the column's default: "= Smith" and "=" fill name and title, and
// title becomes Mr. One value for two columns is reported as 1 < 2 at the ==, while FREE accepts
// such a record and keeps the old text of the other column. Named fields in a .tagfill. section
// are refused too.
const std::vector<read_case> FORCED_CASES = {
    {"empty file", FORCED, "", {{TAGFILL_EOF_SUP}}},
    {"define, tagname and tagfill sections", FORCED,
     ".define.\nfrom= Me\n.tagname.\nname=\ntitle= Mr\n.tagfill.\n= Smith\n=\n==\n= Jones\n= Dr\n==\n",
     {{EQUALS_EQUALS_SUP, {{"from", "Me"}, {"name", "Smith", nullptr}, {"title", "Mr", "Mr"}}},
      {EQUALS_EQUALS_SUP, {{"from", "Me"}, {"name", "Jones"}, {"title", "Dr"}}},
      {TAGFILL_EOF_SUP}}},
    {"keywords in capitals", FORCED, ".TAGNAME.\na=\n.TAGFILL.\n= 1\n==\n",
     {{EQUALS_EQUALS_SUP, {{"a", "1"}}}, {TAGFILL_EOF_SUP}}},
    {"sections change between closed records", FORCED,
     ".tagname.\na=\n.tagfill.\n= 1\n==\n.tagfill.\n= 2\n==\n.define.\nx= X\n.tagname.\nb=\n.tagfill.\n= 3\n==\n",
     {{EQUALS_EQUALS_SUP, {{"a", "1"}}},
      {EQUALS_EQUALS_SUP, {{"a", "2"}}},
      {EQUALS_EQUALS_SUP, {{"a", nullptr}, {"b", "3"}, {"x", "X"}}},
      {TAGFILL_EOF_SUP}}},
    {"a second tagname section starts the columns again", FORCED, ".tagname.\na=\n.tagname.\nb=\n.tagfill.\n= 1\n==\n",
     {{EQUALS_EQUALS_SUP, {{"a", nullptr}, {"b", "1"}}}, {TAGFILL_EOF_SUP}}},
    {"a file that begins with .tagfill.", FORCED,
     ".tagfill.\n.tagname.\na=\n.tagfill.\n= 1\n==\n", {}, "", 2, 0},
    {"end of file after define fields", FORCED, ".define.\nfrom= Me\nto=\n",
     {{DATA_DEFINE_EOF_SUP, {{"from", "Me"}, {"to", nullptr}}}}},
    {"end of file after tagname fields", FORCED, ".tagname.\na= A\nb=\n",
     {{TAGNAME_EOF_SUP, {{"a", nullptr, "A"}, {"b", nullptr, nullptr}}}}},
    {"end of file after a closed record", FORCED, ".tagname.\na=\n.tagfill.\n= 1\n==\n  \n",
     {{EQUALS_EQUALS_SUP, {{"a", "1"}}}, {TAGFILL_EOF_SUP}}},
    {"fewer values than columns", FORCED, ".tagname.\na=\nb=\n.tagfill.\n= x\n==\n", {},
     "Fewer fields in a .tagfill. record than were in the .tagname (1 < 2)", 7, 0},
    {"more values than columns", FORCED, ".tagname.\na=\nb=\n.tagfill.\n= x\n= y\n= z\n==\n", {},
     "More .tagfill. =<tagfill>'s than were .tagname. <tagname>= (3 > 2)", 8, 0},
    {"a define field without a name", FORCED, ".define.\n= x\n", {},
     ".define. <tagname>= <tagfill> missing the <tagname> entry", 3, 0},
    {"a tagname field without a name", FORCED, ".tagname.\na=\n= x\n", {},
     ".tagname. <tagname>=  missing the <tagname> entry", 4, 0},
    {"a named field in a tagfill section", FORCED, ".tagname.\na=\n.tagfill.\nb= x\n", {},
     ".tagfill. <tagname>= <tagfill> must have a blank <tagname>", 5, 0},
    {"a keyword in an open record", FORCED, ".tagname.\na=\nb=\n.tagfill.\n= x\n.define.\n", {},
     "Need an == to terminate a .tagfill. record", 7, 0},
    {"end of file in an open record", FORCED, ".tagname.\na=\n.tagfill.\n= x\n", {},
     "Need an == to terminate a .tagfill. record", 5, 1},
    {"a file that begins with a field", FORCED, "a= 1\n", {}, "", 2, 0},
    {"a keyword with more text on its line is a bare token", FORCED, ".define. now\n", {}, "", 1, 8},
};

// A pick file gives a single result for the whole file, with the wanted values gathered in picks.
// A keyword line counts as such only in its exact form: with three words after it, .pick. itself
// becomes the first wanted value and the names keep their defaults. After a first value, neither a
// keyword nor a field is accepted.
const std::vector<read_case> PICK_CASES = {
    {"empty pick file", PICK, "", {{PICK_EOF_SUP}}},
    {"three tokens", PICK, "a\nb  c\n", {{PICK_EOF_SUP, {}, {"a", "b", "c"}}}},
    {"pick line then tokens", PICK, ".pick. people.lst IDCode\nx* ?y\n",
     {{PICK_EOF_SUP, {}, {"x*", "?y"}, "people.lst", "IDCode"}}},
    {"sendto line in capitals", PICK, ".SENDTO. sub\\list.dat key\n",
     {{PICK_EOF_SUP, {}, {}, "sub\\list.dat", "key"}}},
    {"pick line with a file name only", PICK, ".pick. only.lst\nz\n",
     {{PICK_EOF_SUP, {}, {"z"}, "only.lst", "pickname"}}},
    {"pick line alone", PICK, ".pick.\n", {{PICK_EOF_SUP}}},
    {"define section then pick line", PICK, ".define.\nfrom= Me\n.pick. d.lst k\nz\n",
     {{PICK_EOF_SUP, {{"from", "Me"}}, {"z"}, "d.lst", "k"}}},
    {"a pick line with more on its line is a bare token", PICK, ".pick. x y z\n",
     {{PICK_EOF_SUP, {}, {".pick.", "x", "y", "z"}}}},
    {"define section then directly a token", PICK, ".define.\nfrom= Me\nz\n", {}, "", 3, 1},
    {"a pick line after a value", PICK, "a\n.pick. x y\n", {}, "", 3, 0},
    {"a define keyword after a value", PICK, "a\n.define.\n", {}, "", 3, 0},
    {"a field among the values", PICK, "a\nb= 1\n", {}, "", 3, 0},
};

// The helpers return after a failure and do not end the test, so one run reports a failing variant
// for each case that fails.
TEST_F(SparseRead, FreeLayout) {
    for (const read_case& c : FREE_CASES) run_all_variants(c);
}

TEST_F(SparseRead, ForcedLayout) {
    for (const read_case& c : FORCED_CASES) run_all_variants(c);
}

TEST_F(SparseRead, PickFile) {
    for (const read_case& c : PICK_CASES) run_all_variants(c);
}

// Records that run over several blocks, one value longer than a block, and a byte 26 ending the data.
TEST_F(SparseRead, LongFileAcrossBlocks) {
    for (bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        // Two columns and 60 records of three lines follow each other, then a record made of named
        // fields. The positional part checks that columns are counted from the start again after
        // each ==, over block ends that fall anywhere in a record.
        std::string text = ".tagname.\nname=\nIDCode=\n.tagfill.\n";
        for (int i = 0; i < 60; ++i) text += "= person" + std::to_string(i) + "\n= " + std::to_string(i) + "\n==\n";
        const std::string long_value(700, 'v');
        text += "note= " + long_value + "\nname= last\n==\n";
        std::string content = crlf ? with_crlf(text) : text;
        // What follows byte 26 would be read as one more positional record, so the TAGFILL_EOF_SUP
        // expected at the end shows that reading stopped at the byte.
        content += "\x1A= after\n==\n";
        // Guards the setup: with LF the file has 1887 bytes. Should the block size grow, this
        // fails instead of letting the test pass without crossing several blocks.
        ASSERT_GT(content.size(), 3u * FILER_BLOCK_SIZE);
        reset_scanner_state();
        temp_file file(content);
        int status = 0;
        std::string err = capture_stderr(
            [&] {
                list_reader reader(file.path(), FREE_TAGFILL_SUPTAB);
                sparse_rec& r = reader.r;
                for (int i = 0; i < 60; ++i) {
                    sparse_read(r);
                    // Leaves the lambda and not the test, so the checks of status and err still
                    // run.
                    ASSERT_EQ(r.retval, EQUALS_EQUALS_SUP) << i;
                    EXPECT_STREQ(tag_value("name"), ("person" + std::to_string(i)).c_str());
                    EXPECT_STREQ(tag_value("IDCode"), std::to_string(i).c_str());
                }
                sparse_read(r);
                ASSERT_EQ(r.retval, EQUALS_EQUALS_SUP);
                EXPECT_STREQ(tag_value("note"), long_value.c_str());
                EXPECT_STREQ(tag_value("name"), "last");
                EXPECT_EQ(reader.g->lineno, 188u);
                sparse_read(r);
                EXPECT_EQ(r.retval, TAGFILL_EOF_SUP);
            },
            &status);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(err, "");
    }
}

// Blocks that hold nothing but carriage returns deliver no character; going back over them re-reads the right
// block.
TEST_F(SparseRead, CarriageReturnRunsLongerThanABlock) {
    // To cover one whole block wherever it starts, a run needs at least twice the block size less
    // one byte. The length has to grow if the block size does.
    const std::string crs(1100, '\r');
    run_all_variants({"carriage returns inside items", FREE,
                      "name" + crs + "= A\n==\n.tagname.\nx=" + crs + "\n" + crs + ".tagfill.\n= 1\n==\n" + crs,
                      {{EQUALS_EQUALS_SUP, {{"name", "A"}}}, {EQUALS_EQUALS_SUP, {{"x", "1"}}}, {TAGFILL_EOF_SUP}}});
    // The error is expected at character 0 although 1100 carriage returns stand before the == in
    // that line: they are not counted as characters.
    run_all_variants({"carriage returns before an error", FREE, "name= A\n" + crs + "== x\n", {}, ".?.", 2, 0});
}

// A syntax error far into a file names the line and character where the reader stands.
TEST_F(SparseRead, ErrorPositionAfterSeveralBlocks) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "name= n" + std::to_string(i) + "\r\n==\r\n";
    text += "name= x\r\n  == more\r\n";
    temp_file file(text);
    int status = 0;
    std::string err = capture_stderr(
        [&] {
            list_reader reader(file.path(), FREE_TAGFILL_SUPTAB);
            sparse_rec& r = reader.r;
            // The loop has no end of its own. It is left through the exit of the syntax error,
            // which capture_stderr turns into the status checked below.
            for (;;) sparse_read(r);
        },
        &status);
    EXPECT_EQ(status, 1);
    // The shown place is spelled out here and not built with shown_place, so this also checks the
    // form of the report. The text line is set in by four blanks, and the caret in column 6 marks
    // its second character, the last blank before the ==.
    EXPECT_EQ(err, "SYNTAX_ERROR in file " + file.path() + " line 202 character 2\n.?.\n      == more\n     ^\n");
}

// A 65th column: a name the tag table has no room for is the tag table's report (the tag is named before it is
// listed); a name the table holds already finds the column list full.
TEST_F(SparseRead, SixtyFifthColumnIsFatal) {
    struct sixty_fifth {
        const char* name;
        const char* message;
        const char* module;
    };
    const sixty_fifth cases[] = {
        {"t64", "Out of room for tags .. Only 64 allowed at once", "tags"},
        {"T0", "Too many fields in a .tagname. record .. Only 64 allowed", "sparse"},
    };
    for (const sixty_fifth& c : cases) {
        for (layout l : {FREE, FORCED}) {
            reset_scanner_state();
            std::string text = ".tagname.\n";
            for (int i = 0; i < MAXTAGNOS; ++i) text += "t" + std::to_string(i) + "=\n";
            text += std::string(c.name) + "=\n";
            temp_file file(text);
            int status = 0;
            int columns = -1;
            std::string err = capture_stderr(
                [&] {
                    list_reader reader(file.path(), start_state(l));
                    sparse_rec& r = reader.r;
                    struct count_on_exit {
                        int* out;
                        ~count_on_exit() { *out = tagnos.k; }
                    } counter{&columns};
                    sparse_read(r);
                },
                &status);
            EXPECT_EQ(status, 1) << c.name;
            EXPECT_EQ(columns, MAXTAGNOS) << c.name;
            EXPECT_TRUE(is_fatal_report(err, c.message, c.module)) << err;
        }
    }
}

TEST_F(SparseRead, SixtyFourColumnsAreAllowed) {
    std::string text = ".tagname.\n";
    // The columns are numbered from 0, so t63 is the 64th and its value is the last that fits.
    // Checking it shows that the limit itself is still accepted, for names and for values.
    for (int i = 0; i < MAXTAGNOS; ++i) text += "t" + std::to_string(i) + "=\n";
    text += ".tagfill.\n";
    for (int i = 0; i < MAXTAGNOS; ++i) text += "= v" + std::to_string(i) + "\n";
    text += "==\n";
    temp_file file(text);
    int status = 0;
    std::string err = capture_stderr(
        [&] {
            list_reader reader(file.path(), FREE_TAGFILL_SUPTAB);
            sparse_rec& r = reader.r;
            sparse_read(r);
            EXPECT_EQ(r.retval, EQUALS_EQUALS_SUP);
            EXPECT_STREQ(tag_value("t63"), "v63");
        },
        &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(err, "");
}

// The value handed over by a pick line, and the names the pick file keeps, belong to the record.
TEST_F(SparseRead, PickNamesReplacePreviousTextsOfTheRecord) {
    temp_file file(".pick. new.lst newkey\n");
    list_reader reader(file.path(), PICK_START_SUPTAB);
    sparse_rec& r = reader.r;
    // The record starts with names of its own, unlike in the pick cases, where both are absent.
    // The pick line has to replace them and not just fill in what is missing.
    r.datafile = text_copy("old.lst");
    r.pickname = text_copy("oldkey");
    EXPECT_EQ(testing_support::exit_status([&] { sparse_read(r); }), -1);
    EXPECT_EQ(r.retval, PICK_EOF_SUP);
    EXPECT_STREQ(r.datafile.get(), "new.lst");
    EXPECT_STREQ(r.pickname.get(), "newkey");
}

// The diagnostic file gets one line per item (a delivered-again item too), the unreadable item's line, and
// the tag dumps; fields sending their own trace lines (the token matcher's) in between.
TEST_F(SparseRead, DiagnosticLines) {
    struct diag_case {
        layout lay;
        std::string text;
        std::vector<std::string> lines;  // the reader's lines, in order
        bool dumps;
    };
    // The number in a line is the item's code and the word is its name. An unreadable item gives
    // the LINE= form instead, and the read ends there with an error. The one case with a .tagname.
    // section is also the one that expects tag dumps.
    const std::vector<diag_case> cases = {
        {FREE, "name= A\n==\n",
         {"--------------< 4: EQUALS_SUP >----------------", "--------------< 3: EQUALS_EQUALS_SUP >----------------",
          "--------------< 2: EOF_SUP >----------------"},
         false},
        {FREE, ".tagname.\na=\n.tagfill.\n",
         {"--------------< 10: TAGNAME_SUP >----------------", "--------------< 4: EQUALS_SUP >----------------",
          "--------------< 8: TAGFILL_SUP >----------------", "--------------< 2: EOF_SUP >----------------"},
         true},
        {PICK, "x\n",
         {"--------------< 11: TOKEN_SUP >----------------", "--------------< 11: TOKEN_SUP >----------------",
          "--------------< 2: EOF_SUP >----------------"},
         false},
        {FREE, "#\n", {"--------------< LINE= () >--------------------------"}, false},
    };
    for (const diag_case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_scanner_state();
        temp_file data(c.text);
        temp_file diag("", "diagfile");
        diag_stream = ts_open_file(diag.path().c_str());
        ASSERT_NE(diag_stream, nullptr);
        // The returned text is not used. The call is needed because the last case ends in a syntax
        // error, whose exit would otherwise end the test program.
        capture_stderr([&] {
            list_reader reader(data.path(), start_state(c.lay));
            sparse_rec& r = reader.r;
            sparse_read(r);
            while (r.retval == EQUALS_EQUALS_SUP) sparse_read(r);
        });
        // Closed before the file is read back, so that what was written is in it. The pointer is
        // then cleared, or later reads would go on writing to a closed stream.
        ts_close(diag_stream);
        diag_stream = nullptr;
        // Binary mode keeps the CR LF pairs on platforms that translate line ends, and the search
        // below depends on them.
        std::ifstream in(diag.path(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        // Every line of the file is a DOS line; the reader's lines are followed by an empty line.
        std::vector<std::string> mine;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find("\r\n", pos);
            // Has to stop the test: with npos, end + 2 would wrap round to 1 and the loop would go
            // over the same text without end.
            ASSERT_NE(end, std::string::npos) << "unterminated line at " << pos;
            std::string line = text.substr(pos, end - pos);
            pos = end + 2;
            // True for lines that do not begin with the dashes. These come from the matcher's
            // trace and the dumps and are passed over, so the order is checked among the reader's
            // own lines.
            if (line.rfind("--------------<", 0) != 0) continue;
            mine.push_back(line);
            if (line.find("LINE=") == std::string::npos) {
                EXPECT_EQ(text.substr(pos, 2), "\r\n") << line;
            }
        }
        EXPECT_EQ(mine, c.lines);
        EXPECT_EQ(text.find("tagnos >") != std::string::npos, c.dumps);
        // The token matcher's trace of the data file is there too.
        EXPECT_NE(text.find(data.path() + " line "), std::string::npos);
    }
}

class ForgetTagnos : public ::testing::Test {
protected:
    // Gives five slots a name, a value and a default, so that a test can tell a released slot from
    // one left alone in all three texts.
    void SetUp() override {
        testing_support::reset_scanner_state();
        for (int i = 0; i < 5; ++i) {
            tags.a[i].tagname = text_copy("name" + std::to_string(i));
            tags.a[i].tagfill = text_copy("fill");
            tags.a[i].tagdefault = text_copy("default");
        }
    }
    void TearDown() override { testing_support::reset_scanner_state(); }
};

TEST_F(ForgetTagnos, EmptyListChangesNothing) {
    forget_tagnos();
    EXPECT_EQ(tagnos.k, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(scan_helpers::str(tags.a[i].tagname), "name" + std::to_string(i));
}

TEST_F(ForgetTagnos, ReleasesTheListedTagsOnly) {
    tagnos.a[0] = 3;
    tagnos.a[1] = 1;
    tagnos.a[2] = 3;  // listed twice: released once, nothing happens the second time
    // The entries count only up to k, so it is set together with them.
    tagnos.k = 3;
    forget_tagnos();
    EXPECT_EQ(tagnos.k, 0);
    // The used entries are cleared to 0 as well as the count. Because 0 is also a valid slot
    // number, k alone tells whether an entry is in use.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tagnos.a[i], 0) << i;
    for (int i : {1, 3}) {
        EXPECT_FALSE(tags.a[i].tagname) << i;
        EXPECT_FALSE(tags.a[i].tagfill) << i;
        EXPECT_FALSE(tags.a[i].tagdefault) << i;
    }
    for (int i : {0, 2, 4}) {
        EXPECT_EQ(scan_helpers::str(tags.a[i].tagname), "name" + std::to_string(i));
        EXPECT_EQ(scan_helpers::str(tags.a[i].tagfill), "fill");
        EXPECT_EQ(scan_helpers::str(tags.a[i].tagdefault), "default");
    }
}

}  // namespace

// ---- the commonest items read straight from the block --------------------------------------------------------

// What one item leaves behind: its code and texts, the line it began on and where the getter stands.
std::string item_state(const sparse_rec& r, const getter* g) {
    auto text = [](const owned_text& t) { return t ? "\"" + std::string(t.get()) + "\"" : std::string("(absent)"); };
    std::ostringstream s;
    s << sup_name(r.code) << " name " << text(r.tagname) << " fill " << text(r.tagfill) << " from line "
      << r.item_line << " at line " << g->lineno
      << " char " << g->charno << " virtual " << g->virtual_ << " block " << g->file.tell << "+"
      << (g->curp - g->file.buffer) << " count " << g->count << " eof " << g->eof;
    if (g->_save != 0) s << " pushed " << g->push << " saved " << g->_save;
    return s.str() + "\n";
}

// Every item of the file in turn until the end of data or an error, then the whole file read again as an address
// list in the layout, with the tag table after every result; with the standard error and the exit status.
std::string read_trace(const std::string& path, layout lay, bool quick) {
    sparse_quick_items = quick;
    std::string trace;
    int status = 0;
    std::string err = capture_stderr(
        [&] {
            reset_scanner_state();
            list_reader items(path, start_state(lay));
            for (int n = 0; n < 200; ++n) {
                sparse_item(items.r);
                trace += item_state(items.r, items.g.get());
                if (items.r.code == EOF_SUP) break;
            }
        },
        &status);
    trace += "items end " + std::to_string(status) + "\n" + err;
    err = capture_stderr(
        [&] {
            reset_scanner_state();
            list_reader reader(path, start_state(lay));
            for (int n = 0; n < 100; ++n) {
                sparse_read(reader.r);
                const getter* g = reader.g.get();
                trace += std::string(sup_name(reader.r.retval)) + " fieldno " + std::to_string(fieldno) + " at line " +
                         std::to_string(g->lineno) + " char " + std::to_string(g->charno) + " block " +
                         std::to_string(g->file.tell) + "+" + std::to_string(g->curp - g->file.buffer) + " count " +
                         std::to_string(g->count) + "\n";
                trace += testing_support::tag_table_text("  ");
                // The line of the item that set each value that holds a reference: where a report made while
                // the reference is resolved points.
                for (int i = 0; i < MAXTAGS; ++i)
                    if (const char* v = tags.a[i].tagfill.get(); v && std::strchr(v, '<'))
                        trace += "  value " + std::to_string(i) + " from line " +
                                 std::to_string(tag_fill_places[i].line) + "\n";
                // A value known to be plain (the readers may know it of more or fewer values) is so.
                for (int i = 0; i < MAXTAGS; ++i)
                    if (const uint32_t known = tags.a[i].fill_plain; known != 0) {
                        const std::string v = tags.a[i].tagfill.get();
                        if (known != v.size() + 1 || v.find_first_of(std::string("<\n\f", 3)) != std::string::npos)
                            trace += "  value " + std::to_string(i) + " wrongly known plain\n";
                    }
                if (reader.r.retval != EQUALS_EQUALS_SUP) break;
            }
        },
        &status);
    sparse_quick_items = true;
    return trace + "read end " + std::to_string(status) + "\n" + err;
}

// Reading named fields and record ends straight from the block gives what the alternatives give, item by item:
// codes, texts, line and character counts, block positions, errors; with the text at every distance from the
// end of the first block, so that items that do not lie whole in a block are met too.
TEST_F(SparseRead, QuickItemsReadAsTheAlternativesDo) {
    std::vector<std::pair<std::string, layout>> texts = {
        {"  title = Mr.  \n\n\tfirst\t=\tAda\t\n==  \n", FREE},
        {"a =\nb = \"\nc = x\"\nd =  \"  y  \"\ne = <first> and <x\n==\n", FREE},
        {"-x = 1\n?y = 2\n*z = 3\n$w_1.v = 4\n==\n", FREE},
        {".define. = x\n.tagname = y\n==\n", FREE},
        {"a = b\\\n  c\nd = \\x41\ne = f \\/ note\n==\n", FREE},
        {"a\n= b\nc\t\n\n  =d\n==\n", FREE},
        {"== x\n", FREE},
        {"=\n==\n", FREE},
        {"= = x\n==\n", FREE},
        {"name = last without a line end", FREE},
        {"name = A\n==", FREE},
        {std::string("a = b\0c\nd = e\xff\n==\n", 19), FREE},
        {"a = " + std::string(1100, 'v') + "\n==\n", FREE},
        {"addr = 1 Mill St  \\\n    Kingsferry\\\n\tWestbury PE2 \n two = x\\\n   \nthree = y\\\n\\\nz\n"
         "four = q\"\\\n  r\" \nfive = a\\ b\\\nc\nsix = a\\\n\"quoted\"\nseven = s\\\n\n\nend = e\\\n",
         FREE},
        {"a = " + std::string(600, 'v') + "\\\n" + std::string(600, 'w') + "\nb = " + std::string(1000, 'x') +
             "  \\\n  y\n==\n",
         FREE},
        {std::string(1100, 'n') + " = v\n==\n", FREE},
        {"addr = 1 Main St\\ \n      Town 0\nb = x \\\t \t\n y\\ z\n w\nc = q\\  \n\nd = r\\ \\\n s\n"
         "e = t\\ \"\n u\nf = v\\ ",
         FREE},
        {"a = 1\nb = 2\n==\nA = 3\nb =\n==\nb = 5\na = 6\nc = 7\n==\na = x\\ \n y\nb = \"q\"\n==\n", FREE},
        {"a = x\\\n" + std::string(8, ' ') + "y\nb = x\\\n" + std::string(17, ' ') + "\t z \\\n" +
             std::string(7, ' ') + "w\nc = x\\\n" + std::string(16, ' ') + "\nd = v\\\n" + std::string(11, ' ') +
             "\ne = v\\\n \t\"q\" r\nf = v\\\n" + std::string(9, ' ') + "\t\"q\"\n==\n",
         FREE},
        // Records of the same names, whose fields are read under the names and prefixes learnt from the records
        // before: short and long values, values ending in blanks or a quote, values that are not plain, no value.
        {"id= 1\nname= Ada\nnote= x\nnone=\nlong= " + std::string(15, 'L') + "\n==\n"
         "id= 22\nname= Bo  \nnote= <x> y\nnone=\nlong= " + std::string(16, 'L') + "\n==\n"
         "id= 333\nname= Cy\t\nnote= a\fb\nnone= z\nlong= " + std::string(40, 'L') + "\n==\n"
         "id= 4\nname= \"Di\"\nnote=\nnone=\nlong= q\\ \n r\n==\n"
         "id= 5\nname=  Ed\nnote = n\nnone= \nlong= " + std::string(14, 'L') + "  \n==\n"
         "id= 6\nname= Fay\nnote= \\x41\nnone=\nlong= <long>\n==\n"
         "id= 7\nname= Gus\nnote= " + std::string(19, 'n') + "<x>\nnone=\nlong= " + std::string(31, 'L') + "\n==\n"
         "id= 8\nname= Hal\nnote= " + std::string(29, 'n') + " \t\nnone=\nlong= " + std::string(32, 'L') + "\n==\n",
         FREE},
        {"a= 1\nb= 2\n==\na= 3\nb= 4\n==\na= 5\nb= 6\n==\na= " + std::string(19, 'n') + "<x>\nb= " +
             std::string(20, 'm') + "\fq\n==\na= 7\nb= " + std::string(31, 'L') + "\n==\na= 8\nb= " +
             std::string(29, 'L') + " \t\n==\na= " + std::string(15, 'n') + "<\nb= 9\n==\na= 1\nb= x\\ \n   y\n==\n"
             "a= 2\nb= " + std::string(30, 'x') + "\\\n z\n==\na= 3\nb= x\\\n\n==\na= 4\nb= q\\ \n\tr\\\n s  \n==\n"
             "a= 5\nb= x\\ \n   yy  \n==\na= 6\nb= x  \\\n  w\"\n==\na= 7\nb= x\\\t \n" + std::string(40, ' ') +
             "y\n==\na= 8\nb= " + std::string(20, 'x') + "\\\n" + std::string(20, 'y') + "\n==\n",
         FREE},
        {".tagname.\na=\nb= B\n.tagfill.\n= 1\n=\nc = 3\n==\n", FREE},
        {".tagname.\na=\n.tagfill.\n= 1\n==\n= 2\n==\n", FORCED},
        {".pick. d.lst k\nx y\n", PICK},
    };
    for (const auto* cases : {&FREE_CASES, &FORCED_CASES, &PICK_CASES})
        for (const read_case& c : *cases) texts.emplace_back(c.text, c.lay);

    for (const auto& [text, lay] : texts) {
        for (bool crlf : {false, true}) {
            const std::string body = crlf ? with_crlf(text) : text;
            for (size_t at = 0; at <= body.size() + 1 && at < FILER_BLOCK_SIZE; ++at) {
                const std::string content = std::string(FILER_BLOCK_SIZE - at, '\n') + body;
                temp_file file(content);
                const std::string quick = read_trace(file.path(), lay, true);
                const std::string scanned = read_trace(file.path(), lay, false);
                ASSERT_EQ(quick, scanned) << "text \"" << text << "\"" << (crlf ? " (CR LF)" : "") << ", " << at
                                          << " bytes before the end of the first block";
            }
        }
    }
}

// A list read from a string (as the importer reads back what it wrote) has no bytes after its own: the quick
// reader looks at a value's bytes in groups only where they are there to read. Records under the same names end
// the string with a value of two lines and with a short value; the string reads as the same file does.
TEST_F(SparseRead, AListFromAStringIsReadWithinItsBytes) {
    std::string records;
    for (int k = 0; k < 4; ++k) records += "a= " + std::to_string(k) + "\nb= x\\\n y" + std::to_string(k) + "\n==\n";
    for (const std::string& text : {records + "a= 9\nb= q\\\n r\n==\n", records + "a= 9\nb= q\n==\n"}) {
        temp_file file(text);
        std::string traces[2];
        for (int way = 0; way < 2; ++way) {
            reset_scanner_state();
            getter_ptr g(way == 0 ? getter_open_string(text) : getter_open_file(file.path().c_str()));
            sparse_rec r{};
            r.getter_ = g.get();
            r.suptab = FREE_TAGFILL_SUPTAB;
            for (int n = 0; n < 20; ++n) {
                sparse_read(r);
                traces[way] += std::string(sup_name(r.retval)) + " at line " + std::to_string(g->lineno) + "\n" +
                               testing_support::tag_table_text("  ");
                if (r.retval != EQUALS_EQUALS_SUP) break;
            }
        }
        EXPECT_EQ(traces[0], traces[1]) << text;
    }
}

// Blanks after a continuation backslash where the value nearly fills the store: they are stored before the line
// end trims them, so the quick reader leaves the values whose blanks could fill the store to the alternatives.
TEST_F(SparseRead, QuickItemsLeaveContinuationBlanksThatFillTheStore) {
    // Counting the blanks after the backslash, the values come to 1018 + 4, 1020 + 1 and 1000 + 1
    // characters before their line ends. The third stays twenty below the second, for a value
    // further from the limit.
    const std::string text = "a = " + std::string(1018, 'v') + "\\    \n w\nb = " + std::string(1020, 'x') +
                             "\\ \n y\nc = " + std::string(1000, 'z') + "\\\t\n y\n==\n";
    // The distances put the text at the start of the second block, let the boundary fall in the
    // first name and value, and with the last one start the text after a single line feed.
    for (size_t at : {size_t{0}, size_t{5}, size_t{300}, size_t{FILER_BLOCK_SIZE - 1}}) {
        temp_file file(std::string(FILER_BLOCK_SIZE - at, '\n') + text);
        EXPECT_EQ(read_trace(file.path(), FREE, true), read_trace(file.path(), FREE, false)) << at;
    }
}
