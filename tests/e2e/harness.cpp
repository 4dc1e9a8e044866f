// Runs the built program as a child process (on pipes or on a pseudo-terminal) in scratch directories.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#ifndef BRIMOX_BINARY
#error "BRIMOX_BINARY, BRIMOX_BUILD_DIR and BRIMOX_SOURCE_DIR must be defined by the build"
#endif

namespace fs = std::filesystem;

namespace e2e {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr auto RUN_TIMEOUT = std::chrono::seconds(60);
constexpr auto STEP_TIMEOUT = std::chrono::seconds(10);
// Under a wrapper (a memory checker) the programs run many times slower.
constexpr int WRAPPED_SLOWDOWN = 5;

// Scratch directories of finished runs; they live until the test process ends.
std::vector<std::unique_ptr<scratch_dir>>& kept_dirs() {
    static std::vector<std::unique_ptr<scratch_dir>> dirs;
    return dirs;
}

// A file descriptor closed when it goes out of scope.
class fd_guard {
public:
    explicit fd_guard(int fd = -1) : fd_(fd) {}
    ~fd_guard() { reset(); }
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
private:
    int fd_;
};

// SIGPIPE ignored while the harness writes to a child that may already be gone.
class sigpipe_ignored {
public:
    sigpipe_ignored() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGPIPE, &ign, &old_);
    }
    ~sigpipe_ignored() { sigaction(SIGPIPE, &old_, nullptr); }
    sigpipe_ignored(const sigpipe_ignored&) = delete;
    sigpipe_ignored& operator=(const sigpipe_ignored&) = delete;
private:
    struct sigaction old_ {};
};

bool write_file(const std::string& dir, const std::string& name, const std::string& content, int mode) {
    fs::path path = fs::path(dir) / name;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        ADD_FAILURE() << "cannot create the directory of " << path << ": " << ec.message();
        return false;
    }
    fd_guard fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
        return false;
    }
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd.get(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::fchmod(fd.get(), static_cast<mode_t>(mode));  // exact mode, whatever the umask
    return true;
}

bool read_file(const std::string& path, std::string& content) {
    content.clear();
    fd_guard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        content.append(buf, static_cast<size_t>(n));
    }
}

std::map<std::string, std::string> collect_files(const std::string& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string content;
        if (read_file(it->path().string(), content))
            files[it->path().lexically_relative(dir).generic_string()] = std::move(content);
    }
    if (ec) ADD_FAILURE() << "cannot list " << dir << ": " << ec.message();
    return files;
}

// The program to execute: a name without '/' is looked up along PATH.
std::string resolve_program(const run_request& request) {
    std::string program = request.program.empty() ? binary() : request.program;
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return program;
}

// ---- the wrapper --------------------------------------------------------------------------------------------
// BRIMOX_TEST_WRAPPER, when set, holds a command (words separated by blanks, no quoting) that every run of a
// program of the project is started under, e.g. "valgrind --error-exitcode=99 -q". System programs (a shell
// that a test runs as its driver) are not wrapped, but a word of their arguments that names the built program
// is replaced by a script that starts it under the wrapper, so that "exec $0" in a shell script is wrapped too.
// A run that gives the program an argv[0] of its own is not wrapped: a wrapper cannot pass that on.

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = text.find_first_of(" \t", at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return words;
}

const std::vector<std::string>& wrapper_words() {
    static const std::vector<std::string> words = [] {
        const char* w = std::getenv("BRIMOX_TEST_WRAPPER");
        return w ? split_words(w) : std::vector<std::string>{};
    }();
    return words;
}

bool wrapped_runs() { return !wrapper_words().empty(); }

