// The scanner engine by starting grammar: letter lines with tag references, values, tokens, words, file names,
// flags, line and file ends, every escape, the number readers, position counting and the fatal paths. Every
// table case runs on a STRING getter and on FILER getters whose text starts at several offsets around the end of
// the first 512-character block, so that scans and restores cross block boundaries. And the code-name lookup.
#include "scanner/parse.h"

#include "platform/host.h"
#include "scan_helpers.h"
#include "scanner/tags.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using scan_helpers::stdin_feed;
using scan_helpers::str;
using testing_support::capture_stderr;
using testing_support::is_fatal_report;
using testing_support::set_tag;
using testing_support::temp_file;

namespace {

// The position is 16 bits wide, so one more counted character wraps it: 0xFFFF + 1 gives 0. That
// is why a scan that ends its line with this value and then reads "b" ends at .charno 0.
constexpr unsigned ALL_ONES = 0xFFFF;  // .charno right after a line feed consumed by *count*
constexpr int NUL_BYTE = 0;

// What a single call of parse has to give back: the whole text and the status, compared separately
// because a scan can fail with status 0 and still hand back the text it had kept, such as "ab"
// before a byte 255 in a value.
struct scan_result {
    std::string text;
    int status;
};

// One input scanned by as many calls as there are results, all on the same getter, so each call
// goes on where the one before stopped. Position and next character are checked only after the
// last call. In next, -1 is the end of data and 128 is what a NUL byte reads as.
struct scan_case {
    const char* what;
    tableno table;
    std::string input;
    // The number of entries decides how often parse is called. "a\n\nb" with three entries is read
    // to its end, while "page\fnext" with one entry stops at the form feed and leaves 'n' as the
    // next character.
    std::vector<scan_result> results;  // one per call of parse
    unsigned charno;                   // position after the last call
    unsigned lineno;
    int next;                          // the character read next
    // The greatest number of digits for the digit tables: "4aZ" with 2 gives "4a". The other cases
    // leave it 0.
    uint16_t budget = 0;
};

// Holds the tags that the cases refer to and the runner for table-driven cases. The scanner's
// store, table stack and tags are globals, so they are reset before and after each test; a test
// that stops halfway would otherwise pass its leftovers to the next.
class Parse : public ::testing::Test {
protected:
    // The reset has to come first, because it also clears the tags set below. The values are
    // picked by shape: one line, two lines, a reference, a reference to the two-line value, a
    // backslash that must not work as an escape, an optional reference to nothing, empty, and one
    // that refers to itself.
    void SetUp() override {
        testing_support::reset_scanner_state();
        set_tag("name", "Smith");
        set_tag("addr", "1 Main St\nTown");
        set_tag("nest", "<name> Jr");
        set_tag("wrap", "[<addr>]");
        set_tag("bs", "a\\tb");
        set_tag("opt", "x <nobody?> y");
        set_tag("e", "");
        set_tag("self", "x<self>");
        // This name gets a default and no value, so that "<dflt>" in a letter line can be seen to
        // stay as written: a default alone does not resolve a reference.
        owned_text n = text_copy("dflt");
        owned_text v = text_copy("Sir");
        set_tagdefault(n, v);
    }
    void TearDown() override { testing_support::reset_scanner_state(); }

    // Runs the case on g; `how` names the getter in failure messages. The store and the stack must be as found
    // after every call.
    static void run(const scan_case& c, getter* g, const std::string& how) {
        // Taken once before the first call and compared after each one. Tests may put another
        // scan's bytes and table beneath, so the right depth is whatever was found here and not
        // necessarily 0.
        const uint16_t k = store.k, depth = table_stack.k;
        // Copied by length, since the store's bytes are not a terminated string. Comparing only
        // store.k would miss a scan that wrote over the bytes beneath it and then put the count
        // back.
        const std::string beneath(reinterpret_cast<const char*>(store.a), store.k);
        owned_text text;
        for (size_t i = 0; i < c.results.size(); ++i) {
            int status = parse(g, c.table, c.budget, text);
            EXPECT_EQ(str(text), c.results[i].text) << c.what << ", call " << i + 1 << ", " << how;
            EXPECT_EQ(status, c.results[i].status) << c.what << ", call " << i + 1 << ", " << how;
            EXPECT_EQ(store.k, k) << c.what << ", " << how;
            EXPECT_EQ(table_stack.k, depth) << c.what << ", " << how;
            // With an empty stack there is no top table to compare with, so current_table is
            // checked only when something lies beneath. Restoring the stack's depth alone would
            // not do: the next step of an enclosing scan works from current_table.
            if (depth) {
                EXPECT_EQ(current_table, parsetabs.a[toptable()]) << c.what << ", " << how;
            }
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(store.a), k), beneath) << c.what << ", " << how;
        EXPECT_EQ(g->charno, c.charno) << c.what << ", " << how;
        EXPECT_EQ(g->lineno, c.lineno) << c.what << ", " << how;
        // An unread line feed made by an escape leaves virtual_ at 1, so that reading it later
        // does not count as a new line. Here 0 says that no such line feed is waiting; the one
        // scan that ends with one is tested apart from this runner.
        EXPECT_EQ(g->virtual_, 0u) << c.what << ", " << how;
        // This check must stay last because it takes a character from the getter. It shows that
        // the character that ended the scan was neither lost nor read twice.
        EXPECT_EQ(getter_getc(g), c.next) << c.what << ", " << how;
    }

    // The case on a STRING getter (unless its text holds a NUL) and on FILER getters at several offsets.
    static void run_everywhere(const scan_case& c) {
        if (c.input.find('\0') == std::string::npos) {
            getter_ptr g(getter_open_string(c.input));
            run(c, g.get(), "STRING");
        }
        // Half the input's length is used to lay the end of the first block in the middle of the
        // text. For "Dear <name>,\n", 13 characters long, half is 6 and the offset 506, so the
        // block ends just after the '<'. Empty input, or input of 1024 characters and more, starts
        // at 512, the first character of the second block.
        const size_t half = c.input.size() / 2;
        // Offset 511 leaves one character of the text in the first block, 509 three and 505 seven,
        // so short inputs meet the boundary at several places, also inside an escape or where a
        // character is pushed back.
        for (size_t offset : {size_t{0}, size_t{511}, size_t{509}, size_t{505}, 512 - (half < 512 ? half : 0)}) {
            temp_file f(std::string(offset, '.') + c.input);
            getter_ptr g(getter_open_file(f.path().c_str()));
            // Skips the dots. getter_getc by itself does not move .charno or .lineno, so the same
            // expected position holds at every offset and for the STRING getter.
            for (size_t i = 0; i < offset; ++i) getter_getc(g.get());
            run(c, g.get(), "FILER at offset " + std::to_string(offset));
        }
    }

    // Each case opens its own getters, so the order of a list does not matter. What a test put
    // into the store and on the stack beforehand stays there for all its cases.
    static void run_all(const std::vector<scan_case>& cases) {
        for (const scan_case& c : cases) run_everywhere(c);
    }
};

