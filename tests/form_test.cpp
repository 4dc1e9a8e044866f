// Letter templates read into pieces: which templates can be, and that every line made from the pieces is the line
// the scanner makes from the template (text, status, the store and the table stack, the fatal reports), for
// references, values of several lines and pages, erased lines, comments, escapes, columns and dates.
#include "scanner/form.h"

#include "scan_helpers.h"
#include "scanner/parse.h"
#include "scanner/tags.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testing_support::capture_stderr;
using testing_support::set_tag;
using testing_support::temp_file;

namespace {

// Both ways of making a letter look names up in the one tag table filled here, so a difference
// between their results comes from how the template was read and not from the values.
class Form : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first, so that the tags set below are not mixed with what an earlier
        // test left.
        testing_support::reset_scanner_state();
        set_tag("name", "Smith");
        set_tag("addr", "1 Main St\nTown");
        set_tag("page", "one\ftwo");
        set_tag("nest", "<name> Jr");
        set_tag("wrap", "[<addr>]");
        set_tag("opt", "x <nobody?> y");
        set_tag("e", "");
        set_tag("blank", "   ");
        // The value asks for itself again, so expanding it never comes to an end of its own; the
        // test compares how both ways stop.
        set_tag("self", "x<self>");
        // "<" and a 1023-character name make 1024 characters and fill the store, so these 1100
        // cannot fit in it.
        set_tag("long", std::string(1100, 'L'));
        set_tag(std::string(1023, 'n'), "found");  // "<" and the name fill the store
        // One shorter than the name above, for the optional form: "<", 1022 letters and "?" make
        // 1024 again, while "<" and the name alone make 1023.
        set_tag(std::string(1022, 'n'), "found");
        // This name gets a default but no tag value, so a reference to it can be filled from the
        // default alone.
        owned_text n = text_copy("dflt");
        owned_text v = text_copy("Sir");
        set_tagdefault(n, v);
    }
    // Tags and counters are process-wide, so they are cleared again for tests outside this
    // fixture.
    void TearDown() override { testing_support::reset_scanner_state(); }
};

// The lines of one letter with their statuses, the state after each, and how the run ended.
struct letter_run {
    std::string lines;
    std::string err;
    // How the whole run ended, filled in through capture_stderr; the statuses of the single lines
    // are part of the lines text.
    int status = 0;
};

// Puts everything to be compared about a line into text, so that one string comparison covers a
// whole letter. The line "abc" with status 1 and both counters at 0 becomes "[abc] 1 store 0 depth
// 0"; the brackets make blanks at the ends and empty lines visible.
void note_line(letter_run& run, std::string_view line, int status) {
    // The view is copied here, so it has to stay good only until the next line is made.
    run.lines += "[" + std::string(line) + "] " + std::to_string(status) + " store " + std::to_string(store.k) +
                 " depth " + std::to_string(table_stack.k) + "\n";
}

// Stops a letter that never gives status 0 from looping for good. A test template should make
// fewer lines than this, since lines past the limit are not compared.
constexpr int MAX_LINES = 100;

// The reference side of the comparison: the scanner reads the template file anew, one line for
// each call of parse, until it gives status 0.
letter_run scanned_letter(const std::string& path) {
    letter_run run;
    // The run is captured by reference, so lines noted before a fatal report are still there to be
    // compared.
    run.err = capture_stderr(
        [&] {
            getter_ptr g(getter_open_file(path.c_str()));
            owned_text line;
            for (int i = 0; i < MAX_LINES; ++i) {
                int status = parse(g.get(), LETTER_LINE_TABLENO, 0, line);
                note_line(run, line.get(), status);
                // The check follows the note, so the last line and its status 0 are compared too.
                if (status == 0) break;
            }
        },
        &run.status);
    // A run cut short can leave the store and the table stack partly filled; without this the
    // leftovers would show up in the counters of the next run.
    store.k = 0;
    table_stack.k = 0;
    return run;
}