bool under(const std::string& path, const std::string& dir) {
    return !dir.empty() && path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

// A program of the build, or a copy of one in a scratch directory.
bool project_program(const std::string& path) {
    std::error_code ec;
    std::string real = fs::weakly_canonical(path, ec).string();
    if (ec) real = path;
    std::string build = fs::weakly_canonical(build_dir(), ec).string();
    return under(real, build) || under(real, build_dir()) || real.rfind("/tmp/brimox-e2e-", 0) == 0;
}

std::string shell_quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// A script that runs the built program under the wrapper with the script's arguments (made once).
const std::string& wrapped_binary_script() {
    static const std::string path = [] {
        auto dir = std::make_unique<scratch_dir>();
        std::string script = "#!/bin/sh\nexec";
        for (const std::string& w : wrapper_words()) script += " " + shell_quoted(w);
        script += " " + shell_quoted(binary()) + " \"$@\"\n";
        dir->write("brimox-wrapped", script, 0755);
        std::string p = dir->path() + "/brimox-wrapped";
        kept_dirs().push_back(std::move(dir));
        return p;
    }();
    return path;
}

std::vector<std::string> make_environment(const run_request& request, const std::string& dir) {
    std::vector<std::string> env;
    if (!request.clean_env) {
        const char* path = std::getenv("PATH");
        env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
        env.push_back("HOME=" + dir);
        // The sanitizer settings of the test run reach a sanitized program too.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    env.insert(env.end(), request.env.begin(), request.env.end());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> ptrs;
    for (auto& t : texts) ptrs.push_back(t.data());
    ptrs.push_back(nullptr);
    return ptrs;
}

// Everything the child needs, prepared before fork so that the child only makes system calls.
struct launch {
    std::string program;
    std::string dir;
    std::vector<std::string> argv_texts;
    std::vector<std::string> env_texts;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string exec_failure;
    std::string wrapped;  // the program run under the wrapper, if any

    launch(const run_request& request, const std::string& run_dir) : program(resolve_program(request)), dir(run_dir) {
        const bool own_argv0 = !request.argv0.empty() && request.argv0 != program;
        if (wrapped_runs() && !own_argv0 && project_program(program)) {
            run_request wrapper;
            wrapper.program = wrapper_words()[0];
            argv_texts = wrapper_words();
            argv_texts.push_back(program);
            wrapped = program;
            program = resolve_program(wrapper);
        } else {
            argv_texts.push_back(request.argv0.empty() ? program : request.argv0);
        }
        const bool program_wrapped = !wrapped.empty();
        for (const std::string& a : request.args) {
            const bool names_binary = wrapped_runs() && !program_wrapped && a == binary();
            argv_texts.push_back(names_binary ? wrapped_binary_script() : a);
            if (names_binary) wrapped = a;
        }
        env_texts = make_environment(request, dir);
        argv = pointers(argv_texts);
        envp = pointers(env_texts);
        exec_failure = "harness: cannot execute " + program + ": ";
    }
};

// The status a wrapper ends a run with when it found errors in the program (valgrind's --error-exitcode).
constexpr int WRAPPER_ERROR_STATUS = 99;

void check_wrapper_status(const launch& l, int status, const std::string& err) {
    if (!l.wrapped.empty() && status == WRAPPER_ERROR_STATUS)
        ADD_FAILURE() << "the wrapper found errors in " << l.wrapped << "; its standard error:\n" << err;
}

// In the child after its standard streams are set: default signals, no stray descriptors, then exec.
[[noreturn]] void exec_child(const launch& l) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTTOU, SIGTTIN, SIGTSTP})
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(l.dir.c_str()) != 0) {
        static const char msg[] = "harness: cannot enter the run directory\n";
        (void)!::write(2, msg, sizeof msg - 1);
        _exit(127);
    }
    ::close_range(3, ~0U, 0);
    ::execve(l.program.c_str(), l.argv.data(), l.envp.data());
    const char* reason = std::strerror(errno);
    (void)!::write(2, l.exec_failure.data(), l.exec_failure.size());
    (void)!::write(2, reason, std::strlen(reason));
    (void)!::write(2, "\n", 1);
    _exit(127);
}

int decode_status(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

int remaining_ms(clock_type::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    if (left <= 0) return 0;
    return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// Waits for the child until the deadline, then kills its process group and reaps it.
int reap(pid_t pid, clock_type::time_point deadline, const std::string& what) {
    int wstatus = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) return decode_status(wstatus);
        if (r < 0 && errno != EINTR) return -1;
        if (clock_type::now() >= deadline) break;
        ::usleep(2000);
    }
    std::cerr << "harness: " << what << " did not end in time and was killed\n";
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    return decode_status(wstatus);
}