TEST_F(Parse, LetterLines) {
    // A value of several lines ends the call right after its last line, and the rest of the letter
    // line comes with the next call. Its later lines are indented to where the value began: "  To:
    // " is 6 columns, so "Town" gets 6 blanks, and a tab in front is kept as a tab. With <wrap>
    // the inner value starts after 3 columns and the outer after 2, which gives 5 blanks.
    run_all({
        {"reference", LETTER_LINE_TABLENO, "Dear <name>,\n", {{"Dear Smith,\n", 1}}, ALL_ONES, 2, -1},
        {"reference in capitals", LETTER_LINE_TABLENO, "Dear <NAME>,\n", {{"Dear Smith,\n", 1}}, ALL_ONES, 2, -1},
        {"position at the end of a line", LETTER_LINE_TABLENO, "ab<name>c\nx", {{"abSmithc\n", 1}}, ALL_ONES, 2, 'x'},
        {"unknown tag stays", LETTER_LINE_TABLENO, "Dear <nobody>,\n", {{"Dear <nobody>,\n", 1}}, ALL_ONES, 2, -1},
        {"default only stays", LETTER_LINE_TABLENO, "<dflt>\n", {{"<dflt>\n", 1}}, ALL_ONES, 2, -1},
        {"empty name stays", LETTER_LINE_TABLENO, "<>\n", {{"<>\n", 1}}, ALL_ONES, 2, -1},
        {"optional unknown erases the line", LETTER_LINE_TABLENO, "Dear <nobody?>,\nNext line\n",
         {{"Next line\n", 1}}, ALL_ONES, 3, -1},
        {"optional empty name erases", LETTER_LINE_TABLENO, "a<?>b\nnext\n", {{"next\n", 1}}, ALL_ONES, 3, -1},
        {"optional erase ends at a form feed", LETTER_LINE_TABLENO, "<nobody?> x\fnext\n", {{"next\n", 1}},
         ALL_ONES, 2, -1},
        {"optional erase at the end", LETTER_LINE_TABLENO, "ab <nobody?> x", {{"", 0}}, 14, 1, -1},
        {"optional known tag", LETTER_LINE_TABLENO, "<name?>\n", {{"Smith\n", 1}}, ALL_ONES, 2, -1},
        {"blank abandons", LETTER_LINE_TABLENO, "a < b\n", {{"a < b\n", 1}}, ALL_ONES, 2, -1},
        {"blank in the name abandons", LETTER_LINE_TABLENO, "x<y z>\n", {{"x<y z>\n", 1}}, ALL_ONES, 2, -1},
        {"second < starts again", LETTER_LINE_TABLENO, "<<name>>\n", {{"<Smith>\n", 1}}, ALL_ONES, 2, -1},
        {"end of data in a name", LETTER_LINE_TABLENO, "ab<na", {{"ab<na", 0}}, 5, 1, -1},
        {"empty value", LETTER_LINE_TABLENO, "<e>|\n", {{"|\n", 1}}, ALL_ONES, 2, -1},
        {"references in a value", LETTER_LINE_TABLENO, "<nest>.\n", {{"Smith Jr.\n", 1}}, ALL_ONES, 2, -1},
        {"escapes in a value are not applied again", LETTER_LINE_TABLENO, "<bs>\n", {{"a\\tb\n", 1}}, ALL_ONES, 2,
         -1},
        {"optional reference erases within a value", LETTER_LINE_TABLENO, "<opt> end\n", {{" end\n", 1}}, ALL_ONES,
         2, -1},
        {"multi-line value", LETTER_LINE_TABLENO, "  To: <addr>\n",
         {{"  To: 1 Main St\n      Town", 1}, {"\n", 1}}, ALL_ONES, 2, -1},
        {"multi-line value, the first call", LETTER_LINE_TABLENO, "  To: <addr> rest\n",
         {{"  To: 1 Main St\n      Town", 1}}, 12, 1, ' '},
        {"multi-line value after a tab", LETTER_LINE_TABLENO, "\tTo: <addr>\n", {{"\tTo: 1 Main St\n\t    Town", 1}},
         11, 1, '\n'},
        {"multi-line value inside a value", LETTER_LINE_TABLENO, "  <wrap>\n",
         {{"  [1 Main St\n     Town]", 1}, {"\n", 1}}, ALL_ONES, 2, -1},
        {"last line without a line feed", LETTER_LINE_TABLENO, "abc", {{"abc", 0}}, 3, 1, -1},
        {"empty remainder", LETTER_LINE_TABLENO, "", {{"", 0}}, 0, 1, -1},
        {"lines one by one", LETTER_LINE_TABLENO, "a\n\nb", {{"a\n", 1}, {"\n", 1}, {"b", 0}}, 0, 3, -1},
        {"form feed ends a line", LETTER_LINE_TABLENO, "page\fnext", {{"page\f", 1}}, 5, 1, 'n'},
        {"comment line vanishes", LETTER_LINE_TABLENO, "   \\/ comment\nnext\n", {{"next\n", 1}}, ALL_ONES, 3,
         -1},
        {"comment after text", LETTER_LINE_TABLENO, "text   \\/ comment\n", {{"text\n", 1}}, ALL_ONES, 2, -1},
        {"comment line at the end", LETTER_LINE_TABLENO, "  \\/ c", {{"", 0}}, 6, 1, -1},
        {"comment line then a form feed", LETTER_LINE_TABLENO, "\\/ c\n\fx", {{"\f", 1}}, 0, 2, 'x'},
        {"NUL comes out as 128", LETTER_LINE_TABLENO, std::string("a\0b\n", 4), {{"a\x80" "b\n", 1}}, ALL_ONES, 2,
         -1},
        {"bytes 128 and 255 are ordinary", LETTER_LINE_TABLENO, "\x80\xff\x01\n", {{"\x80\xff\x01\n", 1}},
         ALL_ONES, 2, -1},
    });
}

// Status tells a value from none, so a lone quote gives an empty text with 1 but a blank line an
// empty text with 0. A line feed leaves .charno at 0 here, not at ALL_ONES. An end of data that
// ends a value is counted as a character: "abc  " has 5 and ends at 6.
TEST_F(Parse, Values) {
    run_all({
        {"quoted", TAGFILL_LINE_TABLENO, "  \"  abc  \"\n", {{"  abc  ", 1}}, 0, 2, -1},
        {"quote protects the blanks", TAGFILL_LINE_TABLENO, "\"  abc  \"  \n", {{"  abc  ", 1}}, 0, 2, -1},
        {"trailing blanks and tabs trimmed", TAGFILL_LINE_TABLENO, "\t abc \t \nx", {{"abc", 1}}, 0, 2, 'x'},
        {"blanks inside kept", TAGFILL_LINE_TABLENO, "a  b\tc\n", {{"a  b\tc", 1}}, 0, 2, -1},
        {"blank line", TAGFILL_LINE_TABLENO, "   \nx", {{"", 0}}, 0, 2, 'x'},
        {"end of data before a value", TAGFILL_LINE_TABLENO, "  ", {{"", 0}}, 2, 1, -1},
        {"end of data ends the value", TAGFILL_LINE_TABLENO, "abc  ", {{"abc", 1}}, 6, 1, -1},
        {"a lone quote", TAGFILL_LINE_TABLENO, "\"\n", {{"", 1}}, 0, 2, -1},
        {"continuation with a blank", TAGFILL_LINE_TABLENO, "abc\\ \n   def\n", {{"abc\ndef", 1}}, 0, 3, -1},
        {"continuation with a line feed", TAGFILL_LINE_TABLENO, "abc\\\n  def\n", {{"abc\ndef", 1}}, 0, 3, -1},
        {"continuation with a tab", TAGFILL_LINE_TABLENO, "abc\\\t \n def\n", {{"abc\ndef", 1}}, 0, 3, -1},
        {"continuation keeps the rest of its line", TAGFILL_LINE_TABLENO, "abc\\ more  \n  \"  def\"\n",
         {{"abc more\n  def", 1}}, 0, 3, -1},
        {"three lines", TAGFILL_LINE_TABLENO, "a\\\nb\\\nc\n", {{"a\nb\nc", 1}}, 0, 4, -1},
        {"end of data in a continuation", TAGFILL_LINE_TABLENO, "abc\\ x", {{"abc x", 0}}, 6, 1, -1},
        {"NUL stops a value", TAGFILL_LINE_TABLENO, std::string("ab \0cd\n", 7), {{"ab ", 0}}, 3, 1, 128},
        {"255 stops a value", TAGFILL_LINE_TABLENO, "ab\xff" "cd\n", {{"ab", 0}}, 2, 1, 255},
        {"255 first", TAGFILL_LINE_TABLENO, "  \xff", {{"", 0}}, 2, 1, 255},
        {"escape before the value", TAGFILL_LINE_TABLENO, "\\t  abc\n", {{"abc", 1}}, 0, 2, -1},
        {"produced character starts the value", TAGFILL_LINE_TABLENO, "\\x41 b\n", {{"A b", 1}}, 0, 2, -1},
        {"comment in a value", TAGFILL_LINE_TABLENO, "abc \\/ note\n", {{"abc", 1}}, 0, 2, -1},
        {"comment only", TAGFILL_LINE_TABLENO, "\\/ note\nx", {{"", 0}}, 0, 2, 'x'},
        {"unknown escape", TAGFILL_LINE_TABLENO, "a\\qb\n", {{"aqb", 1}}, 0, 2, -1},
        {"backslash at the end", TAGFILL_LINE_TABLENO, "ab\\", {{"ab", 0}}, 3, 1, -1},
        {"tag references stay in values", TAGFILL_LINE_TABLENO, "<name>\n", {{"<name>", 1}}, 0, 2, -1},
        {"resolve", RESOLVE_TAGFILL_TABLENO, "<name> and <addr>", {{"Smith and 1 Main St\n          Town", 1}}, 18,
         1, -1},
        {"resolve without references", RESOLVE_TAGFILL_TABLENO, "a\\tb \n x", {{"a\\tb \n x", 1}}, 9, 1, -1},
        {"resolve empty", RESOLVE_TAGFILL_TABLENO, "", {{"", 1}}, 1, 1, -1},
        {"resolve erasing", RESOLVE_TAGFILL_TABLENO, "x <nobody?> y", {{"", 0}}, 13, 1, -1},
    });
}

