// A child process that works on a copy of the program and sends back only its answer.
#include "platform/child.h"

#include "platform/textout.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool answer_from_child(void (*work)(int answer_fd), std::string* answer) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // What the C library's streams hold is written now, so that the child's copies of it have nothing to repeat.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        const int null_device = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            if (null_device < 0 || ::dup2(null_device, fd) < 0) ::_exit(1);
        ts_drop_all();
        work(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer->append(chunk, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
