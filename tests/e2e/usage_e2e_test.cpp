// End-to-end: the usage text of a bare command line, and a check of the pseudo-terminal runner.
#include "harness.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Runs the program once with no arguments and compares its exit status and both output streams
// with a fixed text, then tries the harness's pseudo-terminal runner on two shell commands. The
// table holds the first 21 lines in order. The 22nd is not fixed in full, so the test checks its
// start, its end and its width instead.
const char* const USAGE_LINES[] = {
    "THE CORRECT USAGE IS:",
    "brimox <letter-file> <search-file> /<options> ",
    "    ............................................................",
    "    <letter-file>      = the file name of your letter template.",
    "    <search-file>      = the file of your list of addressees.",
    "    <options>          = one or more of the options below.",
    "    /Print             = sends the letters to your printer.",
    "    /Wait              = pauses between each page.",
    "    /Out=<filename>    = sends the letters to a disk file.",
    "    /ff                = form feed if required by your printer.",
    ".-----------------------------------------------------------------------.",
    "|    Note:  options must be preceded by a /.  They may be upper         |",
    "|           or lower case or abbreviated, their spacing is not          |",
    "|           strict -- for example:                                      |",
    "|                                                                       |",
    "|           BRIMOX LETTER.FIL SEARCH.FIL /P/w   /out=OUTPUT.FIL         |",
    "|                                                                       |",
    "|           This will print your LETTER.FIL to everyone in your         |",
    "|           SEARCH.FIL, waiting between each page and sending a         |",
    "|           copy of all letters to your desired OUTPUT.FIL              |",
    "|                                                                       |",
};

TEST(UsageE2E, BareCommandLineWritesUsageToStderrAndFails) {
    e2e::run_result r = e2e::run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    // Checked apart from the lines, because getline gives the same 22 lines whether or not the
    // last one ends in a newline.
    ASSERT_EQ(r.err.back(), '\n') << r.err;

    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A fatal check, since the code below indexes up to lines[21].
    ASSERT_EQ(lines.size(), 22u) << r.err;
    for (size_t i = 0; i < 21; ++i) EXPECT_EQ(lines[i], USAGE_LINES[i]) << "line " << i + 1;
    // Index 10 is the top edge of the box and 21 its bottom edge, so a last line with a longer
    // middle part must still close at column 73.
    for (size_t i = 10; i < 22; ++i) EXPECT_EQ(lines[i].size(), 73u) << "line " << i + 1;

    const std::string& last = lines[21];
    EXPECT_EQ(last.rfind("'--- Version 1.1 ", 0), 0u) << last;
    // With fewer than 5 characters the subtraction below would wrap around and substr would throw.
    ASSERT_GE(last.size(), 5u);
    EXPECT_EQ(last.substr(last.size() - 5), " ---'") << last;
}

// The pty runner itself: a key typed after a prompt reaches a program that reads one key without a line end,
// the terminal's mode is reported as restored when the program puts it back, and as changed when it does not.
TEST(PtyHarness, TypesKeysAfterPromptAndChecksTerminalMode) {
    e2e::run_request read_key;
    read_key.program = "/bin/bash";
    // The "got" line is printed by the script itself, so finding "got y" proves that the key
    // reached read and was not merely echoed by the terminal.
    read_key.args = {"-c", "printf 'key? '; read -r -n 1 x; echo; echo \"got $x\""};
    e2e::pty_result r = e2e::run_on_pty(read_key, {{"key? ", "y"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find("got y"), std::string::npos) << r.screen;
    EXPECT_TRUE(r.settings_restored);

    e2e::run_request leave_raw;
    leave_raw.program = "/bin/sh";
    // The shell exits with status 0 although the mode stays changed, so the two results are
    // checked separately.
    leave_raw.args = {"-c", "stty -icanon -echo; echo done"};
    r = e2e::run_on_pty(leave_raw, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find("done"), std::string::npos) << r.screen;
    EXPECT_FALSE(r.settings_restored);
}

}  // namespace