bool set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Reads what is there; false at end of data or on an error.
bool drain(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;  // 0: end of data; EIO: the terminal's other side is closed
    }
}

// The directory of a run: the one asked for, or a new scratch directory.
std::string run_directory(const run_request& request, std::unique_ptr<scratch_dir>& scratch) {
    if (!request.dir.empty()) return request.dir;
    scratch = std::make_unique<scratch_dir>();
    return scratch->path();
}

bool write_inputs(const run_request& request, const std::string& dir) {
    bool ok = true;
    for (const auto& [name, content] : request.files) ok = write_file(dir, name, content, 0644) && ok;
    return ok;
}

}  // namespace

std::string run_result::file(const std::string& name) const {
    auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
}

bool run_result::has(const std::string& name) const { return files.count(name) != 0; }

scratch_dir::scratch_dir() {
    char templ[] = "/tmp/brimox-e2e-XXXXXX";
    if (::mkdtemp(templ) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
        return;
    }
    path_ = templ;
}

scratch_dir::~scratch_dir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Make everything removable first, in case a test took write or search rights away.
    for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void scratch_dir::write(const std::string& name, const std::string& content, int mode) const {
    write_file(path_, name, content, mode);
}

std::string scratch_dir::read(const std::string& name) const {
    std::string content;
    if (!read_file((fs::path(path_) / name).string(), content)) content.clear();
    return content;
}

