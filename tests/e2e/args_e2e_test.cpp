// End-to-end: option words, the two environment texts and their holes, seen in the first-page prompt line.
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both a marker and an expected text: shown_options cuts at it, and most tests compare it as part
// of the whole standard error, so a change of one dash or blank in the prompt must be made here
// too.
const char* const PROMPT_TAIL =
    "\n------------------------------------------------\n"
    "Press ENTER    -- When ready to print first page\n"
    "      Q        -- To quit merge\n-> ";

// The literal is split so that two question marks and a dash never stand together: a compiler that
// still translates trigraphs would read them as a tilde.
const std::string DECIPHER = "?" "?- I couldn't decipher: ";

// A letter, an empty search file and a one-person address list in the scratch directory.
e2e::run_request merge_request(std::vector<std::string> args, std::vector<std::string> env = {},
                         std::string input = "q\n") {
    // With the default input the run is quit at the first-page prompt, so no letter is written; a
    // test that wants the merge passes an empty line instead.
    e2e::run_request request;
    request.args = std::move(args);
    request.env = std::move(env);
    request.input = std::move(input);
    request.files = {
        {"LETTER.FIL", "Dear <Name>,\n"},
        {"SEARCH.FIL", ""},
        {"datafile", "IDCode= 1\nName= Ann\n==\n"},
    };
    return request;
}

// The options text shown in the first-page prompt, or "(no prompt)".
std::string shown_options(const std::string& err) {
    // The usage text also has a line that starts with brimox, so finding this marker is not
    // enough: the prompt's tail must follow it as well.
    size_t at = err.find("\nbrimox ");
    if (at == std::string::npos) return "(no prompt)";
    // Skips the marker itself: a newline, the six letters of brimox and a blank make 8.
    at += 8;
    size_t end = err.find(PROMPT_TAIL, at);
    if (end == std::string::npos) return "(no prompt)";
    // The blank after the last option is kept, which is why each expected text in the table ends
    // with one.
    return err.substr(at, end - at);
}

// Compares only the first two lines and the last six characters, so the wording between them can
// change without failing a test.
bool is_usage(const std::string& text) {
    return text.rfind("THE CORRECT USAGE IS:\nbrimox <letter-file> <search-file> /<options> \n", 0) == 0 &&
           text.size() > 5 && text.substr(text.size() - 6) == " ---'\n";
}

// The words and variables of one run, and the options text that the prompt must show for them.
struct options_case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string shown;
};

TEST(ArgsE2E, TheFirstPagePromptRestatesTheOptionsGiven) {
    // The prompt's order is its own, not that of the words. A later word replaces an earlier one
    // (/p then /p- shows /print-), but /to= values add up: /to=a and /to=b,c show a, b, c.
    // Command-line words win over the defaults, /f is read as /ff while /fo is /force, a tilde can
    // stand for the equals sign, and /echo drops what was read before it, leaving just /print+.
    const options_case cases[] = {
        {{"LETTER.FIL", "SEARCH.FIL", "/P/w", "/out=OUTPUT.FIL"}, {},
         "/letter= LETTER.FIL /pick= SEARCH.FIL /out= OUTPUT.FIL /print+ /wait+ "},
        {{"LETTER.FIL", "SEARCH.FIL", "/P/w   /out=OUTPUT.FIL"}, {},
         "/letter= LETTER.FIL /pick= SEARCH.FIL /out= OUTPUT.FIL /print+ /wait+ "},
        {{"/f", "/fo", "/w", "/s", "/ta=Key", "/da=people", "/pi=SEARCH.FIL", "/l=LETTER.FIL", "/t=x"}, {},
         "/letter= LETTER.FIL /pick= SEARCH.FIL /data= people /tagname= Key /ff+ /wait+ /force+ /sort+ /to= x "},
        {{"/Print", "/FF-", "/TAGNAME=k", "/LETTERFILE=LETTER.FIL", "/To=a,b"}, {},
         "/letter= LETTER.FIL /tagname= k /ff- /print+ /to= a, b "},
        {{"LETTER.FIL", "/print"}, {}, "/letter= LETTER.FIL /print+ "},
        {{"/l=a", "/l=LETTER.FIL", "/p", "/p-"}, {}, "/letter= LETTER.FIL /print- "},
        {{"LETTER.FIL", "/out=X", "/out-"}, {}, "/letter= LETTER.FIL /out= -NONE- "},
        {{"LETTER.FIL", "SEARCH.FIL", "/pick-"}, {}, "/letter= LETTER.FIL /pick= -NONE- "},
        {{"/to=a,b,c"}, {}, "/to= a, b, c "},
        {{"/to=a", "/to=b,c"}, {}, "/to= a, b, c "},
        {{"LETTER.FIL", "/to~1", "/l~LETTER.FIL"}, {}, "/letter= LETTER.FIL /to= 1 "},
        {{"LETTER.FIL", "/usage-"}, {}, "/letter= LETTER.FIL /usage- "},
        {{"LETTER.FIL", "/to=1", "/echo", "/p"}, {}, "/print+ "},
        {{"LETTER.FIL", "/p-"}, {"tolvanik.def=/p /to=1"}, "/letter= LETTER.FIL /print- /to= 1 "},
        {{"/w-"}, {"TOLVANIK.DEF = /w /l=LETTER.FIL", "tolvanik.arg=/ff"}, "/letter= LETTER.FIL /ff+ /wait- "},
        {{}, {"tolvanik.arg=LETTER.FIL /to=1"}, "/letter= LETTER.FIL /to= 1 "},
        {{}, {"tolvanik.def=/to=1"}, "/to= 1 "},
        {{"/p"}, {"tolvanik.arg=/l=old", "tolvanik.arg= /l=LETTER.FIL"}, "/letter= LETTER.FIL /print+ "},
        {{"LETTER.FIL", "/to=2"}, {"tolvanik.def=/l=%Letter file%"}, "/letter= LETTER.FIL /to= 2 "},
    };
    for (const options_case& c : cases) {
        std::string shown = ::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env);
        e2e::run_result r = e2e::run(merge_request(c.args, c.env));
        EXPECT_EQ(r.status, 0) << shown << "\n" << r.err;
        EXPECT_EQ(shown_options(r.err), c.shown) << shown << "\n" << r.err;
        // The whole of standard error is compared, so a stray message before or after the prompt
        // fails here even when the options text is right.
        EXPECT_EQ(r.err, "\nbrimox " + c.shown + PROMPT_TAIL + "\n") << shown;
        EXPECT_EQ(r.out, "") << shown;
        // Matters for the case that gives /out=X and then /out-: the withdrawn name must not leave
        // a file behind.
        EXPECT_FALSE(r.has("X")) << shown;
    }
}

