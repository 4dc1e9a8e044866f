// What every fuzz target shares beyond the test core: the start-up on /dev/null, memory files and captured errors.
#pragma once

#include "../test_core.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

using test_core::program_ended;
using test_core::throwing_exit;

// Standard input (and, when asked, standard output) on /dev/null, the throwing exit, the fixed lists, the parse
// tables and, when asked, the SUP tables.
inline void start_program(bool sup_tables, bool quiet_stdout = false) {
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        if (quiet_stdout) ::dup2(null_fd, 1);
        ::close(null_fd);
    }
    set_exit_hook(throwing_exit);
    test_core::start_lists(sup_tables);
}

// A file in memory and the name that opens it; the process stops when there is none.
struct memory_file {
    int fd = -1;
    std::string path;

    explicit memory_file(const char* name) {
        fd = ::memfd_create(name, 0);
        if (fd < 0) {
            std::fputs("fuzz target: memfd_create failed\n", stderr);
            std::abort();
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    // Makes the file hold exactly these bytes.
    void write(const void* data, size_t size) const {
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 ||
            (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
            std::fputs("fuzz target: writing a memory file failed\n", stderr);
            std::abort();
        }
    }
};

// Standard error sent to a memory file while it lives; text() is what was written so far. A sanitizer report made
// meanwhile goes there too, but the input that caused it is still saved as a crash.
class captured_stderr {
public:
    explicit captured_stderr(const memory_file& file) : file_(file) {
        std::fflush(stderr);
        file_.write("", 0);
        saved_ = ::dup(2);
        if (saved_ < 0 || ::dup2(file_.fd, 2) < 0) {
            std::fputs("fuzz target: redirecting standard error failed\n", stderr);
            std::abort();
        }
    }
    captured_stderr(const captured_stderr&) = delete;
    captured_stderr& operator=(const captured_stderr&) = delete;
    ~captured_stderr() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    std::string text() const {
        std::fflush(stderr);
        const off_t size = ::lseek(file_.fd, 0, SEEK_END);
        std::string s(size > 0 ? static_cast<size_t>(size) : 0, '\0');
        if (!s.empty() && ::pread(file_.fd, s.data(), s.size(), 0) != static_cast<ssize_t>(s.size())) s = "(unread)";
        return s;
    }

private:
    const memory_file& file_;
    int saved_ = -1;
};

using test_core::set_tag;

}  // namespace fuzz