// The letter made from the form, twice over (the form is used again for every letter); false when the template
// was not read into pieces.
bool form_letter(const std::string& path, letter_run* run) {
    letter_form f;
    {
        // The getter is closed before the first line is made, so the form must by then hold all it
        // needs from the template.
        getter_ptr g(getter_open_file(path.c_str()));
        // The caller's run is left untouched here, so it may be used only after a true result.
        if (!form_build(f, g.get())) return false;
    }
    for (int letter = 0; letter < 2; ++letter) {
        letter_run one;
        one.err = capture_stderr(
            [&] {
                // The place reached is kept outside the form and starts at 0 for both letters;
                // form_line moves it on through the pointer.
                uint32_t at = 0;
                std::string_view line;
                for (int i = 0; i < MAX_LINES; ++i) {
                    // The check below leaves out the last character: "ab\n" is searched as "ab"
                    // and passes, while "a\nb\n" is searched as "a\nb" and is reported.
                    const form_line_result made = form_line(f, &at, &line);
                    // A line called plain is written without a look for line feeds: one before its end would go
                    // out bare.
                    if (made.plain && line.size() > 1 && line.substr(0, line.size() - 1).find('\n') != line.npos)
                        ADD_FAILURE() << "a line called plain holds a line feed: [" << line << "]";
                    note_line(one, line, made.status);
                    if (made.status == 0) break;
                }
            },
            &one.status);
        store.k = 0;
        table_stack.k = 0;
        // The first letter is the result, and the second must equal it in lines, report and
        // ending, which shows that making a letter does not use up the form.
        if (letter == 0) *run = one;
        else if (one.lines != run->lines || one.err != run->err || one.status != run->status)
            ADD_FAILURE() << "second letter differs";
    }
    return true;
}

struct form_case {
    const char* what;
    // A string and not a pointer, because some templates hold NUL bytes and are built with an
    // explicit length.
    std::string letter;
    bool pieces = true;  // the template is read into pieces
};

void expect_same_letters(const std::vector<form_case>& cases) {
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_file file(c.letter);
        letter_run from_form;
        // A wrong answer ends the function, so the cases after it are not run; this use of
        // ASSERT_EQ also requires the function to return void.
        ASSERT_EQ(form_letter(file.path(), &from_form), c.pieces);
        // For a template that is to be refused, the refusal is the whole test: there is no letter
        // from pieces to compare.
        if (!c.pieces) continue;
        letter_run scanned = scanned_letter(file.path());
        EXPECT_EQ(from_form.lines, scanned.lines);
        EXPECT_EQ(from_form.err, scanned.err);
        EXPECT_EQ(from_form.status, scanned.status);
    }
}

// The long cases sit on both sides of the store's limit. For columns the letters and digits count
// together: 1021 + 3, 1022 + 2 and 1023 + 1 all reach 1024 and do not fit, while 1020 + 3 makes
// 1023 and does.
TEST_F(Form, ReferencesAndValues) {
    expect_same_letters({
        {"plain lines", "Dear <name>,\n\nThank you.\n"},
        {"no final line end", "abc <name>"},
        {"empty template", ""},
        {"references in capitals, unknown, default only, empty name", "<NAME> <nobody> <dflt> <>\n"},
        {"optional unknown erases the line", "Dear <nobody?>,\nNext line\n"},
        {"optional empty name", "a<?>b\nnext\n"},
        {"erase ends at a form feed", "<nobody?> x\fnext\n"},
        {"erase at the end", "ab <nobody?> x"},
        {"erase over several references and escapes", "<name> <nobody?> <addr> \\n \\c40 \\D\nnext <name>\n"},
        {"two erased lines in a row", "<nobody?>\n<nobody?>\nlast\n"},
        {"optional known", "<name?> <e?>|\n"},
        {"abandoned references", "a < b\nx<y z>\n<<name>>\n<na\\tme>\n<a\\<b>\nab<na"},
        {"values: empty, blanks, nested, optional inside", "<e>|<blank>|<nest>.<opt>\n"},
        {"value of several lines", "  To: <addr>\n"},
        {"value of several lines with text after it", "  To: <addr> rest  \nnext\n"},
        {"value of several lines after a tab", "\tTo: <addr>\n"},
        {"value of several lines inside a value", "  <wrap>\n"},
        {"two values of several lines on a line", "<addr> and <addr>.\n"},
        {"value with a form feed", "See <page> here\n"},
        {"value too long for the store", "x <long>\n"},
        {"a value that refers to itself", "<self>\n"},
        {"line too long for the store", std::string(1100, 'a') + "\n"},
        {"reference name too long for the store", "<" + std::string(1100, 'n') + ">\n"},
        {"reference name that just fills the store", "<" + std::string(1023, 'n') + ">\n"},
        {"reference name just short of the store", "<" + std::string(1022, 'n') + ">\n"},
        {"optional reference that just fills the store", "<" + std::string(1022, 'n') + "?>\n"},
        {"optional unknown reference that just fills the store", "<" + std::string(1022, 'm') + "?>\nnext\n"},
        {"optional reference too long for the store", "<" + std::string(1023, 'n') + "?>\n"},
        {"line just short of the store", std::string(1022, 'a') + "\n"},
        {"line that just fills the store", std::string(1023, 'a') + "\n"},
        // The scanner stores a column's digits after the line while it reads them.
        {"column whose three digits just do not fit", std::string(1021, 'a') + "\\c409\n"},
        {"column whose two digits just do not fit", std::string(1022, 'a') + "\\c40\n"},
        {"column whose digit does not fit", std::string(1023, 'a') + "\\c4\n"},
        {"column whose digits just fit", std::string(1020, 'a') + "\\c409\n"},
        {"column whose digits do not fit after a column",
         std::string("\\c999\0 \x10\xde" "409\0 \x10\xde\0\x03" "d>\0\0\0\x03" "d>\0\0\\c409", 33)},
    });
}

