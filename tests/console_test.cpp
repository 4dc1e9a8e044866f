// The console reads: one key and one line from the same buffered standard input, and their ends of input.
#include "platform/console.h"

#include "scan_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using scan_helpers::stdin_feed;
using testing_support::capture_stderr;

namespace {

TEST(Console, KeysAndLinesShareOneInputStream) {
    stdin_feed feed("ab\nline two\r\nR");
    std::string line;
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(capture_stderr([&] { line = ask_line("First"); }), "First -> ");
    EXPECT_EQ(line, "b");
    capture_stderr([&] { line = ask_line("Second"); });
    EXPECT_EQ(line, "line two");  // the carriage return of the line end goes too
    EXPECT_EQ(read_key(), 'R');
    EXPECT_EQ(read_key(), 'Q');  // end of input acts like Q, every time
    EXPECT_EQ(read_key(), 'Q');
    capture_stderr([&] { line = ask_line("Third"); });
    EXPECT_EQ(line, "");  // and gives an empty line
}

TEST(Console, AskLineCutsALongLineAtItsBuffer) {
    const std::string long_line(ASK_LINE_SIZE + 100, 'x');
    stdin_feed feed(long_line + "\nnext\n");
    std::string first, second;
    capture_stderr([&] {
        first = ask_line("Long");
        second = ask_line("Next");
    });
    EXPECT_EQ(first, std::string(ASK_LINE_SIZE - 1, 'x'));
    EXPECT_EQ(second, "next");
}

TEST(Console, KeysAboveTheAsciiRangeComeBackSigned) {
    stdin_feed feed("\xe9");
    EXPECT_EQ(read_key(), static_cast<signed char>(0xe9));
}

// Standard input on the slave side of a new pseudo-terminal for the life of the object.
class pty_stdin {
public:
    pty_stdin() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave_ < 0) return;
        saved_ = ::dup(0);
        ::dup2(slave_, 0);
        std::clearerr(stdin);
    }
    ~pty_stdin() {
        if (saved_ >= 0) {
            ::dup2(saved_, 0);
            ::close(saved_);
            std::clearerr(stdin);
        }
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    pty_stdin(const pty_stdin&) = delete;
    pty_stdin& operator=(const pty_stdin&) = delete;
    bool ok() const { return saved_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }
private:
    int master_ = -1;
    int slave_ = -1;
    int saved_ = -1;
};

// On a terminal one key is taken as soon as it is typed, without a line end, with echo; the terminal's mode is
// put back afterwards.
TEST(Console, ReadKeyOnATerminalTakesOneKeyWithEcho) {
    pty_stdin tty;
    ASSERT_TRUE(tty.ok());
    termios before{};
    ASSERT_EQ(::tcgetattr(tty.slave(), &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    ASSERT_EQ(::write(tty.master(), "k", 1), 1);
    // Should the key wait for a line end, a line end arrives after a while so that the test fails, not hangs.
    std::mutex m;
    std::condition_variable done;
    bool returned = false;
    std::atomic<bool> line_end_sent{false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return returned; })) {
            line_end_sent = true;
            if (::write(tty.master(), "\n", 1) != 1) std::abort();
        }
    });
    signed char key = read_key();
    {
        std::lock_guard<std::mutex> lock(m);
        returned = true;
    }
    done.notify_one();
    watchdog.join();

    EXPECT_EQ(key, 'k');
    EXPECT_FALSE(line_end_sent) << "the key was taken only after a line end";
    char echoed[8] = {};
    EXPECT_EQ(::read(tty.master(), echoed, sizeof echoed), 1);
    EXPECT_EQ(echoed[0], 'k');
    termios after{};
    ASSERT_EQ(::tcgetattr(tty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

// A signal that ends the program removes the files made for removal whose templates still name them, and leaves
// a file whose template was emptied (renamed to its real name, as a finished launcher is) where it is.
TEST(Console, ASignalThatEndsTheProgramRemovesItsTemporaryFiles) {
    char dir[] = "/tmp/brimox-console-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string where = dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static char renamed[64], left[64], also_left[64];
        std::snprintf(renamed, sizeof renamed, "%s/renamed.XXXXXX", dir);
        std::snprintf(left, sizeof left, "%s/left.XXXXXX", dir);
        std::snprintf(also_left, sizeof also_left, "%s/also.XXXXXX", dir);
        if (make_file_removed_on_signal(renamed) < 0) ::_exit(2);
        if (::rename(renamed, (where + "/launcher").c_str()) != 0) ::_exit(3);
        renamed[0] = '\0';
        // The emptied template's place is taken again: two files at once.
        if (make_file_removed_on_signal(left) < 0 || make_file_removed_on_signal(also_left) < 0) ::_exit(4);
        char third[64];
        std::snprintf(third, sizeof third, "%s/third.XXXXXX", dir);
        if (make_file_removed_on_signal(third) >= 0) ::_exit(5);  // no room for a third
        ::raise(SIGTERM);
        ::_exit(6);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    std::set<std::string> names;
    DIR* d = ::opendir(dir);
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') names.insert(e->d_name);
    ::closedir(d);
    EXPECT_EQ(names, std::set<std::string>{"launcher"});
    for (const std::string& name : names) std::remove((where + "/" + name).c_str());
    ::rmdir(dir);
}

}  // namespace
