// Test fixtures: one start-up of the lists and tables, the throwing exit hook, state resets, temp files.
#include "test_support.h"

#include "platform/fatal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdio_ext.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace testing_support {

namespace {

// Prepares the process for the tests and supplies helpers that run code under controlled exits,
// streams and files. The registered environment makes the lists and tables once, before the first
// test. exit_status turns a fatal exit into a returned number, and capture_stderr wraps it to
// collect the report as well. stdin_feed and temp_file undo their changes in their destructors, so
// they must outlive the code that reads from them.
class start_up : public ::testing::Environment {
public:
    void SetUp() override {
        test_core::start_lists(true);
    }
};

// The initializer does the registering, before main runs; googletest then owns the object and
// deletes it, so nothing here may.
const auto* registered = ::testing::AddGlobalTestEnvironment(new start_up);

}  // namespace

int exit_status(const std::function<void()>& f) {
    set_exit_hook(test_core::throwing_exit);
    // Stays -1 when f returns without ending the program, which tells that case from an exit with
    // status 0.
    int status = -1;
    try {
        f();
    } catch (const program_ended& e) {
        status = e.status;
    }
    set_exit_hook(nullptr);
    return status;
}

std::string capture_stderr(const std::function<void()>& f, int* status) {
    // Pushes out text written earlier so that it does not land in the capture; the flush after the
    // run brings in what f wrote.
    std::fflush(stderr);
    ::testing::internal::CaptureStderr();
    int s = exit_status(f);
    std::fflush(stderr);
    std::string out = ::testing::internal::GetCapturedStderr();
    if (status) *status = s;
    return out;
}

stdin_feed::stdin_feed(const std::string& text) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    // The whole text is written before anything reads, so it must fit in the pipe's buffer.
    // Closing the write end afterwards lets the reader meet end of file after the last byte.
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::close(fds[1]);
    saved_ = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    // Input already buffered from the former stdin would be read before the pipe's, and an
    // end-of-file mark from an earlier read would persist, so both are cleared.
    __fpurge(stdin);
    std::clearerr(stdin);
}

stdin_feed::~stdin_feed() {
    __fpurge(stdin);
    ::dup2(saved_, 0);
    ::close(saved_);
    std::clearerr(stdin);
}

std::string file_contents(const std::string& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

temp_file::temp_file(const std::string& content, const std::string& name) {
    char tmpl[] = "/tmp/brimox-test-XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    dir_ = d ? d : "/tmp";
    path_ = dir_ + "/" + name;
    // The stream is a temporary, so the file is flushed and closed before the constructor returns.
    std::ofstream(path_, std::ios::binary) << content;
}

temp_file::~temp_file() {
    // The file goes first because rmdir removes only an empty directory.
    std::remove(path_.c_str());
    ::rmdir(dir_.c_str());
}

std::string shown_place(const std::string& content, unsigned line, unsigned ch) {
    std::string text;
    for (char c : content) {
        if (c == '\x1a') break;
        if (c != '\r') text += c;
    }
    size_t start = 0;
    // Lines count from 1; a line past the end of the text gives an empty string.
    for (unsigned n = 1; n < line; ++n) {
        start = text.find('\n', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    if (start >= text.size()) return "";
    const std::string wanted = text.substr(start, text.find('\n', start) - start);
    const auto shown = [](const std::string& s) {
        std::string out;
        for (char c : s) out += c == '\t' ? std::string("\\t") : std::string(1, c);
        return out;
    };
    // Columns count from 1, and 0 is taken as 1. The caret is placed by the shown width: with a,
    // tab, b and column 3, the two characters before b show as three, so the caret stands after 4
    // + 3 spaces.
    const size_t at = ch > 0 ? ch - 1 : 0;
    return "    " + shown(wanted) + "\n    " + std::string(shown(wanted.substr(0, at)).size(), ' ') + "^\n";
}

}  // namespace testing_support
