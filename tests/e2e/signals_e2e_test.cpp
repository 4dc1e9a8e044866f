// End-to-end: signals and resource limits: the terminal at a key prompt, a killed run's output, Ctrl-Z and fg,
// the file size limit, and the descriptors a started program sees.
#include "merge_texts.h"

#include <gtest/gtest.h>

#include "platform/textout.h"

#include <algorithm>
#include <csignal>
#include <string>

namespace {

using e2e::banner;
using e2e::dos;
using e2e::PAUSE;
using e2e::started;

const char* const TWO_PEOPLE = "IDCode = a1\nname = Ann\n==\nIDCode = b2\nname = Bob\n==\n";
const char* const SHORT_LETTER = "Dear <name>,\nline two\n";

e2e::run_request merge(std::vector<std::string> args, std::string input = "") {
    return e2e::merge_request(std::move(args), std::move(input),
                              {{"letter", SHORT_LETTER}, {"datafile", TWO_PEOPLE}});
}

// An address list of n persons "p00000" .. and the letter for each of them.
std::string many_people(int n) {
    std::string list;
    char id[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(id, sizeof id, "p%05d", i);
        list += std::string("IDCode = ") + id + "\nname = " + id + "\n==\n";
    }
    return list;
}
const char* const LONG_LETTER =
    "Dear <name>,\n"
    "this letter is long enough that a few thousand of them fill the buffers between the program and its\n"
    "readers many times over.\n";

// The last number n in the text that follows the marker ("...p<n>") and ends before the text does: output cut by
// a signal may end inside a number, whose digits so far would be a smaller one.
long last_number_after(const std::string& text, const std::string& marker) {
    for (size_t at = text.rfind(marker); at != std::string::npos; at = text.rfind(marker, at - 1)) {
        char* end;
        const long n = std::strtol(text.c_str() + at + marker.size(), &end, 10);
        if (end != text.c_str() + text.size()) return n;
        if (at == 0) break;
    }
    return -1;
}

// ---- the terminal at a key prompt ---------------------------------------------------------------------------

// Whatever signal ends the program while it waits for a key, the terminal is back in its own mode first.
TEST(SignalsE2E, EveryEndingSignalAtAKeyPromptRestoresTheTerminal) {
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGHUP, SIGVTALRM, SIGPROF, SIGRTMIN}) {
        e2e::pty_result r = e2e::run_on_pty(merge({"letter", "/to=a1", "/wait"}),
                                            {{"-> ", "g"}, {"-> ", "", sig}});
        EXPECT_EQ(r.status, 128 + sig) << "signal " << sig << "\n" << r.screen;
        EXPECT_TRUE(r.settings_restored) << "signal " << sig;
    }
    // At the first-page prompt too.
    e2e::pty_result r = e2e::run_on_pty(merge({"letter", "/to=a1"}), {{"-> ", "", SIGUSR1}});
    EXPECT_EQ(r.status, 128 + SIGUSR1);
    EXPECT_TRUE(r.settings_restored);
}

// Ctrl-Z at a pause stops the program with the terminal in its own mode; fg continues it, and the pause takes a
// single key again. A shell with job control, as an interactive one has, runs the program.
TEST(SignalsE2E, CtrlZAtAPauseGivesTheTerminalBackAndFgTakesSingleKeysAgain) {
    e2e::run_request request = merge({"-c",
                                      "set -m\n"
                                      "\"$0\" letter /to=a1 /wait\n"
                                      "echo \"stopped $?\"\n"
                                      "stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon | sed 's/^/mode /'\n"
                                      "fg >/dev/null\n"
                                      "echo \"ended $?\"\n",
                                      e2e::binary()});
    request.program = "/bin/sh";
    e2e::pty_result r = e2e::run_on_pty(request, {{"-> ", "g"}, {"-> ", "\x1a"}, {"mode ", ""},
                                                  // fg runs after the mode line; the key is typed without a line end
                                                  {"\n", "g"}});
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_NE(r.screen.find("stopped " + std::to_string(128 + SIGTSTP)), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("mode icanon\r\n"), std::string::npos) << "the terminal kept single-key mode:\n"
                                                                   << r.screen;
    EXPECT_NE(r.screen.find(dos(e2e::MERGE_COMPLETE) + "ended 0"), std::string::npos)
        << "the key after fg was not taken on its own:\n" << r.screen;
    EXPECT_TRUE(r.settings_restored);
}

// ---- a killed run -------------------------------------------------------------------------------------------