std::string dos(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string binary() { return BRIMOX_BINARY; }
std::string build_dir() { return BRIMOX_BUILD_DIR; }
std::string source_dir() { return BRIMOX_SOURCE_DIR; }

run_result run(const run_request& request) {
    run_result result;
    std::unique_ptr<scratch_dir> scratch;
    result.dir = run_directory(request, scratch);
    if (result.dir.empty() || !write_inputs(request, result.dir)) return result;
    launch l(request, result.dir);

    int in_pipe[2], out_pipe[2] = {-1, -1}, err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
        (!request.close_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe failed: " << std::strerror(errno);
        return result;
    }
    fd_guard in_w(in_pipe[1]), out_r(out_pipe[0]), err_r(err_pipe[0]);
    fd_guard in_r(in_pipe[0]), out_w(out_pipe[1]), err_w(err_pipe[1]);

    sigpipe_ignored no_sigpipe;
    auto deadline = clock_type::now() + RUN_TIMEOUT * (wrapped_runs() ? WRAPPED_SLOWDOWN : 1);
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        ::setpgid(0, 0);  // its own group, so that a timeout also ends what it started
        ::dup2(in_r.get(), 0);
        ::dup2(err_w.get(), 2);
        if (request.close_stdout)
            ::close(1);
        else
            ::dup2(out_w.get(), 1);
        exec_child(l);
    }
    ::setpgid(pid, pid);
    in_r.reset();
    out_w.reset();
    err_w.reset();

    size_t written = 0;
    if (request.input.empty()) in_w.reset();
    else set_nonblocking(in_w.get());
    if (out_r.get() >= 0) set_nonblocking(out_r.get());
    set_nonblocking(err_r.get());

    while (out_r.get() >= 0 || err_r.get() >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        int in_at = -1, out_at = -1, err_at = -1;
        if (in_w.get() >= 0) { in_at = static_cast<int>(n); fds[n++] = {in_w.get(), POLLOUT, 0}; }
        if (out_r.get() >= 0) { out_at = static_cast<int>(n); fds[n++] = {out_r.get(), POLLIN, 0}; }
        if (err_r.get() >= 0) { err_at = static_cast<int>(n); fds[n++] = {err_r.get(), POLLIN, 0}; }
        int ms = remaining_ms(deadline);
        if (ms == 0) break;
        int r = ::poll(fds, n, ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (in_at >= 0 && fds[in_at].revents) {
            ssize_t w = ::write(in_w.get(), request.input.data() + written, request.input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == request.input.size()) in_w.reset();
        }
        if (out_at >= 0 && fds[out_at].revents && !drain(out_r.get(), result.out)) out_r.reset();
        if (err_at >= 0 && fds[err_at].revents && !drain(err_r.get(), result.err)) err_r.reset();
    }
    in_w.reset();
    result.status = reap(pid, deadline, l.program);
    check_wrapper_status(l, result.status, result.err);
    result.files = collect_files(result.dir);
    if (scratch) kept_dirs().push_back(std::move(scratch));
    return result;
}

pty_result run_on_pty(const run_request& request, const std::vector<pty_step>& steps) {
    pty_result result;
    std::unique_ptr<scratch_dir> scratch;
    std::string dir = run_directory(request, scratch);
    if (dir.empty() || !write_inputs(request, dir)) return result;
    launch l(request, dir);

    int master_fd = -1, slave_fd = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty failed: " << std::strerror(errno);
        return result;
    }
    fd_guard master(master_fd), slave(slave_fd);
    ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
    termios before{};
    if (::tcgetattr(slave.get(), &before) != 0) {
        ADD_FAILURE() << "tcgetattr failed: " << std::strerror(errno);
        return result;
    }

    sigpipe_ignored no_sigpipe;
    auto deadline = clock_type::now() + RUN_TIMEOUT * (wrapped_runs() ? WRAPPED_SLOWDOWN : 1);
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        // A new session whose controlling terminal is the pty.
        ::setsid();
        ::ioctl(slave.get(), TIOCSCTTY, 0);
        ::dup2(slave.get(), 0);
        ::dup2(slave.get(), 1);
        ::dup2(slave.get(), 2);
        exec_child(l);
    }
    // Only the child holds the terminal side now, so the master reports its end once the child is gone.
    slave.reset();
    set_nonblocking(master.get());

    bool open = true;
    // Reads from the terminal for up to `ms`; false when its other side has closed.
    auto pump = [&](int ms) {
        pollfd pfd{master.get(), POLLIN, 0};
        int r = ::poll(&pfd, 1, ms);
        if (r > 0 && !drain(master.get(), result.screen)) open = false;
        return open;
    };

    size_t search_from = 0;
    bool steps_ok = true;
    for (size_t i = 0; i < steps.size() && open; ++i) {
        const pty_step& step = steps[i];
        auto step_deadline =
            std::min(deadline, clock_type::now() + STEP_TIMEOUT * (wrapped_runs() ? WRAPPED_SLOWDOWN : 1));
        size_t at;
        while ((at = result.screen.find(step.wait_for, search_from)) == std::string::npos) {
            int ms = remaining_ms(step_deadline);
            if (ms == 0 || !pump(ms)) break;
        }
        if (at == std::string::npos) {
            ADD_FAILURE() << "step " << i + 1 << ": \"" << step.wait_for << "\" never appeared; the screen so far:\n"
                          << result.screen.substr(search_from);
            steps_ok = false;
            break;
        }
        search_from = at + step.wait_for.size();
        for (size_t done = 0; done < step.keys.size();) {
            ssize_t w = ::write(master.get(), step.keys.data() + done, step.keys.size() - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
            } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                pump(10);
            } else {
                break;
            }
        }
        if (step.signal != 0) {
            termios mode{};
            while (::tcgetattr(master.get(), &mode) == 0 && (mode.c_lflag & ICANON) && remaining_ms(step_deadline) > 0)
                pump(10);
            ::kill(pid, step.signal);
        }
    }
    if (!steps_ok) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    while (open && remaining_ms(deadline) > 0) pump(remaining_ms(deadline));

    termios after{};
    bool have_after = ::tcgetattr(master.get(), &after) == 0;
    result.settings_restored = have_after && after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                               after.c_oflag == before.c_oflag && after.c_cc[VMIN] == before.c_cc[VMIN] &&
                               after.c_cc[VTIME] == before.c_cc[VTIME];
    result.status = reap(pid, deadline, l.program);
    check_wrapper_status(l, result.status, result.screen);
    return result;
}

}  // namespace e2e