TEST(ArgsE2E, AWordAnsweringAHoleIsNotReadAgainAndTheMergeRuns) {
    // The input is a single empty line, which answers the first-page prompt; had the hole been
    // asked too, it would have taken that line.
    e2e::run_result r = e2e::run(merge_request({"LETTER.FIL"}, {"tolvanik.def=/l=%Letter file% /to=1"}, "\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, e2e::dos("Dear Ann,\n"));
    EXPECT_EQ(r.err, "\nbrimox /letter= LETTER.FIL /to= 1 " + std::string(PROMPT_TAIL) +
                         "\n.\n--------< letter= 1 >----------\n\nMerge complete\n");
}

TEST(ArgsE2E, AHoleWithoutAWordIsAskedAndTheTypedLineFillsIt) {
    // Two lines are needed: the first fills the hole, the empty second starts the merge.
    e2e::run_result r = e2e::run(merge_request({}, {"tolvanik.def=/l=%Letter file% /to=1"}, "LETTER.FIL\n\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, e2e::dos("Dear Ann,\n"));
    EXPECT_EQ(r.err.rfind("Letter file -> \nbrimox /letter= LETTER.FIL /to= 1 " + std::string(PROMPT_TAIL), 0), 0u)
        << r.err;

    // Here the hole is in a command-line word, so /to=1 after it does not fill it but is read as
    // an option, and the question goes to the input. The tilde in the hole's name is shown as an
    // equals sign.
    r = e2e::run(merge_request({"/l=%Which~letter%", "/to=1"}, {}, "LETTER.FIL\nq\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Which=letter -> \nbrimox /letter= LETTER.FIL /to= 1 " + std::string(PROMPT_TAIL) + "\n");

    // A "?" word already read is left where it is: the words after it are read once each, and nothing else.
    r = e2e::run(merge_request({"?", "/l=%x%", "/to=1"}, {"tolvanik.def=/w"}, "LETTER.FIL\nq\n"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "User-defined defaults: /w\nx -> \nbrimox /letter= LETTER.FIL /wait+ /to= 1 " +
                         std::string(PROMPT_TAIL) + "\n");
}

TEST(ArgsE2E, AHoleIsAskedOnTheTerminal) {
    e2e::run_request request = merge_request({}, {"tolvanik.def=/l=%Letter file% /to=1"});
    // The q is sent without a newline, unlike in the piped runs, so the key alone must end the
    // run.
    e2e::pty_result r = e2e::run_on_pty(request, {{"Letter file -> ", "LETTER.FIL\n"}, {"\n-> ", "q"}});
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_NE(r.screen.find("brimox /letter= LETTER.FIL /to= 1 "), std::string::npos) << r.screen;
    EXPECT_TRUE(r.settings_restored);
}

TEST(ArgsE2E, QuestionWordsShowTheDefaultTexts) {
    e2e::run_result r =
        e2e::run(merge_request({"?", "LETTER.FIL"}, {"tolvanik.def=/to=1", "tolvanik.arg=/w"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Showing the texts does not use them up: /w and /to=1 still take effect in the prompt below.
    EXPECT_EQ(r.err, "User-defined defaults: /to=1\n/create'd arguments: /w\n\nbrimox /letter= LETTER.FIL /wait+ /to= 1 " +
                         std::string(PROMPT_TAIL) + "\n");

    // Before a hole of a default text: the wild line on standard output, and the next word fills the hole.
    r = e2e::run(merge_request({"?", "LETTER.FIL", "/to=1"}, {"tolvanik.def=/l=%Letter file%"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, e2e::dos("\"wild\"= wild\n"));
    EXPECT_EQ(r.err, "User-defined defaults: /l=%Letter file%\n\nbrimox /letter= LETTER.FIL /to= 1 " +
                         std::string(PROMPT_TAIL) + "\n");
}

TEST(ArgsE2E, TheUsageTextEndsTheRunWithStatusOne) {
    const std::vector<std::string> usage_runs[] = {{}, {"LETTER.FIL", "/usage"}, {"LETTER.FIL", "/u+", "/to=1"}};
    for (const std::vector<std::string>& args : usage_runs) {
        e2e::run_result r = e2e::run(merge_request(args));
        EXPECT_EQ(r.status, 1) << ::testing::PrintToString(args);
        EXPECT_TRUE(is_usage(r.err)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Defaults alone do not make a command line.
    e2e::run_result r = e2e::run(merge_request({}, {"tolvanik.def=/p /l=LETTER.FIL"}));
    // These defaults name a letter but give no /to= value; in the table above, defaults of /to=1
    // alone do reach the prompt.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(is_usage(r.err)) << r.err;
}

// The last member is what standard output must hold: the text from the unreadable word to the end.
struct unreadable_case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string rest;
};

TEST(ArgsE2E, AnUnreadableWordIsReportedWithTheRestOfTheText) {
    // The last case shows the order in which the texts are joined: user defaults, then
    // tolvanik.arg, then the command line, so /bad is followed by /w and LETTER.FIL.
    const unreadable_case cases[] = {
        {{"LETTER.FIL", "/letterfile-"}, {}, " /letterfile-"},
        {{"LETTER.FIL", "/printer", "/w"}, {}, " /printer /w"},
        {{"/out+", "LETTER.FIL"}, {}, "   /out+ LETTER.FIL"},
        {{"LETTER.FIL", "SEARCH.FIL", "third", "/p"}, {}, " third /p"},
        {{"LETTER.FIL"}, {"tolvanik.def=/bad", "tolvanik.arg=/w"}, " /bad /w LETTER.FIL"},
    };
    for (const unreadable_case& c : cases) {
        std::string shown = ::testing::PrintToString(c.args);
        e2e::run_result r = e2e::run(merge_request(c.args, c.env));
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.out, c.rest) << shown;
        // Must stop the test on failure, since the cut below throws if the text is shorter than
        // this heading.
        ASSERT_EQ(r.err.rfind(DECIPHER + "\n", 0), 0u) << shown << "\n" << r.err;
        // Unless a launcher started the run, a line that points at the Linux form follows the usage text.
        std::string rest = r.err.substr(DECIPHER.size() + 1);
        const std::string hint = "brimox: for Linux file names and options, see brimox --help\n";
        // Looks at the last variable only, so a new case with tolvanik.arg must put it at the end
        // of its list.
        const bool launched = !c.env.empty() && c.env.back().rfind("tolvanik.arg=", 0) == 0;
        if (!launched) {
            // Asserted before the resize, whose subtraction would wrap around on a text shorter
            // than the hint.
            ASSERT_TRUE(rest.ends_with(hint)) << shown << "\n" << r.err;
            rest.resize(rest.size() - hint.size());
        }
        // A launched run keeps its text uncut, so a hint written there by mistake fails the check
        // of the ending.
        EXPECT_TRUE(is_usage(rest)) << shown << "\n" << r.err;
    }
}

TEST(ArgsE2E, CreateInsideTheUserDefaultsIsRefused) {
    e2e::run_result r = e2e::run(merge_request({"LETTER.FIL"}, {"tolvanik.def=/create=mine.exe"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string head = "FATAL ERROR: Sorry -- /create not allowed here \n\nat line ";
    // Only the head and the tail are compared, leaving the line number between them free to
    // change.
    EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
    const std::string tail = " in file create\n";
    // Keeps the subtraction in the next check from wrapping around when the report is too short.
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    EXPECT_FALSE(r.has("mine.exe"));
}

}  // namespace