// The spooler stand-in ends the program with SIGTERM in the middle of the merge. The messages, held in a buffer
// since they go to a file of their own, are out as far as the letters are: the last banner in the log is that of
// the last letter in the copy file (or a later one), never one some hundred letters behind.
TEST(SignalsE2E, AKilledRunsLogIsNotBehindItsCopyFile) {
    e2e::scratch_dir dir;
    // It stops reading for a while first, so that the program is held at a write of letters when the signal comes.
    dir.write("bin/lpr", "#!/bin/sh\nhead -c 200000 > printed\nsleep 0.3\nkill -TERM $PPID\nexec cat > /dev/null\n",
              0755);
    dir.write("letter", LONG_LETTER);
    dir.write("datafile", many_people(20000));
    e2e::run_request request =
        e2e::shell_request("\"$0\" letter '/to=*' /print /out=copy >/dev/null 2>log\necho $? >status\n", "\n", {});
    request.dir = dir.path();
    const char* path = std::getenv("PATH");
    e2e::run_result r =
        e2e::run(e2e::with_only_env(request, {"PATH=" + dir.path() + "/bin:" + (path ? path : "/usr/bin:/bin")}));
    EXPECT_EQ(r.file("status"), std::to_string(128 + SIGTERM) + "\n");
    const long in_copy = last_number_after(r.file("copy"), "Dear p");
    const long in_log = last_number_after(r.file("log"), "letter= p");
    ASSERT_GT(in_copy, 0) << "nothing was written before the signal";
    EXPECT_LT(in_copy, 19999) << "the run ended before the signal";
    EXPECT_GE(in_log, in_copy) << "the log is behind the copy file";
}

// A signal in the middle of a merge to a file of its own: wherever it falls (between writes, or while a full
// buffer is being written), the file holds the beginning of the whole run's letters, with no gap and nothing
// twice, and it reaches the letter before the last banner in the log (the buffer the letters were in went out).
// The signals come at tenths of the time a whole run took, so that they fall within the run however fast the
// machine (or slow a memory checker) makes it.
TEST(SignalsE2E, AKilledMergeToAFileLeavesTheBeginningOfItsLetters) {
    const char* const tenths[] = {"1", "2", "3", "5", "7", "9"};
    std::string script =
        "start=$(date +%s%N)\n"
        "\"$0\" letter '/to=*' <enter >whole 2>/dev/null\n"
        "took=$(($(date +%s%N) - start))\n";
    for (const char* k : tenths) {
        const std::string t = k;
        script += "\"$0\" letter '/to=*' <enter >letters." + t + " 2>log." + t + " & pid=$!\n" +
                  "ns=$((took * " + t + " / 10))\n" +
                  "sleep $(printf '%d.%09d' $((ns / 1000000000)) $((ns % 1000000000)))\n" +
                  "kill -TERM $pid 2>/dev/null\nwait $pid\necho $? >status." + t + "\n";
    }
    e2e::run_result r = e2e::run(e2e::shell_request(
        script, "", {{"letter", LONG_LETTER}, {"datafile", many_people(100000)}, {"enter", "\n"}}));
    const std::string whole = r.file("whole");
    ASSERT_GT(whole.size(), size_t{10} * 1000 * 1000);
    int cut_after_two_buffers = 0;
    for (const char* k : tenths) {
        const std::string t = k;
        const std::string when = "at " + t + " tenths";
        const std::string letters = r.file("letters." + t);
        const std::string status = r.file("status." + t);
        if (status == "0\n") {
            EXPECT_TRUE(letters == whole) << when;
            continue;
        }
        EXPECT_EQ(status, std::to_string(128 + SIGTERM) + "\n") << when;
        ASSERT_LE(letters.size(), whole.size()) << when;
        EXPECT_TRUE(whole.compare(0, letters.size(), letters) == 0)
            << when << ": the " << letters.size() << " bytes differ from the whole run's at byte "
            << std::mismatch(letters.begin(), letters.end(), whole.begin()).first - letters.begin();
        EXPECT_GE(last_number_after(letters, "Dear p"), last_number_after(r.file("log." + t), "letter= p") - 1)
            << when;
        if (letters.size() > 2 * TS_BUFFER_BYTES && letters.size() < whole.size()) ++cut_after_two_buffers;
    }
    EXPECT_GT(cut_after_two_buffers, 0) << "no signal came after two bufferfuls and before the end";
}

// ---- the file size limit ------------------------------------------------------------------------------------

// Beyond the file size limit a write fails and is reported like any failed write, with status 1; the program
// does not die by SIGXFSZ, and /create leaves no file behind.
TEST(SignalsE2E, TheFileSizeLimitIsAFailedWriteNotADeath) {
    struct limited {
        std::string command;
        std::string report;
        std::string module;
        int blocks;  // the limit, in blocks of 512 bytes
    };
    // Letters of some 1,200 bytes under a limit of 100 KiB: the letters' stream fails at its first bufferful,
    // and the messages of the letters made by then stay within the limit. The launcher is some 30 KiB.
    const limited cases[] = {
        {"\"$0\" letter '/to=*' /out=copy >/dev/null", "Write error 1x", "", 200},
        {"\"$0\" letter '/to=*' >letters", "Can't write the letters to standard output", "tools", 200},
        {"\"$0\" letter /create=mine", "", "", 40},
    };
    std::string letter = "Dear <name>,\n";
    for (int i = 0; i < 20; ++i) letter += std::string(59, static_cast<char>('a' + i)) + "\n";
    for (const limited& c : cases) {
        const std::string script =
            "ulimit -f " + std::to_string(c.blocks) + "\n" + c.command + " 2>log\necho $? >status\n";
        e2e::run_request request =
            e2e::shell_request(script, "\n", {{"letter", letter}, {"datafile", many_people(500)}});
        e2e::run_result r = e2e::run(request);
        EXPECT_EQ(r.file("status"), "1\n") << c.command << "\n" << r.file("log");
        const std::string log = r.file("log");
        EXPECT_NE(log.find("FATAL ERROR: " + c.report), std::string::npos) << c.command << "\n" << log;
        if (!c.module.empty()) {
            EXPECT_TRUE(e2e::ends_with_fatal(log, c.report, c.module)) << c.command;
        }
        for (const auto& [name, content] : r.files)
            EXPECT_TRUE(name == "letter" || name == "datafile" || name == "log" || name == "status" ||
                        name == "copy" || name == "letters")
                << c.command << " left " << name;
    }
}