// The tables differ in what they skip before the text: the LINE ones pass blanks but stay on the
// line, the FILE ones pass line feeds too, the HERE ones pass nothing. The character that ends the
// text stays unread and uncounted, so "  abc " ends at 5 with the blank next.
TEST_F(Parse, TokensWordsAndFileNames) {
    // The sets of characters differ by kind: "a-1.b" is one token, but a word or a file name stops
    // at the hyphen. A backslash starts an escape before a token or word on the line, is itself a
    // word in WORD_HERE_TABLENO, and is an ordinary character in file names, so "c:\dir\x.txt"
    // comes out whole.
    run_all({
        {"token on the line", TOKEN_LINE_TABLENO, "  abc ", {{"abc", 1}}, 5, 1, ' '},
        {"no token on the line", TOKEN_LINE_TABLENO, "\nabc", {{"", 0}}, 0, 1, '\n'},
        {"token characters", TOKEN_LINE_TABLENO, "a-1.b?*$_Z=", {{"a-1.b?*$_Z", 1}}, 10, 1, '='},
        {"token on a later line", TOKEN_FILE_TABLENO, "\n  tok\n", {{"tok", 1}}, 5, 2, '\n'},
        {"token here", TOKEN_HERE_TABLENO, "abc def", {{"abc", 1}}, 3, 1, ' '},
        {"no token here", TOKEN_HERE_TABLENO, " abc", {{"", 0}}, 0, 1, ' '},
        {"backslash ends a token", TOKEN_LINE_TABLENO, "a\\b", {{"a", 1}}, 1, 1, '\\'},
        {"backslash stops a token here", TOKEN_HERE_TABLENO, "\\x41", {{"", 0}}, 0, 1, '\\'},
        {"escape before a token", TOKEN_LINE_TABLENO, "\\x41bc ", {{"Abc", 1}}, 6, 1, ' '},
        {"escaped blank is skipped", TOKEN_LINE_TABLENO, "\\  abc", {{"abc", 1}}, 6, 1, -1},
        {"produced blank is skipped", TOKEN_LINE_TABLENO, "\\x20x", {{"x", 1}}, 5, 1, -1},
        {"word", WORD_LINE_TABLENO, ".DEFINE. x", {{".DEFINE.", 1}}, 8, 1, ' '},
        {"word on a later line", WORD_FILE_TABLENO, "\n\t.define. x", {{".define.", 1}}, 9, 2, ' '},
        {"one other character is a word", WORD_FILE_TABLENO, "=x", {{"=", 1}}, 1, 1, 'x'},
        {"a word stops at punctuation", WORD_LINE_TABLENO, "abc,def", {{"abc", 1}}, 3, 1, ','},
        {"hyphen is no word character", WORD_LINE_TABLENO, "a-b", {{"a", 1}}, 1, 1, '-'},
        {"no word here", WORD_HERE_TABLENO, " =", {{"", 0}}, 0, 1, ' '},
        {"backslash is a word here", WORD_HERE_TABLENO, "\\x", {{"\\", 1}}, 1, 1, 'x'},
        {"backslash at the end", WORD_LINE_TABLENO, "  \\", {{"", 0}}, 3, 1, -1},
        {"byte 128 is no word", WORD_LINE_TABLENO, "\x80x", {{"", 0}}, 0, 1, 128},
        {"NUL is no word", WORD_LINE_TABLENO, std::string("\0x", 2), {{"", 0}}, 0, 1, 128},
        {"file name", FILENAME_LINE_TABLENO, "  c:\\dir\\x.txt rest", {{"c:\\dir\\x.txt", 1}}, 14, 1, ' '},
        {"file name on a later line", FILENAME_FILE_TABLENO, "\n name", {{"name", 1}}, 5, 2, -1},
        {"wildcards are no file-name characters", FILENAME_LINE_TABLENO, "*.txt", {{"", 0}}, 0, 1, '*'},
        {"no file name on the line", FILENAME_LINE_TABLENO, " \nx", {{"", 0}}, 1, 1, '\n'},
        {"file name stops at a hyphen", FILENAME_LINE_TABLENO, "a.b-c", {{"a.b", 1}}, 3, 1, '-'},
    });
}

// FLAGS_TABLENO succeeds in each of these cases, giving "+" where no sign stands and otherwise the
// last sign. The line-end and file-end tables accept the end of data and count it: "  " ends at 3,
// and " \n \t\n" at 1, being 0 after the last line feed plus 1 for the end.
TEST_F(Parse, FlagsLineEndsFileEndsCharactersAndDigits) {
    // The digit tables stop at the budget or at the first character that is no digit of their
    // base, whichever comes first, and report 1 even with no digits. "0120" in binary with a
    // budget of 8 gives "01" and leaves '2'.
    run_all({
        {"last sign wins", FLAGS_TABLENO, "  -  + x", {{"+", 1}}, 7, 1, 'x'},
        {"minus", FLAGS_TABLENO, "-", {{"-", 1}}, 1, 1, -1},
        {"no sign", FLAGS_TABLENO, "x", {{"+", 1}}, 0, 1, 'x'},
        {"nothing", FLAGS_TABLENO, "", {{"+", 1}}, 0, 1, -1},
        {"line end", EOL_TABLENO, "   \nx", {{"\n", 1}}, ALL_ONES, 2, 'x'},
        {"line end not reached", EOL_TABLENO, "  x", {{"", 0}}, 2, 1, 'x'},
        {"end of data ends the line", EOL_TABLENO, "  ", {{"", 1}}, 3, 1, -1},
        {"comment before the line end", EOL_TABLENO, "  \\/ comment\nx", {{"\n", 1}}, ALL_ONES, 2, 'x'},
        {"produced line feed is no new line", EOL_TABLENO, "\\n", {{"\n", 1}}, 2, 1, -1},
        {"end of file", EOF_TABLENO, " \n \t\n", {{"", 1}}, 1, 3, -1},
        {"not the end of file", EOF_TABLENO, " \n x", {{"", 0}}, 1, 2, 'x'},
        {"one character", CHARACTER_TABLENO, "xy", {{"x", 1}}, 1, 1, 'y'},
        {"one line feed", CHARACTER_TABLENO, "\n", {{"\n", 1}}, ALL_ONES, 2, -1},
        {"no character", CHARACTER_TABLENO, "", {{"", 0}}, 0, 1, -1},
        {"hex digits to the budget", HEX_TABLENO, "4aZ", {{"4a", 1}}, 2, 1, 'Z', 2},
        {"hex digits short of the budget", HEX_TABLENO, "4Z", {{"4", 1}}, 1, 1, 'Z', 2},
        {"decimal digits", DECIMAL_TABLENO, "12x", {{"12", 1}}, 2, 1, 'x', 3},
        {"binary digits", BINARY_TABLENO, "0120", {{"01", 1}}, 2, 1, '2', 8},
        {"octal digits", OCTAL_TABLENO, "7778", {{"777", 1}}, 3, 1, '8', 3},
        {"no digits", OCTAL_TABLENO, "", {{"", 1}}, 0, 1, -1, 3},
    });
}

