// The token matcher: the thirteen special patterns, the three kinds of literal, and the trace line.
#include "scanner/next.h"

#include "scan_helpers.h"
#include "scanner/c.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using scan_helpers::str;
using testing_support::temp_file;

namespace {

// Runs token patterns against small inputs and checks what each call returns, which text it leaves
// and where reading stops. Each case is a list of calls on one getter, so later patterns start
// where earlier ones ended. The same cases run from a string and from files at two offsets, and
// must give the same results. The last test compares the trace lines instead, for file, argument
// and string getters and one of no known kind.
const std::string ABSENT = "(absent)";

// The text is compared with what str gives, so ABSENT must be the word str uses for an empty
// reference. An empty string is a different result: on "\nabc", "<token_line>" fails with "",
// while the optional form succeeds with ABSENT.
struct expectation {
    const char* pattern;
    std::string text;  // ABSENT when the reference must be empty
    int status;
};

struct next_case {
    std::string input;
    std::vector<expectation> steps;  // one call of next each
    // Shows how much the steps consumed; -1 stands for the end of the input.
    int next;                        // the character read next
};

class Next : public ::testing::Test {
protected:
    void SetUp() override { testing_support::reset_scanner_state(); }
    void TearDown() override { testing_support::reset_scanner_state(); }