// ---- descriptors of a started program -----------------------------------------------------------------------

// The spooler gets the letters on its standard input and the program's standard output and error, and no other
// file of the program's: the address list, the template, the copy file and "diagfile" stay closed to it.
TEST(SignalsE2E, TheSpoolerSeesNoOtherDescriptorsOfTheProgram) {
    e2e::scratch_dir dir;
    dir.write("bin/lpr",
              "#!/bin/sh\n"
              "cat > printed\n"
              "exec ls -l /proc/self/fd > fds\n",
              0755);
    dir.write("letter", SHORT_LETTER);
    dir.write("datafile", TWO_PEOPLE);
    e2e::run_request request = e2e::merge_request({"letter", "/to=a1,b2", "/print", "/out=copy", "/diag"}, "\n");
    request.dir = dir.path();
    const char* path = std::getenv("PATH");
    e2e::run_result r =
        e2e::run(e2e::with_only_env(request, {"PATH=" + dir.path() + "/bin:" + (path ? path : "/usr/bin:/bin")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.file("printed"), dos("Dear Ann,\nline two\nDear Bob,\nline two\n"));
    // Lines "... <fd> -> <target>" of what the stand-in's shell passed on to ls.
    const std::string fds = r.file("fds");
    ASSERT_NE(fds.find(" 0 -> pipe:"), std::string::npos) << fds;
    ASSERT_NE(fds.find(" 1 -> "), std::string::npos) << fds;
    std::string extra;
    for (size_t at = 0, end; at < fds.size(); at = end + 1) {
        end = fds.find('\n', at);
        if (end == std::string::npos) end = fds.size();
        const std::string line = fds.substr(at, end - at);
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const int fd = std::atoi(line.c_str() + line.rfind(' ', arrow - 1) + 1);
        // The one that ls opens itself to read the list.
        if (fd > 2 && line.find(" -> /proc/") == std::string::npos) extra += line + "\n";
    }
    EXPECT_EQ(extra, "") << "all descriptors of the spooler:\n" << fds;
}

// ---- the end of input at a key prompt -------------------------------------------------------------------------

// The end of input at a pause closes the run as "Q" does (the printed page reaches the spooler in full, the
// copy file and "diagfile" hold what was written) but is reported, with status 1.
TEST(SignalsE2E, EndOfInputAtAPauseClosesLikeQuitWithStatus1) {
    e2e::scratch_dir dir;
    dir.write("bin/lpr", "#!/bin/sh\nexec cat > printed\n", 0755);
    dir.write("letter", SHORT_LETTER);
    dir.write("datafile", TWO_PEOPLE);
    e2e::run_request request = e2e::merge_request({"letter", "/to=a1,b2", "/print", "/wait", "/out=copy", "/diag"}, "\n");
    request.dir = dir.path();
    const char* path = std::getenv("PATH");
    e2e::run_result r =
        e2e::run(e2e::with_only_env(request, {"PATH=" + dir.path() + "/bin:" + (path ? path : "/usr/bin:/bin")}));
    EXPECT_EQ(r.status, 1);
    const std::string end = PAUSE + "\nSorry, standard input ended at the prompt\n";
    ASSERT_GE(r.err.size(), end.size());
    EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end) << r.err;
    EXPECT_NE(r.err.find(banner("a1")), std::string::npos);
    EXPECT_EQ(r.err.find(banner("b2")), std::string::npos) << "the run went on after the end of input";
    EXPECT_EQ(r.file("printed"), dos("Dear Ann,\nline two\n"));
    EXPECT_EQ(r.file("copy"), dos("Dear Ann,\nline two\n"));
    EXPECT_NE(r.file("diagfile"), "");
    EXPECT_EQ(r.out, "");
}

// The same on a pipe at the first-page prompt: nothing is printed, and a script sees the failure.
TEST(SignalsE2E, EndOfInputAtTheFirstPromptIsAFailure) {
    e2e::run_result r = e2e::run(merge({"letter", "/to=a1", "/diag"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Diagnostic file opened\n" + e2e::first_prompt("/letter= letter /diag+ /to= a1 ") + "\n" +
                         "Sorry, standard input ended at the prompt\n");
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.file("diagfile"), "");
}

}  // namespace