TEST_F(Parse, Escapes) {
    // \c puts the next character in the given column, padding or cutting as needed. After "ab",
    // \c10 adds 7 blanks so that x is the tenth character; twelve letters with \c5 are cut to
    // four. A tab that runs across the column is replaced by blanks: "ab\t" reaches column 8, so
    // \c5 turns the tab into 2 blanks. Only three digits are taken, so \c1000 is \c100 and then
    // "0".
    run_all({
        {"octal", LETTER_LINE_TABLENO, "\\101\n", {{"A\n", 1}}, ALL_ONES, 2, -1},
        {"octal after o", LETTER_LINE_TABLENO, "\\o101\n", {{"A\n", 1}}, ALL_ONES, 2, -1},
        {"decimal", LETTER_LINE_TABLENO, "\\d065\n", {{"A\n", 1}}, ALL_ONES, 2, -1},
        {"hexadecimal", LETTER_LINE_TABLENO, "\\x41\n", {{"A\n", 1}}, ALL_ONES, 2, -1},
        {"binary", LETTER_LINE_TABLENO, "\\B01000001\n", {{"A\n", 1}}, ALL_ONES, 2, -1},
        {"hexadecimal lower case", LETTER_LINE_TABLENO, "\\x4a", {{"J", 0}}, 4, 1, -1},
        {"hexadecimal upper case", LETTER_LINE_TABLENO, "\\x4A", {{"J", 0}}, 4, 1, -1},
        {"three octal digits at most", LETTER_LINE_TABLENO, "\\1012", {{"A2", 0}}, 5, 1, -1},
        {"two hex digits at most", LETTER_LINE_TABLENO, "\\x414", {{"A4", 0}}, 5, 1, -1},
        {"eight binary digits at most", LETTER_LINE_TABLENO, "\\B010000011", {{"A1", 0}}, 11, 1, -1},
        {"low 8 bits", LETTER_LINE_TABLENO, "\\d300", {{",", 0}}, 5, 1, -1},
        {"octal zero", LETTER_LINE_TABLENO, "\\0", {{"\x80", 0}}, 2, 1, -1},
        {"hex zero", LETTER_LINE_TABLENO, "\\x00", {{"\x80", 0}}, 4, 1, -1},
        {"octal 377", LETTER_LINE_TABLENO, "\\377", {{"\xff", 0}}, 4, 1, -1},
        {"hex ff", LETTER_LINE_TABLENO, "\\xff", {{"\xff", 0}}, 4, 1, -1},
        {"short octal", LETTER_LINE_TABLENO, "\\18", {{"\x01" "8", 0}}, 3, 1, -1},
        {"no hex digit", LETTER_LINE_TABLENO, "\\xg", {{"\x80g", 0}}, 3, 1, -1},
        {"no decimal digit at the end", LETTER_LINE_TABLENO, "\\d", {{"\x80", 0}}, 2, 1, -1},
        {"produced < starts a reference", LETTER_LINE_TABLENO, "\\x3cname>\n", {{"Smith\n", 1}}, ALL_ONES, 2, -1},
        {"literal <", LETTER_LINE_TABLENO, "\\<name>\n", {{"<name>\n", 1}}, ALL_ONES, 2, -1},
        {"literal backslash", LETTER_LINE_TABLENO, "a\\\\b", {{"a\\b", 0}}, 4, 1, -1},
        {"produced backslash starts an escape", LETTER_LINE_TABLENO, "\\x5cx41", {{"A", 0}}, 7, 1, -1},
        {"produced backslash starts a comment", LETTER_LINE_TABLENO, "ab\\x5c/ note\n", {{"ab\n", 1}}, ALL_ONES, 2,
         -1},
        {"named", LETTER_LINE_TABLENO, "\\a\\b\\e\\r\\t\\v", {{"\a\b\x1b\r\t\v", 0}}, 12, 1, -1},
        {"\\n ends the line without a new line", LETTER_LINE_TABLENO, "ab\\ncd\n", {{"ab\n", 1}}, 4, 1, 'c'},
        {"\\n then the real line end", LETTER_LINE_TABLENO, "ab\\ncd\n", {{"ab\n", 1}, {"cd\n", 1}}, ALL_ONES, 2, -1},
        {"\\f ends the line", LETTER_LINE_TABLENO, "ab\\fcd\n", {{"ab\f", 1}}, 4, 1, 'c'},
        {"unknown escape letter", LETTER_LINE_TABLENO, "\\q\\z\\A", {{"qzA", 0}}, 6, 1, -1},
        {"escaped blank in a letter", LETTER_LINE_TABLENO, "a\\ b", {{"a b", 0}}, 4, 1, -1},
        {"escaped line feed in a letter", LETTER_LINE_TABLENO, "a\\\nb", {{"a\n", 1}}, ALL_ONES, 2, 'b'},
        {"backslash at the end of a letter", LETTER_LINE_TABLENO, "ab\\", {{"ab", 0}}, 3, 1, -1},
        {"column pads", LETTER_LINE_TABLENO, "ab\\c10x\n", {{"ab       x\n", 1}}, ALL_ONES, 2, -1},
        {"column cuts", LETTER_LINE_TABLENO, "abcdefghijkl\\c5x", {{"abcdx", 0}}, 16, 1, -1},
        {"column at the next character", LETTER_LINE_TABLENO, "abc\\c3x", {{"abx", 0}}, 7, 1, -1},
        {"column replaces a straddling tab", LETTER_LINE_TABLENO, "ab\t\\c5x", {{"ab  x", 0}}, 7, 1, -1},
        {"column after a tab", LETTER_LINE_TABLENO, "ab\tcd\\c10x", {{"ab\tcx", 0}}, 10, 1, -1},
        {"column at the start", LETTER_LINE_TABLENO, "\\c3x", {{"  x", 0}}, 4, 1, -1},
        {"column 999", LETTER_LINE_TABLENO, "\\c999x", {{std::string(998, ' ') + "x", 0}}, 6, 1, -1},
        {"column takes three digits", LETTER_LINE_TABLENO, "\\c1000", {{std::string(99, ' ') + "0", 0}}, 6, 1, -1},
        {"column in a value", TAGFILL_LINE_TABLENO, "ab\\c5x\n", {{"ab  x", 1}}, 0, 2, -1},
        {"column in a token grammar", WORD_LINE_TABLENO, "\\c3x", {{"  x", 1}}, 4, 1, -1},
    });
}

