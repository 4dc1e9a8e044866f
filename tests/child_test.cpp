// Programs run with their input given and their output kept: every byte both ways, a program that stops reading,
// one that cannot start, one that takes too long, and the keyboard's signals that it ignores.
#include "platform/child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

namespace {

program_outcome run(const std::vector<std::string>& args, const std::string& input = "", int seconds = 30) {
    program_outcome out;
    run_with_input(args[0], args, input, seconds, &out);
    return out;
}

TEST(RunWithInput, InputInAndOutputOutWhole) {
    std::string input;
    for (int i = 0; input.size() < 60000; ++i) input += "line " + std::to_string(i) + "\n";
    program_outcome out = run({"/bin/cat"}, input);
    EXPECT_EQ(out.start_error, 0);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.output, input);
    // Standard error is kept with standard output; the status is the program's.
    out = run({"/bin/sh", "-c", "wc -c; echo problem >&2; exit 9"}, std::string(3000000, 'x'));
    EXPECT_EQ(out.status, 9);
    EXPECT_EQ(out.output, "3000000\nproblem\n");
    // What passes 64 KiB is not kept.
    out = run({"/bin/sh", "-c", "head -c 100000 /dev/zero"});
    EXPECT_EQ(out.output.size(), 65536u);
}

TEST(RunWithInput, AProgramThatReadsNothingEndsAsItWill) {
    const program_outcome out = run({"/bin/true"}, std::string(3000000, 'x'));
    EXPECT_EQ(out.start_error, 0);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.signal, 0);
}

TEST(RunWithInput, AProgramThatCannotStartSaysWhy) {
    EXPECT_EQ(run({"/nonexistent/program"}).start_error, ENOENT);
    EXPECT_EQ(run({"/etc/passwd"}).start_error, EACCES);
}

TEST(RunWithInput, TheKeyboardsSignalsAreIgnoredAndOthersEndIt) {
    program_outcome out = run({"/bin/sh", "-c", "kill -INT $$; kill -QUIT $$; echo still here"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.output, "still here\n");
    out = run({"/bin/sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(out.status, -1);
    EXPECT_EQ(out.signal, SIGTERM);
    EXPECT_FALSE(out.timed_out);
}

TEST(RunWithInput, AProgramPastItsTimeIsKilled) {
    const auto start = std::chrono::steady_clock::now();
    // Once with its output open, once with it closed.
    for (const char* script : {"echo started; exec sleep 30", "exec sleep 30 >/dev/null 2>&1"}) {
        SCOPED_TRACE(script);
        const program_outcome out = run({"/bin/sh", "-c", script}, "", 1);
        EXPECT_TRUE(out.timed_out);
        EXPECT_EQ(out.signal, SIGKILL);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(FindExecutable, ByPathOrThroughPath) {
    int error = 0;
    EXPECT_EQ(find_executable("/bin/sh", &error), "/bin/sh");
    EXPECT_NE(find_executable("sh", &error).find("/sh"), std::string::npos);
    EXPECT_EQ(find_executable("no-such-program-anywhere", &error), "");
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(find_executable("/etc/passwd", &error), "");
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(find_executable("/etc", &error), "");
}

}  // namespace
