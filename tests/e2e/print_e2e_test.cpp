// End-to-end: letter printing through the built program: form feeds, page pauses, the spooler and the terminal.
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace {

using e2e::banner;
using e2e::dos;
using e2e::MERGE_COMPLETE;
using e2e::PAUSE;
using e2e::REPRINTING;
using e2e::started;

const char EOF_MARK = '\x1a';

const char* const TWO_PEOPLE = "IDCode = a1\nname = Ann\n==\nIDCode = b2\nname = Bob\n==\n";

// One page per letter.
const char* const SHORT_LETTER = "Dear <name>,\nline two\n";
const std::string ANN = "Dear Ann,\nline two\n";
const std::string BOB = "Dear Bob,\nline two\n";

// Two pages per letter; the second has two lines.
const char* const PAGED_LETTER = "one <name>\ntwo\fthree\nfour\n";
const std::string ANN_PAGE_1 = "one Ann\ntwo\f";
const std::string PAGE_2 = "three\nfour\n";

e2e::run_request merge(std::vector<std::string> args, const char* letter, std::string input) {
    return e2e::merge_request(std::move(args), std::move(input), {{"letter", letter}, {"datafile", TWO_PEOPLE}});
}

// ---- form feeds ---------------------------------------------------------------------------------------

// One form feed after every letter, on the screen and in the copy; the template's own form feeds pass through
// and, without /wait, nothing pauses.
TEST(PrintE2E, FormFeedFollowsEveryLetterOnScreenAndInCopy) {
    e2e::run_result r = e2e::run(merge({"letter", "/to=a1,b2", "/ff", "/out=copy"}, PAGED_LETTER, "\n"));
    const std::string letters = ANN_PAGE_1 + PAGE_2 + "\f" + "one Bob\ntwo\f" + PAGE_2 + "\f";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, started("/letter= letter /out= copy /ff+ /to= a1, b2 ") + "." + banner("a1") + "." +
                         banner("b2") + MERGE_COMPLETE);
    EXPECT_EQ(r.out, dos(letters));
    EXPECT_EQ(r.file("copy"), dos(letters) + EOF_MARK);
}