// The runner compares the 14 bytes and the one table left beneath after these scans. The column
// case shows that a column is counted from the scan's own first byte: \c5 after "ab" still adds 2
// blanks, although the store already holds 14 bytes more.
TEST_F(Parse, ScansLeaveEnclosingTextAndTablesAlone) {
    // The same cases with another scan's text and table beneath: every grammar but the two that indent with the
    // whole store.
    const std::string below = "enclosing text";
    for (char c : below) store_byte(static_cast<unsigned char>(c));
    pushtable(TOKEN_FILE_TABLENO);
    run_all({
        {"token", TOKEN_LINE_TABLENO, "  abc ", {{"abc", 1}}, 5, 1, ' '},
        {"value", TAGFILL_LINE_TABLENO, "abc\\ \n   def\n", {{"abc\ndef", 1}}, 0, 3, -1},
        {"column counts from the scan's own text", TAGFILL_LINE_TABLENO, "ab\\c5x\n", {{"ab  x", 1}}, 0, 2, -1},
        {"digits", DECIMAL_TABLENO, "12x", {{"12", 1}}, 2, 1, 'x', 3},
        {"number escape", WORD_LINE_TABLENO, "\\x41b", {{"Ab", 1}}, 5, 1, -1},
        {"flags", FLAGS_TABLENO, " -x", {{"-", 1}}, 2, 1, 'x'},
        {"end of file", EOF_TABLENO, "\n x", {{"", 0}}, 1, 2, 'x'},
    });
}

// No caller begins a scan in a table that pops itself (an escape, comment, continuation, erase or tag-name
// table), but the engine must still leave the store and the stack as it found them: such a scan ends when its
// own table is popped, with what it has kept, and the character it pushed back is read next.
TEST_F(Parse, ScansBegunInAnInnerTableEndWhenTheirTableGoes) {
    // Several of these end with status 0 because the character made or refused by the inner table
    // was pushed back and not kept: "x41" gives no text, and 'A' is then read next. In the
    // MACRO_TABLENO cases the text after the '<' is scanned directly, so an unknown name comes
    // back with its '>' but without a '<'.
    const std::vector<scan_case> cases = {
        {"unknown escape", BACKSLASH_TABLENO, "Z", {{"", 0}}, 0, 1, 'Z'},
        {"literal", BACKSLASH_TABLENO, "\\x", {{"\\", 1}}, 1, 1, 'x'},
        {"number", TOKEN_BACKSLASH_TABLENO, "x41", {{"", 0}}, 2, 1, 'A'},
        {"continuation", BACKSLASH_TABLENO, " rest", {{"", 0}}, 0, 1, ' '},
        {"column", TOKEN_BACKSLASH_TABLENO, "c5x", {{"    ", 1}}, 2, 1, 'x'},
        {"comment", COMMENT_TABLENO, "abc\nx", {{"", 0}}, 3, 1, '\n'},
        {"continued line", CONTINUATION_TABLENO, "b\n \t\n", {{"b", 1}}, 0, 2, ' '},
        {"erased line", ERASE_LETTER_LINE_TABLENO, "abc\nx", {{"", 0}}, ALL_ONES, 2, 'x'},
        {"tag name", MACRO_TABLENO, "name>x", {{"Smith", 1}}, 5, 1, 'x'},
        {"unknown tag name", MACRO_TABLENO, "nobody>x", {{"nobody>", 1}}, 7, 1, 'x'},
        {"no tag name", MACRO_TABLENO, ">x", {{">", 1}}, 1, 1, 'x'},
        {"optional unknown tag name", MACRO_TABLENO, "nobody?> x", {{"", 0}}, 10, 1, -1},
        {"abandoned tag name", MACRO_TABLENO, "ab cd", {{"ab", 1}}, 2, 1, ' '},
    };
    // First with an empty store and stack, where popping one table too many would go below the
    // bottom of the stack.
    run_all(cases);
    // And with another scan's text and table beneath, which must survive.
    for (char c : std::string("ab")) store_byte(static_cast<unsigned char>(c));
    // TearDown takes this table and the two bytes off again; the runs below must leave them in
    // place.
    pushtable(LETTER_LINE_TABLENO);
    run_all(cases);
    // Kept out of the shared list because its text depends on what the store holds: the second
    // line is indented by the whole store, and the two bytes "ab" give it 2 blanks. On the empty
    // store of the first run there would be none.
    run_all({{"multi-line tag value", MACRO_TABLENO, "addr>", {{"1 Main St\n  Town", 1}}, 5, 1, -1}});
    // Besides the depth, which the runner compares, the entry itself must be the one pushed above.
    EXPECT_EQ(toptable(), LETTER_LINE_TABLENO);

    // An escape that makes a line feed, begun in its own table. The scan ends with the line feed
    // pushed back and still marked as made by an escape, so virtual_ is 1 where the runner demands
    // 0, and the case is written out here.
    getter_ptr g(getter_open_string("n"));
    owned_text text;
    // Drops the "ab" and the table from above, so that the check on the stack at the end can be
    // against 0.
    store.k = 0;
    table_stack.k = 0;
    EXPECT_EQ(parse(g.get(), TOKEN_BACKSLASH_TABLENO, 0, text), 0);
    EXPECT_EQ(g->virtual_, 1u);
    EXPECT_EQ(getter_getc(g.get()), '\n');
    EXPECT_EQ(table_stack.k, 0);
}

// Inputs that the fuzz target found (each crashed the engine by popping below the scan's own table): every scan
// over them keeps the store and the stack as they were.
TEST_F(Parse, FuzzFindingsKeepTheStoreAndStack) {
    // The lengths are given because many of the inputs hold NUL bytes, at which a string made from
    // the literal alone would end. Literals such as "\x02" "aZ" are split because a hex escape
    // takes every hex digit that follows: "\x02a" would be another character.
    const std::pair<tableno, std::string> found[] = {
        {24, std::string("\xc6\xa3\xfc\x7f\x00\x00", 6)},
        {0, std::string("  + -  -+\x00", 10)},
        {0, std::string("\x00\x00" "EOF  .DEFINE", 14)},
        {0, std::string("\x02" "aZ", 3)},
        {8, std::string("\x00\x00\x0a \x09\x0a", 6)},
        {0, std::string("\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0\xd0/\x00"
                        "abc/def", 31)},
        {0, std::string("Z", 1)},
        {7, std::string("t\x00<\x16>h \x13<e> \xff\xff\xff\xff\xff\xff\xff\xff<no\xaeo", 25)},
        {0, std::string("Z\x11" "a4\x02Z", 6)},
        {8, std::string("b\x0a \x09\x0a", 5)},
        {0, std::string("  \x0a)\x0a", 5)},
        {0, std::string(" \x0a \x09\x0a", 5)},
    };
    // The same bytes are read from a file and from a string. The file is declared before its
    // getter and so outlives it.
    for (const auto& [table, input] : found) {
        temp_file f(input);
        getter_ptr file(getter_open_file(f.path().c_str()));
        getter_ptr string(getter_open_string(input));
        for (getter* g : {file.get(), string.get()}) {
            owned_text text;
            // A scan may stop without consuming anything, and then the end of the data is never
            // reached; the bound of the input's length plus 4 ends the loop in that case.
            // Otherwise it ends once the getter is at its end with nothing pushed back.
            for (size_t i = 0; i < input.size() + 4 && !(g->eof && g->_save == 0); ++i) {
                // Status and text are not compared, since for such inputs only the invariants
                // matter: a text is handed back, even if empty, and the store and the stack are
                // empty again after every call.
                parse(g, table, 0, text);
                ASSERT_TRUE(text) << "table " << table;
                ASSERT_EQ(store.k, 0) << "table " << table;
                ASSERT_EQ(table_stack.k, 0) << "table " << table;
            }
        }
    }
}

