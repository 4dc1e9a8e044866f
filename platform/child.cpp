// Child processes: one that works on a copy of the program and sends back only its answer, and programs run with
// their input given and their messages captured.
#include "platform/child.h"

#include "platform/textout.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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

namespace {

constexpr size_t OUTPUT_KEPT = 64 * 1024;

// Writes to a pipe whose reader may be gone: SIGPIPE is held back meanwhile (and one it raised taken away), so
// that the write fails with EPIPE instead of ending the program.
class sigpipe_held {
public:
    sigpipe_held() {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
    }
    ~sigpipe_held() {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec none{};
            while (::sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    sigpipe_held(const sigpipe_held&) = delete;
    sigpipe_held& operator=(const sigpipe_held&) = delete;
private:
    sigset_t old_;
};

// The child's side: its descriptors in place, the signals a started program expects, then the program.
[[noreturn]] void become_program(const std::string& file, char* const* argv, int input, int output, int report) {
    if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) {
        const int e = errno;
        (void)!::write(report, &e, sizeof e);
        ::_exit(127);
    }
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    for (int s : {SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP, SIGCHLD}) std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(file.c_str(), argv);
    const int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

void run_with_input(const std::string& file, const std::vector<std::string>& args, std::string_view input,
                    int seconds, program_outcome* out) {
    *out = program_outcome{};
    timespec deadline;
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    // Milliseconds left until the deadline, 0 once it has passed.
    auto left_ms = [&deadline] {
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ms = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
        return static_cast<int>(std::max(0LL, std::min(ms, 60000LL)));
    };
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2] = {-1, -1}, talk[2] = {-1, -1}, report[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(talk, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        out->start_error = errno;
        for (int* p : {in, talk, report}) close_fd(p[0]), close_fd(p[1]);
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) become_program(file, argv.data(), in[0], talk[1], report[1]);
    const int fork_error = errno;
    close_fd(in[0]);
    close_fd(talk[1]);
    close_fd(report[1]);
    if (pid < 0) {
        out->start_error = fork_error;
        for (int* p : {in, talk, report}) close_fd(p[0]), close_fd(p[1]);
        return;
    }
    // Whether the program started: the report pipe closes on its exec, or brings the error number.
    int start_error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &start_error, sizeof start_error)) < 0 && errno == EINTR) {
    }
    close_fd(report[0]);
    if (got == static_cast<ssize_t>(sizeof start_error)) {
        out->start_error = start_error;
        close_fd(in[1]);
        close_fd(talk[0]);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    // The input is written while the output is read, so that neither side waits for the other.
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (input.empty()) close_fd(in[1]);
    {
        sigpipe_held held;
        while (in[1] >= 0 || talk[0] >= 0) {
            pollfd fds[2] = {{in[1], POLLOUT, 0}, {talk[0], POLLIN, 0}};
            const int ms = left_ms();
            if (ms == 0) break;
            const int ready = ::poll(fds, 2, ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) break;
            if (in[1] >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
                const ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<size_t>(n);
                // A program that stops reading its input early is left to say why in its status.
                if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) close_fd(in[1]);
            }
            if (talk[0] >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
                char chunk[4096];
                const ssize_t n = ::read(talk[0], chunk, sizeof chunk);
                if (n > 0) {
                    const size_t room = OUTPUT_KEPT - std::min(OUTPUT_KEPT, out->output.size());
                    out->output.append(chunk, std::min(room, static_cast<size_t>(n)));
                } else if (n == 0 || errno != EINTR) {
                    close_fd(talk[0]);
                }
            }
        }
    }
    close_fd(in[1]);
    close_fd(talk[0]);
    // Its end is waited for in short steps until the deadline, then it is killed.
    int status = 0;
    for (long step_us = 200;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) {
            out->start_error = errno;
            return;
        }
        if (ended == 0 && left_ms() == 0 && !out->timed_out) {
            out->timed_out = true;
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        const timespec pause = {0, step_us * 1000};
        ::nanosleep(&pause, nullptr);
        step_us = std::min(step_us * 2, 50000L);
    }
    if (WIFEXITED(status)) out->status = WEXITSTATUS(status);
    else out->signal = WTERMSIG(status);
}

std::string find_executable(const std::string& name, int* error) {
    auto runnable = [](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    *error = ENOENT;
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) {
        if (runnable(name)) return name;
        *error = ::access(name.c_str(), F_OK) == 0 ? EACCES : ENOENT;
        return "";
    }
    const char* path = std::getenv("PATH");
    const std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end == at ? "." : dirs.substr(at, end - at);
        const std::string candidate = dir + "/" + name;
        if (runnable(candidate)) return candidate;
        at = end + 1;
    }
    return "";
}