// A last line without a line end is printed as it is and ends the letter; the form feed follows it directly.
TEST(PrintE2E, LastLineWithoutLineEndEndsTheLetter) {
    e2e::run_result r = e2e::run(merge({"letter", "/to=a1,b2", "/ff", "/out=copy"}, "Dear <name>,\nbye", "\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dos("Dear Ann,\nbye\fDear Bob,\nbye\f"));
    EXPECT_EQ(r.file("copy"), dos("Dear Ann,\nbye\fDear Bob,\nbye\f") + EOF_MARK);
}

// Line feeds inside a line (an escape in the template, a value of several lines) go out as line ends too, on
// the screen and in the copy.
TEST(PrintE2E, LineFeedsInsideALineGoOutAsLineEnds) {
    const char* const people = "IDCode = a1\nname = Ann\naddr = 1 Mill St\\\n  Town\n==\n";
    e2e::run_result r = e2e::run(e2e::merge_request(
        {"letter", "/to=a1", "/out=copy"}, "\n",
        {{"letter", "One\\ntwo <name>\nplain\nTo: <addr>.\nlast"}, {"datafile", people}}));
    const std::string letter = "One\ntwo Ann\nplain\nTo: 1 Mill St\n    Town.\nlast";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dos(letter));
    EXPECT_EQ(r.file("copy"), dos(letter) + EOF_MARK);
}

// ---- pauses -------------------------------------------------------------------------------------------

// Reprinting twice shows the page three times; the copy holds it once. Any case of the keys works.
TEST(PrintE2E, ReprintTwiceShowsThePageThreeTimesAndCopiesItOnce) {
    e2e::run_result r = e2e::run(merge({"letter", "/to=a1,b2", "/wait", "/out=copy"}, SHORT_LETTER, "\nRr\ng"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, started("/letter= letter /out= copy /wait+ /to= a1, b2 ") + "." + banner("a1") + PAUSE +
                         REPRINTING + PAUSE + REPRINTING + PAUSE + "\n" + "." + banner("b2") + PAUSE + "\n" +
                         MERGE_COMPLETE);
    EXPECT_EQ(r.out, dos(ANN + ANN + ANN + BOB));
    EXPECT_EQ(r.file("copy"), dos(ANN + BOB) + EOF_MARK);
}

// A pause after every form feed and at the end; a reprinted page of several lines reaches the copy once.
TEST(PrintE2E, FormFeedsInTheTemplatePauseAtEveryPage) {
    e2e::run_result r = e2e::run(merge({"letter", "/to=a1", "/wait", "/out=copy"}, PAGED_LETTER, "\n\nR\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, started("/letter= letter /out= copy /wait+ /to= a1 ") + "." + banner("a1") + PAUSE + "\n" +
                         PAUSE + REPRINTING + PAUSE + "\n" + "." + MERGE_COMPLETE);
    EXPECT_EQ(r.out, dos(ANN_PAGE_1 + PAGE_2 + PAGE_2));
    EXPECT_EQ(r.file("copy"), dos(ANN_PAGE_1 + PAGE_2) + EOF_MARK);
}

// Pages longer than the reader's 512-byte blocks: reprinting goes back across block boundaries.
TEST(PrintE2E, ReprintReturnsAcrossFileBlocks) {
    std::string page1, page2;
    for (int i = 0; i < 20; ++i) page1 += "first page, line " + std::to_string(i) + " .........................\n";
    for (int i = 0; i < 20; ++i) page2 += "second page, line " + std::to_string(i) + " ........................\n";
    page1.back() = '\f';
    ASSERT_GT(page1.size(), 512u);
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/to=a1", "/wait", "/out=copy"}, "\nR\nR\n",
                                                 {{"letter", page1 + page2}, {"datafile", TWO_PEOPLE}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dos(page1 + page1 + page2 + page2));
    EXPECT_EQ(r.file("copy"), dos(page1 + page2) + EOF_MARK);
}

// "Q" and the end of input at a pause end the program at once, "Q" with status 0 and the end of input with its
// report and status 1: no end report, no end mark, but what was printed is out.
TEST(PrintE2E, QuitOrEndOfInputAtAPauseEndsTheProgram) {
    for (const char* input : {"\nQ", "\nq", "\n"}) {
        e2e::run_result r = e2e::run(merge({"letter", "/to=a1,zz", "/wait", "/out=copy"}, PAGED_LETTER, input));
        const bool ended = input[1] == '\0';
        EXPECT_EQ(r.status, ended ? 1 : 0);
        EXPECT_EQ(r.err, started("/letter= letter /out= copy /wait+ /to= a1, zz ") + "." + banner("a1") + PAUSE +
                             "\n" + (ended ? "Sorry, standard input ended at the prompt\n" : ""));
        EXPECT_EQ(r.out, dos(ANN_PAGE_1));
        EXPECT_EQ(r.file("copy"), dos(ANN_PAGE_1));
    }
}

TEST(PrintE2E, InvalidKeyAtAPauseAsksAgain) {
    e2e::run_result r = e2e::run(merge({"letter", "/to=a1", "/wait"}, SHORT_LETTER, "\nx\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, started("/letter= letter /wait+ /to= a1 ") + "." + banner("a1") + PAUSE +
                         "? ----Please respond <enter>, R, r, Q, or q----\n" + PAUSE + "\n" + "." + MERGE_COMPLETE);
    EXPECT_EQ(r.out, dos(ANN));
}

// Both streams on one pipe: the letter and its form feed are out before the pause asks about the page.
TEST(PrintE2E, PauseComesAfterTheLetterAndItsFormFeed) {
    e2e::run_result r = e2e::run(e2e::shell_request("exec \"$0\" letter /to=a1 /ff /wait 2>&1", "\n\n",
                                                 {{"letter", SHORT_LETTER}, {"datafile", TWO_PEOPLE}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, started("/letter= letter /ff+ /wait+ /to= a1 ") + "." + banner("a1") + dos(ANN) + "\f" +
                         PAUSE + "\n" + "." + MERGE_COMPLETE);
}

// ---- the print spooler ------------------------------------------------------------------------------------

// A scratch directory with a stand-in lpr in its bin/, first on the PATH of the run.
struct spooler_run {
    e2e::scratch_dir dir;

    explicit spooler_run(const std::string& lpr_script) {
        dir.write("bin/lpr", "#!/bin/sh\n" + lpr_script, 0755);
        dir.write("letter", PAGED_LETTER);
        dir.write("datafile", TWO_PEOPLE);
    }
    e2e::run_result run(std::vector<std::string> args, std::string input = "\n") {
        const char* path = std::getenv("PATH");
        e2e::run_request request = e2e::merge_request(std::move(args), std::move(input));
        request.dir = dir.path();
        const std::string search = dir.path() + "/bin:" + (path ? path : "/usr/bin:/bin");
        return e2e::run(e2e::with_only_env(request, {"PATH=" + search}));
    }
};

// The letters reach the spooler as DOS text and nowhere else; the end report still goes to standard output.
TEST(PrintE2E, PrintSendsTheLettersToTheSpooler) {
    spooler_run s("exec cat > printed\n");
    e2e::run_result r = s.run({"letter", "/to=a1,zz,b2", "/print", "/out=copy"});
    const std::string letters = ANN_PAGE_1 + PAGE_2 + "one Bob\ntwo\f" + PAGE_2;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, started("/letter= letter /out= copy /print+ /to= a1, zz, b2 ") + "." + banner("a1") + "." +
                         banner("b2") + e2e::not_found_err("zz") + MERGE_COMPLETE);
    EXPECT_EQ(r.file("printed"), dos(letters));
    EXPECT_EQ(r.out, dos(e2e::not_found_out("IDCode", "zz")));
    EXPECT_EQ(r.file("copy"), dos(letters) + EOF_MARK);
}

// "Q" at a pause hands the printed page to the spooler in full and waits for it.
TEST(PrintE2E, QuitAtAPauseStillCompletesThePrintJob) {
    // The stand-in lets go of the program's output streams, so that only the program's own wait covers it.
    spooler_run s("exec >/dev/null 2>&1\nsleep 0.2\nexec cat > printed\n");
    e2e::run_result r = s.run({"letter", "/to=a1", "/print", "/wait"}, "\nQ");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file("printed"), dos(ANN_PAGE_1));
    EXPECT_EQ(r.out, "");
}

// A spooler that fails, that stops reading, or that cannot be found is a clear report with status 1, never a
// silent loss or a death by SIGPIPE.
TEST(PrintE2E, FailingOrMissingSpoolerIsReportedWithStatus1) {
    {
        spooler_run s("cat > printed\nexit 3\n");
        e2e::run_result r = s.run({"letter", "/to=a1", "/print"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(e2e::ends_with_fatal(r.err, "The print spooler lpr failed", "tools"));
        EXPECT_EQ(r.err.find(MERGE_COMPLETE), std::string::npos);
        EXPECT_EQ(r.file("printed"), dos(ANN_PAGE_1 + PAGE_2));
    }
    {
        spooler_run s("cat > printed\nexit 3\n");
        e2e::run_result r = s.run({"letter", "/to=a1", "/print", "/wait"}, "\nQ");
        EXPECT_EQ(r.status, 1) << "quit at a pause";
        EXPECT_TRUE(e2e::ends_with_fatal(r.err, "The print spooler lpr failed", "tools"));
    }
    {
        spooler_run s("exit 0\n");
        std::string big;
        for (int i = 0; i < 5000; ++i) big += "a long letter, line " + std::to_string(i) + "\n";
        s.dir.write("letter", big);
        e2e::run_result r = s.run({"letter", "/to=a1", "/print"});
        EXPECT_EQ(r.status, 1) << "a spooler that reads nothing";
        EXPECT_TRUE(e2e::ends_with_fatal(r.err, "The print spooler lpr failed", "tools"));
    }
    {
        e2e::scratch_dir dir;
        dir.write("letter", SHORT_LETTER);
        dir.write("datafile", TWO_PEOPLE);
        ::mkdir((dir.path() + "/bin").c_str(), 0755);
        e2e::run_request request = e2e::merge_request({"letter", "/to=a1", "/print"}, "\n");
        request.dir = dir.path();
        e2e::run_result r = e2e::run(e2e::with_only_env(request, {"PATH=" + dir.path() + "/bin"}));
        EXPECT_EQ(r.status, 1) << "no lpr on PATH";
        EXPECT_TRUE(e2e::ends_with_fatal(r.err, "Can't start the print spooler lpr: No such file or directory",
                                         "tools"));
    }
}

// ---- a real terminal ------------------------------------------------------------------------------------

// On a terminal every "\n" of standard error shows as "\r\n".
std::string screen(const std::string& err_text) { return dos(err_text); }

// Single keys without a line end answer the first-page prompt and a pause; each is echoed, and the terminal is
// as it was afterwards.
TEST(PrintE2E, TerminalTakesSingleKeysWithEchoAndIsRestored) {
    e2e::pty_result r = e2e::run_on_pty(merge({"letter", "/to=a1", "/wait"}, SHORT_LETTER, ""),
                                        {{"-> ", "x"}, {"-> ", "g"}, {"-> ", "r"}, {"-> ", "\r"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.settings_restored);
    const std::string prompt = e2e::first_prompt("/letter= letter /wait+ /to= a1 ");
    const std::string expected_start = screen(prompt + "x? ----Please respond <enter>, Q, or q----\a\n" + prompt +
                                              "g\n" + "." + banner("a1"));
    EXPECT_EQ(r.screen.substr(0, expected_start.size()), expected_start) << r.screen;
    // The page is on the screen before the pause, the echoed "r" follows the pause, and the Enter key ends it.
    const std::string page = "Dear Ann,\r\r\nline two\r\r\n";
    EXPECT_NE(r.screen.find(page + screen(PAUSE + "r" + REPRINTING)), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find(page + screen(PAUSE + "\n\n" + "." + MERGE_COMPLETE)), std::string::npos) << r.screen;
}

TEST(PrintE2E, TerminalIsRestoredAfterQuitAndInterrupt) {
    {
        e2e::pty_result r = e2e::run_on_pty(merge({"letter", "/to=a1"}, SHORT_LETTER, ""), {{"-> ", "q"}});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.settings_restored);
        EXPECT_EQ(r.screen, screen(e2e::first_prompt("/letter= letter /to= a1 ") + "q\n"));
    }
    {
        e2e::pty_result r =
            e2e::run_on_pty(merge({"letter", "/to=a1", "/wait"}, SHORT_LETTER, ""), {{"-> ", "g"}, {"-> ", "Q"}});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.settings_restored);
        const std::string end = screen(PAUSE + "Q\n");
        ASSERT_GE(r.screen.size(), end.size());
        EXPECT_EQ(r.screen.substr(r.screen.size() - end.size()), end) << r.screen;
    }
    {
        // Ctrl-C while a key is awaited: the program dies of the interrupt, but not before the terminal is back.
        e2e::pty_result r =
            e2e::run_on_pty(merge({"letter", "/to=a1", "/wait"}, SHORT_LETTER, ""), {{"-> ", "g"}, {"-> ", "\x03"}});
        EXPECT_EQ(r.status, 128 + SIGINT);
        EXPECT_TRUE(r.settings_restored);
    }
}

}  // namespace