// The number readers: digits consumed and counted once, nothing left pushed back.
TEST_F(Parse, NumberReaders) {
    // The budget is the greatest number of digits taken, and it also keeps the value within 32
    // bits: 8 hex digits reach exactly 0xffffffff, and 9 decimal digits at most 999999999. With no
    // digit, or a budget of 0, the value is 0 and nothing is consumed.
    struct {
        uint32_t (*reader)(getter*, uint16_t);
        uint16_t budget;
        std::string input;
        uint32_t value;
        unsigned charno;
        int next;
    } cases[] = {
        {read_octal, 3, "1012", 65, 3, '2'},     {read_octal, 3, "18", 1, 1, '8'},
        {read_octal, 3, "9", 0, 0, '9'},         {read_decimal, 3, "300", 300, 3, -1},
        {read_decimal, 3, "065x", 65, 3, 'x'},   {read_decimal, 3, "7 ", 7, 1, ' '},
        {read_hex, 2, "4aZ", 74, 2, 'Z'},        {read_hex, 2, "FF", 255, 2, -1},
        {read_hex, 2, "g", 0, 0, 'g'},           {read_binary, 8, "01000001", 65, 8, -1},
        {read_binary, 8, "0120", 1, 2, '2'},     {read_binary, 8, "111111111", 255, 8, '1'},
        {read_decimal, 0, "123", 0, 0, '1'},     {read_hex, 8, "ffffffff", 0xffffffffu, 8, -1},
        {read_decimal, 9, "999999999", 999999999u, 9, -1},
    };
    for (const auto& c : cases) {
        const size_t half = c.input.size() / 2;
        // "1012" at 512 - 2 = 510 has two digits in the first block and two in the second. The
        // inputs have at most 9 characters, so half needs no upper limit here.
        for (size_t offset : {size_t{0}, size_t{511}, 512 - half}) {
            temp_file f(std::string(offset, '.') + c.input);
            getter_ptr g(getter_open_file(f.path().c_str()));
            for (size_t i = 0; i < offset; ++i) getter_getc(g.get());
            EXPECT_EQ(c.reader(g.get(), c.budget), c.value) << c.input << " at " << offset;
            // The character after the digits must not sit in the push-back, also when it was the
            // first of a new block.
            EXPECT_EQ(g->_save, 0u) << c.input << " at " << offset;
            EXPECT_EQ(g->charno, c.charno) << c.input << " at " << offset;
            EXPECT_EQ(getter_getc(g.get()), c.next) << c.input << " at " << offset;
            EXPECT_EQ(store.k, 0) << c.input;
            EXPECT_EQ(table_stack.k, 0) << c.input;
        }
    }
}

// The text passed in is the character looked for, and the same variable receives the result: the
// character itself when found, an empty text when the data ends first. The search crosses lines:
// in "abc\ndef" the line feed sets .charno to all ones, and d, e and f bring it to 0, 1 and 2.
TEST_F(Parse, SearchFindsTheWantedCharacterAndLeavesItUnread) {
    for (const auto& [input, found, charno, next] :
         std::vector<std::tuple<std::string, int, unsigned, int>>{
             {"abc/def", 1, 3, '/'}, {"/x", 1, 0, '/'}, {"abc\ndef", 0, 2, -1}, {"", 0, 0, -1}}) {
        getter_ptr g(getter_open_string(input));
        // Made anew for each input, because a search that finds nothing leaves it empty.
        owned_text text = text_copy("/");
        EXPECT_EQ(parse(g.get(), CHARACTER_SEARCH_TABLENO, 0, text), found) << input;
        EXPECT_EQ(str(text), found ? "/" : "") << input;
        EXPECT_EQ(g->charno, charno) << input;
        EXPECT_EQ(getter_getc(g.get()), next) << input;
    }
}

// Two ways of counting a line feed exist side by side, and the character after it therefore stands
// at 0 under one and at 1 under the other. Callers that report positions depend on which table
// consumed the line feed.
TEST_F(Parse, CountAndCountLine) {
    // *count*: the line feed leaves .charno all ones, so the next character makes it 0.
    getter_ptr g(getter_open_string("a \nb"));
    owned_text text;
    // Consumes only the "a"; the blank and the line feed are left for the line-end scan that
    // follows.
    EXPECT_EQ(parse(g.get(), TOKEN_LINE_TABLENO, 0, text), 1);
    EXPECT_EQ(parse(g.get(), EOL_TABLENO, 0, text), 1);
    EXPECT_EQ(g->charno, ALL_ONES);
    EXPECT_EQ(g->lineno, 2u);
    EXPECT_EQ(parse(g.get(), CHARACTER_TABLENO, 0, text), 1);
    EXPECT_EQ(g->charno, 0u);

    // *count line*: the line feed leaves .charno 0, so the next character makes it 1.
    getter_ptr h(getter_open_string("\nb"));
    EXPECT_EQ(parse(h.get(), TOKEN_FILE_TABLENO, 0, text), 1);
    EXPECT_EQ(h->lineno, 2u);
    EXPECT_EQ(h->charno, 1u);

    // A line feed made by \n counts as a character but starts no line, under either form.
    getter_ptr v(getter_open_string("\\n x\\ny"));
    EXPECT_EQ(parse(v.get(), TOKEN_FILE_TABLENO, 0, text), 1);
    EXPECT_EQ(str(text), "x");
    EXPECT_EQ(v->lineno, 1u);
    EXPECT_EQ(v->charno, 4u);
    EXPECT_EQ(v->virtual_, 0u);
    EXPECT_EQ(parse(v.get(), EOL_TABLENO, 0, text), 1);
    EXPECT_EQ(str(text), "\n");
    EXPECT_EQ(v->lineno, 1u);
    EXPECT_EQ(v->charno, 6u);
    EXPECT_EQ(v->virtual_, 0u);
}

// A date escape throws away what the scan had gathered and ends it with the date alone: "  ab \W
// rest" gives only the long date, and " rest" stays unread. The position is that right after the
// escape's letter.
TEST_F(Parse, DateEscapesGiveTheWholeResult) {
    // The arguments after the form are weekday, month, day and year as std::tm counts them:
    // weekday 0 is Sunday, month 0 January, and the year counts from 1900, so 2, 2, 7, 89 is
    // Tuesday, March 7, 1989.
    EXPECT_STREQ(date_text_for(SHORT_DATE, 2, 2, 7, 89), "March 7, 1989");
    EXPECT_STREQ(date_text_for(LONG_DATE, 2, 2, 7, 89), "Tuesday, March 7, 1989");
    EXPECT_STREQ(date_text_for(LONG_DATE, 0, 11, 31, 100), "Sunday, December 31, 2000");
    // Weekday 7 and month 12 are one past the last valid ones. They and the -1 below get a fixed
    // text in place of a name, so a lookup never runs past its list.
    EXPECT_STREQ(date_text_for(LONG_DATE, 7, 12, 1, 0), "OOPS-YO-DAY-DONT-WORK, OOPS-YO-MONTH-DONT-WORK 1, 1900");
    EXPECT_STREQ(date_text_for(SHORT_DATE, -1, -1, 1, 0), "OOPS-YO-MONTH-DONT-WORK 1, 1900");

    struct {
        tableno table;
        std::string input;
        date_form form;
        unsigned charno;
        int next;
    } cases[] = {
        {TAGFILL_LINE_TABLENO, "\\D\n", SHORT_DATE, 2, '\n'},
        {TAGFILL_LINE_TABLENO, "  ab \\W rest\n", LONG_DATE, 7, ' '},
        {LETTER_LINE_TABLENO, "Date: \\D, more\n", SHORT_DATE, 8, ','},
        {WORD_LINE_TABLENO, "\\W", LONG_DATE, 2, -1},
        {TOKEN_LINE_TABLENO, " \\Dx", SHORT_DATE, 3, 'x'},
    };
    for (const auto& c : cases) {
        // The date is taken before and after the scan, and either may match, so that a run across
        // midnight does not fail.
        const std::string before = date_text(c.form);
        getter_ptr g(getter_open_string(c.input));
        // Old content in the result variable must be replaced, not added to.
        owned_text text = text_copy("old");
        EXPECT_EQ(parse(g.get(), c.table, 0, text), 1) << c.input;
        const std::string after = date_text(c.form);
        EXPECT_TRUE(str(text) == before || str(text) == after) << c.input << ": " << str(text);
        EXPECT_EQ(g->charno, c.charno) << c.input;
        EXPECT_EQ(getter_getc(g.get()), c.next) << c.input;
        EXPECT_EQ(store.k, 0);
        EXPECT_EQ(table_stack.k, 0);
    }
}