// Several cases put two rules on one line, such as a comment after an erased reference or after a
// value of several lines, where the order in which they are applied could change the result.
TEST_F(Form, LineEndsCommentsEscapesColumnsAndDates) {
    expect_same_letters({
        {"lines one by one", "a\n\nb"},
        {"form feeds end lines", "page\fnext\f\fend"},
        {"carriage returns are not read", "a\r\nb\r\n\r\n"},
        {"comment line vanishes", "   \\/ comment\nnext\n"},
        {"comment after text", "text   \\/ comment\n"},
        {"comment after a quote", "text \"  \\/ comment\n"},
        {"comment line at the end", "  \\/ c"},
        {"comment line then a form feed", "\\/ c\n\fx"},
        {"comment after an erased reference", "<nobody?> \\/ c\nnext\n"},
        {"comment after a value of several lines", "<addr> \\/ c\nnext\n"},
        {"literal and dropped backslashes", "\\\\ \\< \\q \\  x\n"},
        {"backslash before a line end", "a\\\nb\n"},
        {"named escapes", "\\t\\a\\b\\e\\r\\v|\\n\\fend\n"},
        {"escaped line end does not stop an erase", "<nobody?> a\\nb\nnext\n"},
        {"backslash at the very end", "ab\\"},
        {"columns", "ab\\c10x\na\tb\\c12x\nabcdef\\c3x\n\\c1234\n<name>\\c3|\n"},
        {"dates", "\\D\nToday: \\W rest\n"},
        {"NUL and high bytes", std::string("a\0b <na\0me>\n\x80\xff\n", 16)},
    });
}

// The false in these cases means form_build must refuse the template. The last one is a single
// character over MAX_FORM_CHARACTERS, the shortest length that is too long.
TEST_F(Form, TemplatesTheScannerReadsForEveryLetter) {
    expect_same_letters({
        {"number escapes", "\\x41\n", false},
        {"octal escape", "a\\101\n", false},
        {"prompt", "\\P Your name: \n", false},
        {"column without digits", "\\cx\n", false},
        {"column zero", "\\c000\n", false},
        {"form feed inside a comment", "x \\/ a\fb\n", false},
        {"template longer than the form takes", std::string(MAX_FORM_CHARACTERS + 1, 'x'), false},
    });
}

// Every make code that a table the piece builder reads can give is listed in FORM_CODE_RULES, as built or as
// declined on purpose: a code added to one of those tables fails here until the builder handles it or lists it.
// Each escape that is declined sends a template that uses it to the scanner.
TEST_F(Form, EveryCodeOfTheBuildersTablesIsListed) {
    std::vector<tableno> tables;
    for (const form_code_rule& r : FORM_CODE_RULES)
        if (std::find(tables.begin(), tables.end(), r.table) == tables.end()) tables.push_back(r.table);
    ASSERT_NE(std::find(tables.begin(), tables.end(), LETTER_LINE_TABLENO), tables.end());
    for (tableno t : tables) {
        for (int c = -1; c < 256; ++c) {
            const unsigned code = table_code(t, c);
            const bool listed = std::any_of(std::begin(FORM_CODE_RULES), std::end(FORM_CODE_RULES),
                                            [&](const form_code_rule& r) { return r.table == t && r.code == code; });
            EXPECT_TRUE(listed) << "table " << t << " gives make code " << code << " for character " << c
                                << ", which FORM_CODE_RULES does not list";
        }
    }
    for (const form_code_rule& r : FORM_CODE_RULES) {
        if (r.table != TOKEN_BACKSLASH_TABLENO || r.use != FORM_DECLINES) continue;
        for (int c = 1; c < 256; ++c) {
            if (table_code(TOKEN_BACKSLASH_TABLENO, c) != r.code) continue;
            temp_file file("x\\" + std::string(1, static_cast<char>(c)) + "1\n");
            getter_ptr g(getter_open_file(file.path().c_str()));
            letter_form f;
            EXPECT_FALSE(form_build(f, g.get())) << "the escape \\" << static_cast<char>(c) << " is built";
        }
    }
}

}  // namespace