    static void run(const next_case& c, getter* g, const std::string& how) {
        // The old text reveals whether a call replaced the reference, emptied it or left it alone,
        // as the empty pattern does.
        owned_text text = text_copy("stale");
        for (const expectation& e : c.steps) {
            int status = next(g, e.pattern, text);
            EXPECT_EQ(status, e.status) << '"' << e.pattern << "\" on [" << c.input << "], " << how;
            EXPECT_EQ(str(text), e.text) << '"' << e.pattern << "\" on [" << c.input << "], " << how;
            // Every call, failed ones included, must leave both shared stacks empty for the next.
            EXPECT_EQ(store.k, 0);
            EXPECT_EQ(table_stack.k, 0);
        }
        EXPECT_EQ(getter_getc(g), c.next) << "[" << c.input << "], " << how;
    }
    static void run_all(const std::vector<next_case>& cases) {
        for (const next_case& c : cases) {
            // A case with a zero byte is run from files only.
            if (c.input.find('\0') == std::string::npos) {
                getter_ptr s(getter_open_string(c.input));
                run(c, s.get(), "STRING");
            }
            // The padding is read off first, so the second run starts the same input deeper in the
            // file. The file object is declared before its getter and so outlives it.
            for (size_t offset : {size_t{0}, size_t{510}}) {
                temp_file f(std::string(offset, 'x') + c.input);
                getter_ptr g(getter_open_file(f.path().c_str()));
                for (size_t i = 0; i < offset; ++i) getter_getc(g.get());
                run(c, g.get(), "FILER at " + std::to_string(offset));
            }
        }
    }
};

TEST_F(Next, SpecialPatterns) {
    // A failed line pattern stops before the line break, so in "\n\n f.txt" the file pattern can
    // still cross both breaks and find the name. The tagfill pattern takes the break with it,
    // leaving x next. In "/print/wait" the missing sign counts as plus and the slash stays unread
    // for the next designator.
    run_all({
        {"  abc ", {{"<token_line>", "abc", 1}}, ' '},
        {"\nabc", {{"<token_line>", "", 0}}, '\n'},
        {"\nabc", {{"<token_line>?", ABSENT, 1}}, '\n'},
        {"  abc", {{"<token_line>?", "abc", 1}}, -1},
        {"\n  tok\n", {{"<token_file>", "tok", 1}}, '\n'},
        {"\n", {{"<token_file>", "", 0}}, -1},
        {" a.txt x", {{"<filename_line>", "a.txt", 1}}, ' '},
        {"\n\n f.txt", {{"<filename_line>", "", 0}, {"<filename_file>", "f.txt", 1}}, -1},
        {" \n", {{"<filename_line>?", ABSENT, 1}}, '\n'},
        {"*.txt", {{"<filename_line>?", ABSENT, 1}}, '*'},
        {"  Smith  \nx", {{"<tagfill_line>", "Smith", 1}}, 'x'},
        {"   \nx", {{"<tagfill_line>", "", 0}}, 'x'},
        {"   \nx", {{"<tagfill_line>?", ABSENT, 1}}, 'x'},
        {std::string("ab\0", 3), {{"<tagfill_line>?", "ab", 0}}, 128},  // a stopped value stays a failure
        {"= Smith\n", {{"<=b>", "Smith", 1}}, -1},
        {"\n  =  Smith Jr  \nx", {{"<=b>", "Smith Jr", 1}}, 'x'},
        {"=\nx", {{"<=b>", ABSENT, 1}}, 'x'},
        {"==\n", {{"<=b>", "=", 0}}, -1},
        {"= =x\n", {{"<=b>", "=x", 0}}, -1},
        {"x = y", {{"<=b>", "x", 0}}, ' '},
        {"   \n", {{";", "\n", 1}}, -1},
        {"   ", {{";", "", 1}}, -1},
        {"  x\n", {{";", "", 0}}, 'x'},
        {" \n\t\n ", {{"EOF", "", 1}}, -1},
        {" \n x", {{"EOF", "", 0}}, 'x'},
        {"/print+", {{"<designator>", "print", 1}, {"<flags>", "+", 1}}, -1},
        {"/print -", {{"<designator>", "print", 1}, {"<flags>", "-", 1}}, -1},
        {"/print/wait", {{"<designator>", "print", 1}, {"<flags>", "+", 1}, {"<designator>", "wait", 1}}, -1},
        {" / out=x", {{"<designator>", "out", 1}}, '='},
        {"print", {{"<designator>", "print", 0}}, -1},
        {"/\nx", {{"<designator>", "", 0}}, '\n'},
    });
}

TEST_F(Next, Literals) {
    // A plain literal skips blanks and line breaks and ignores case; on a mismatch it returns what
    // it read, such as ".def". With ">" the input is searched and the match left unread, so the
    // slash is still next. With "!" nothing is skipped, so " =" fails at the blank.
    run_all({
        {"\n  .DEFINE. x", {{".define.", ".DEFINE.", 1}}, ' '},
        {".def\n", {{".define.", ".def", 0}}, '\n'},
        {"eof", {{"EOF", "", 0}, {"eof", "eof", 1}}, -1},
        {" EOF", {{"eof", "EOF", 1}}, -1},  // a literal, not the special pattern, and without regard to case
        {"  ,x", {{",", ",", 1}}, 'x'},
        {"abc/def", {{">/", "/", 1}}, '/'},
        {"/", {{">/", "/", 1}}, '/'},
        {"abc", {{">/", "", 0}}, -1},
        {"=x", {{"!=", "=", 1}}, 'x'},
        {" =", {{"!=", "", 0}}, ' '},
        {".pick. x", {{"!.pick.", ".pick.", 1}}, ' '},
        {"abc", {{"", "stale", 1}}, 'a'},  // the empty pattern reads nothing and leaves the text alone
        {"abc", {{">", "", 0}}, -1},       // an empty search literal finds nothing
    });
}

TEST_F(Next, TraceLinesWhileTheDiagnosticFileIsOpen) {
    scan_helpers::stream_capture diag;
    // The global points at a local object, so it must be set back to null before this test ends.
    diag_stream = diag.stream();

    temp_file f("\n  .define. x\n", "list.dat");
    getter_ptr file(getter_open_file(f.path().c_str()));
    owned_text text;
    next(file.get(), ".define.", text);
    next(file.get(), "<token_line>?", text);
    next(file.get(), ";", text);
    next(file.get(), "<token_line>?", text);
    next(file.get(), ">/", text);

    // Both lists end with a null pointer, and the casts are needed because the words are not
    // const.
    char* environment[] = {nullptr};
    char* words[] = {const_cast<char*>("prog"), const_cast<char*>("/x"), nullptr};
    const char* names[] = {"BRIMOX_TEST_NONE", nullptr};
    getter_ptr args(getter_open_args(environment, words, names));
    next(args.get(), "<designator>", text);
    next(args.get(), "!=", text);

    getter_ptr string(getter_open_string("abc"));
    next(string.get(), "<token_line>", text);

    getter other{};
    other.kind = 7;
    other.lineno = 1;
    next(&other, "", text);

    diag_stream = nullptr;
    next(string.get(), "EOF", text);  // no trace once the file is closed

    const std::string name = f.path();
    // The column is the number of characters read on the line: two blanks and the eight of
    // ".define." give 10, and " x" brings it to 12. The leading ">" or "!" is left out of the
    // printed pattern, an empty reference prints as (null), and a line break in the text comes out
    // as \r\n.
    EXPECT_EQ(diag.contents(),
              name + " line 2 char 10: \".define.\"= .define. TRUE\r\n" +
              name + " line 2 char 12: \"<token_line>?\"= x TRUE\r\n" +
              name + " line 3 char 65535: \";\"= \r\n TRUE\r\n" +
              name + " line 3 char 65535: \"<token_line>?\"= (null) TRUE\r\n" +
              name + " line 3 char 65535: \"/\"=  FALSE\r\n"
              "ARGER line 1 char 4: \"<designator>\"= x TRUE\r\n"
              "ARGER line 1 char 4: \"=\"=  FALSE\r\n"
              "STRING line 1 char 3: \"<token_line>\"= abc TRUE\r\n"
              "CASEOF?? line 1 char 0: \"\"= abc TRUE\r\n");
}

}  // namespace