// Today's date in both forms, asked for in turns, with a text of another date made in between: each is the text
// of the local time's date in its own form (the round is taken again when the second changed during it).
TEST_F(Parse, TodaysDateInEitherFormAskedInTurns) {
    // A round counts only if it began and ended within the same second, because then every call in
    // it saw the same date. One such round is enough.
    for (int round = 0; round < 3; ++round) {
        const std::time_t before = std::time(nullptr);
        // Each result is copied into a string at once, so a later call cannot change what is
        // compared below, even if the texts share a buffer.
        const std::string first_short = date_text(SHORT_DATE);
        const std::string first_long = date_text(LONG_DATE);
        // A date far from today. If the texts were remembered without regard to who asked for
        // them, the next two calls would give this one.
        date_text_for(LONG_DATE, 0, 0, 1, 0);
        const std::string second_short = date_text(SHORT_DATE);
        const std::string second_long = date_text(LONG_DATE);
        if (std::time(nullptr) != before) continue;
        const std::tm t = local_time(before);
        const std::string want_short = date_text_for(SHORT_DATE, t.tm_wday, t.tm_mon, t.tm_mday, t.tm_year);
        const std::string want_long = date_text_for(LONG_DATE, t.tm_wday, t.tm_mon, t.tm_mday, t.tm_year);
        EXPECT_EQ(first_short, want_short);
        EXPECT_EQ(second_short, want_short);
        EXPECT_EQ(first_long, want_long);
        EXPECT_EQ(second_long, want_long);
        return;
    }
    FAIL() << "the second changed in every round";
}

// \P takes the rest of its line, continuations included, as a question, writes it with " -> " to
// standard error and returns the typed line as the whole result. Text before it, such as "Hello ",
// appears neither in the prompt nor in the result. An empty answer gives status 0, any other here
// 1.
TEST_F(Parse, PromptAsksForTheWholeResult) {
    // The question follows the rules for values: outer blanks go, a quote keeps blanks, a
    // continued line is joined by a line feed, and "<name>" stays unresolved even when asked from
    // a letter line. The answer loses its line end, also when that is "\r\n".
    struct {
        tableno table;
        std::string input;
        std::string typed;
        std::string prompt_shown;
        std::string text;
        int status;
        int next;
    } cases[] = {
        {TAGFILL_LINE_TABLENO, "\\P Your name?  \nrest", "Fred\n", "Your name? -> ", "Fred", 1, 'r'},
        {TAGFILL_LINE_TABLENO, "\\P\"  Quoted \" \\\n  and more\nx", "Fred Smith\r\n", "  Quoted \nand more -> ",
         "Fred Smith", 1, 'x'},
        {TAGFILL_LINE_TABLENO, "\\PAsk\n", "\n", "Ask -> ", "", 0, -1},
        {TAGFILL_LINE_TABLENO, "\\PAsk", "", "Ask -> ", "", 0, -1},  // end of input gives an empty answer
        {LETTER_LINE_TABLENO, "Hello \\PWho? <name>\nnext\n", "you\n", "Who? <name> -> ", "you", 1, 'n'},
        {WORD_LINE_TABLENO, "  \\P Word\n", "w\n", "Word -> ", "w", 1, -1},
    };
    for (const auto& c : cases) {
        std::string shown;
        owned_text text;
        // No scan returns -1, so a call that never came back would show as a failed comparison.
        int status = -1;
        {
            // The feed has to be in place before parse runs and stay until the answer is read, so
            // it lives in the same block as the scan.
            stdin_feed feed(c.typed);
            getter_ptr g(getter_open_string(c.input));
            shown = capture_stderr([&] { status = parse(g.get(), c.table, 0, text); });
            EXPECT_EQ(getter_getc(g.get()), c.next) << c.input;
        }
        EXPECT_EQ(shown, c.prompt_shown) << c.input;
        EXPECT_EQ(str(text), c.text) << c.input;
        EXPECT_EQ(status, c.status) << c.input;
        EXPECT_EQ(store.k, 0);
        EXPECT_EQ(table_stack.k, 0);
    }
}

// Column 0 and a missing number are the same error, since reading no digits gives 0, which is
// outside 1..999. Too large a number cannot occur, because only three digits are read.
TEST_F(Parse, ColumnEscapeWithoutAColumnIsFatal) {
    for (const std::string input : {"ab\\c0x\n", "ab\\cx\n", "ab\\c\n", "ab\\c"}) {
        getter_ptr g(getter_open_string(input));
        owned_text text;
        int status = 0;
        std::string err = capture_stderr([&] { parse(g.get(), LETTER_LINE_TABLENO, 0, text); }, &status);
        EXPECT_EQ(status, 1) << input;
        EXPECT_TRUE(is_fatal_report(err, "c<column-number> must be 1..999", "parse")) << input << ": " << err;
        // A scan stopped by a fatal error may not have taken its own bytes and tables away.
        // Clearing both by hand gives the next input an empty start.
        store.k = 0;
        table_stack.k = 0;
    }
}

// The column itself is allowed, but its padding has to fit behind what the store already holds:
// 100 bytes and 998 blanks make 1098, more than the 1024 there are. The overflow report must come,
// and not a write past the end.
TEST_F(Parse, ColumnBeyondTheStoreIsAStoreOverflow) {
    for (char c : std::string(100, 'x')) store_byte(static_cast<unsigned char>(c));
    getter_ptr g(getter_open_string("\\c999"));
    owned_text text;
    int status = 0;
    std::string err = capture_stderr([&] { parse(g.get(), TAGFILL_LINE_TABLENO, 0, text); }, &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(is_fatal_report(err, "OOPS! Store overflow -- .k= 1024, .len= 1024", "c")) << err;
}

// Each level of <self> keeps one 'x' and opens the same value again. The table stack runs full
// long before the 1024 bytes of the store do, so it is the stack's report that ends the recursion.
TEST_F(Parse, SelfReferenceIsAPushtableOverflow) {
    for (const char* line : {"<self>\n", "a <self> b"}) {
        getter_ptr g(getter_open_string(line));
        owned_text text;
        int status = 0;
        std::string err = capture_stderr([&] { parse(g.get(), LETTER_LINE_TABLENO, 0, text); }, &status);
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(is_fatal_report(err, "OOPS! Pushtable overflow", "c")) << err;
        // The reset also clears the tags, so the one tag the second line needs is set again.
        testing_support::reset_scanner_state();
        set_tag("self", "x<self>");
    }
}

// With 2000 letters on a line the store's 1024 bytes fill up before the line feed is met, several
// blocks into the file.
TEST_F(Parse, ALongLineIsAStoreOverflow) {
    temp_file f(std::string(2000, 'a') + "\n");
    getter_ptr g(getter_open_file(f.path().c_str()));
    owned_text text;
    int status = 0;
    std::string err = capture_stderr([&] { parse(g.get(), LETTER_LINE_TABLENO, 0, text); }, &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(is_fatal_report(err, "OOPS! Store overflow -- .k= 1024, .len= 1024", "c")) << err;
}

// What two letter lines give, begun with the store holding `stored` bytes and the table stack `depth` entries:
// each line's text and status, or the fatal report that ended them.
struct two_lines {
    std::string results;
    int status = -1;
    std::string err;
};

// The filling is done outside the capture, so stored and depth must themselves fit the store and
// the stack; an overflow here would not be recorded as a result. The caller sets the tags
// beforehand.
two_lines scan_two_lines(const std::string& first, const std::string& second, uint16_t stored, uint16_t depth,
                         bool reuse) {
    store.k = 0;
    table_stack.k = 0;
    for (uint16_t i = 0; i < stored; ++i) store_byte('s');
    for (uint16_t i = 0; i < depth; ++i) pushtable(RESOLVE_TAGFILL_TABLENO);
    two_lines r;
    r.err = capture_stderr(
        [&] {
            // One scope spans both lines, so a value resolved in the first can be reused in the
            // second. Without it each reference is resolved anew, which gives the result to
            // compare with.
            std::optional<resolved_values_scope> values;
            if (reuse) values.emplace();
            for (const std::string* line : {&first, &second}) {
                getter_ptr g(getter_open_string(line->c_str()));
                owned_text text;
                // Only one call per line: if a value has several lines, the call ends after it and
                // the rest of that letter line is not scanned.
                const int status = parse(g.get(), LETTER_LINE_TABLENO, 0, text);
                r.results += std::to_string(status) + ":" + str(text) + "|";
            }
        },
        &r.status);
    store.k = 0;
    table_stack.k = 0;
    return r;
}

// Values resolved once and reused give the bytes and the reports of resolving them at every reference: random
// values of text, references (optional ones, ones to nothing, ones abandoned, cycles), line feeds and erased
// rests, referred to twice in a line and again in the next, after a store and a table stack filled to near their
// ends, so that the room a reused value took decides between its text and an overflow.
TEST_F(Parse, ReusedValuesResolveAsEveryReferenceWould) {
    // Pieces are glued together at random, so broken ones such as "< " and "<t3 " can land in
    // front of others and make references that are abandoned halfway.
    static const char* const pieces[] = {"ab", "x", "<t1>", "<t2>", "<t3>", "<t4>", "<t5>", "<t2?>", "<t4?>",
                                         "<nobody?>", "<nobody>", "\n", "< ", "<>", "<t3 ", "<t0>", "<t5?>"};
    // With a fixed seed the generator gives the same sequence on every platform, so a failing
    // round can be repeated from its number.
    std::mt19937 random(20261231);
    // The remainder is used because the numbers a standard distribution makes from the same
    // generator may differ between libraries. n must not be 0.
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    int reused_differently = 0, overflows = 0;
    for (int round = 0; round < 1500; ++round) {
        testing_support::reset_scanner_state();
        for (int t = 0; t < 6; ++t) {
            std::string value;
            const size_t n = 1 + pick(4);
            for (size_t i = 0; i < n; ++i) {
                // While t2 is built, a drawn "<t1>" or "<t2>" becomes "y" in seven cases of eight.
                // Without this nearly every value would run in a cycle and end in an overflow.
                const char* piece = pieces[pick(std::size(pieces))];
                // References go to later tags but for a few, which make cycles.
                if (piece[0] == '<' && piece[1] == 't' && piece[2] - '0' <= t && pick(8) != 0) piece = "y";
                value += piece;
            }
            // The last tag is replaced half of the time, evenly by an empty or a two-line value,
            // so that both shapes turn up often at the end of a chain of references.
            if (t == 5 && pick(2)) value = pick(2) ? "" : "a\nb";
            set_tag("t" + std::to_string(t), value);
        }
        // The larger numbers leave between 4 and 34 of the 1024 bytes free, where a few characters
        // decide between a text and an overflow; 0, 3 and 200 leave plenty.
        static const uint16_t storeds[] = {0, 3, 200, 900, 990, 1000, 1005, 1010, 1015, 1018, 1020};
        static const uint16_t depths[] = {0, 30, 55, 58, 60, 61, 62};
        const uint16_t stored = storeds[pick(std::size(storeds))];
        const uint16_t depth = depths[pick(std::size(depths))];
        // The second <t0> stands at another column than the first. A value of several lines is
        // indented by its column, so a reused value has to be fitted to its new place.
        const std::string first = "<t0>-<t1><t0>\n";
        // Up to 11 letters in front move the references of the second line to a column that
        // differs from round to round.
        const std::string second = std::string(pick(12), 'z') + "<t2><t0>\n";
        const two_lines each = scan_two_lines(first, second, stored, depth, false);
        const two_lines once = scan_two_lines(first, second, stored, depth, true);
        SCOPED_TRACE("round " + std::to_string(round) + ", store " + std::to_string(stored) + ", depth " +
                     std::to_string(depth));
        EXPECT_EQ(once.results, each.results);
        EXPECT_EQ(once.status, each.status);
        EXPECT_EQ(once.err, each.err);
        overflows += each.status == 1;
        reused_differently += once.results != each.results;
    }
    // Both ends are met: lines made and lines stopped by an overflow.
    EXPECT_GT(overflows, 100);
    EXPECT_LT(overflows, 1400);
    EXPECT_EQ(reused_differently, 0);
}

// A make code that names no action: the report on standard output, then the fatal message.
class UnknownMakeCode : public Parse {
protected:
    // A table number of its own, shown in the expected reports in hexadecimal: 45 is 2d.
    static constexpr tableno SCRATCH = 45;
    // Releases the table made by the test, then calls the base version explicitly, since an
    // override replaces it and the scanner's state would otherwise not be reset.
    void TearDown() override {
        release_table(SCRATCH);
        Parse::TearDown();
    }
};

TEST_F(UnknownMakeCode, ReportsOnStandardOutputAndEndsTheProgram) {
    // Starts from a working table and gives two characters codes that no action has, so ordinary
    // text is scanned up to one of them. The reports print numbers in hexadecimal: 33 is 21, 41 is
    // 29, and ch= 63 is the letter 'c'.
    const int16_t list[] = {MAKE_COPY, RESOLVE_TAGFILL_TABLENO, MAKE_CHARS, 'c', 33, '@', 41, MAKE_END};
    make_table(SCRATCH, list);
    struct {
        std::string input;
        std::string report;
        std::string fatal;
    } cases[] = {
        {"a\tb c", "\r\n---------- OOPS -------------\r\na>b_\r\nch= 63, tableno= 2d, k= 0, make= 21, zout= a>b_\r\n",
         "OOPS! unrecognized case= 21"},
        {"@", "\r\n---------- OOPS -------------\r\n\r\nch= 40, tableno= 2d, k= 0, make= 29, zout= \r\n",
         "OOPS! unrecognized case= 29"},
    };
    for (const auto& c : cases) {
        getter_ptr g(getter_open_string(c.input));
        owned_text text;
        int status = 0;
        // Output still waiting in the program's own buffer would otherwise come out during the
        // capture and be taken for part of the report.
        ts_flush(ts_stdout());
        ::testing::internal::CaptureStdout();
        std::string err = capture_stderr([&] { parse(g.get(), SCRATCH, 0, text); }, &status);
        // The report may still be in that buffer, so it has to be flushed before the captured text
        // is fetched.
        ts_flush(ts_stdout());
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, c.report);
        EXPECT_TRUE(is_fatal_report(err, c.fatal, "parse")) << err;
        EXPECT_EQ(store.k, 0);
        EXPECT_EQ(table_stack.k, 0);
    }
}

// Pairs are tried in order and the first with the code wins, so the second pair for 1, "again", is
// never given. The codes need be neither sorted nor positive.
TEST(ChooseText, FirstMatchingPairOrTheDefault) {
    const code_text pairs[] = {{1, "one"}, {2, "two"}, {1, "again"}, {-5, "minus"}};
    EXPECT_STREQ(choose_text(1, pairs, "none"), "one");
    EXPECT_STREQ(choose_text(2, pairs, "none"), "two");
    EXPECT_STREQ(choose_text(-5, pairs, "none"), "minus");
    EXPECT_STREQ(choose_text(3, pairs, "none"), "none");
    // Only the pairs given are looked at.
    EXPECT_STREQ(choose_text(-5, std::span(pairs).first(3), "none"), "none");
    EXPECT_STREQ(choose_text(1, std::span(pairs).first(0), "none"), "none");
    EXPECT_STREQ(choose_text(1, {}, "none"), "none");
}

}  // namespace
