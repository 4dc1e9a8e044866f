// DOS text output streams over file descriptors, with the print spooler as a child process on a pipe.
#include "platform/textout.h"

#include "platform/files.h"
#include "platform/path.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct text_stream {
    int fd = -1;
    bool error = false;
    int error_number = 0;  // errno of the first failed write
    bool registered = false;
    pid_t child = -1;
    volatile sig_atomic_t writing = 0;  // the buffer is being handed to write(2): a signal handler leaves it alone
    // A held stream's file is not written yet: bufferfuls go to a memory file until ts_release (or are dropped).
    bool held = false;
    int held_fd = -1;
    bool (*may_release_at_exit)() = nullptr;
    bool dropped = false;  // nothing more reaches the file
    bool unix_text = false;  // "\n" goes out as it is
    int8_t regular = -1;     // whether fd is a regular file (-1: not looked at yet)
    size_t n = 0;
    char buf[TS_BUFFER_BYTES];
};

bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

namespace {

// A program started with one of its standard descriptors closed would see the next file it opens take that
// number, and letters meant for standard output would land in the copy file (or the file read as the keyboard).
// Each closed one is therefore held by /dev/null before anything is opened: read-only for standard output, so
// that writing there still fails and is reported, and read-write for standard input and error.
struct standard_descriptors_held {
    standard_descriptors_held() {
        for (int fd = 0; fd <= 2; ++fd) {
            if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
            int held = ::open("/dev/null", fd == 1 ? O_RDONLY : O_RDWR);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    }
} const hold_standard_descriptors;

// The most open streams kept for the flush on the way out.
constexpr int MAX_OPEN_STREAMS = 8;
text_stream* open_streams[MAX_OPEN_STREAMS];

void register_stream(text_stream* s) {
    for (auto& slot : open_streams) {
        if (!slot) {
            slot = s;
            s->registered = true;
            return;
        }
    }
}

void unregister_stream(text_stream* s) {
    for (auto& slot : open_streams)
        if (slot == s) slot = nullptr;
    s->registered = false;
}

// Copies what one descriptor reads to its end onto another: 0, or the error number.
int copy_all(int from, int to) {
    char chunk[65536];
    for (;;) {
        ssize_t r = ::read(from, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return 0;
        if (!write_all(to, chunk, static_cast<size_t>(r))) return errno;
    }
}

// Where a held stream's bufferfuls wait: a memory file, made at the first one.
int held_bytes_fd(text_stream* s) {
    if (s->held_fd < 0) s->held_fd = ::memfd_create("held output", MFD_CLOEXEC);
    return s->held_fd;
}

void drain(text_stream* s) {
    if (s->n == 0) return;
    if (s->dropped) {
        s->n = 0;
        return;
    }
    // A regular file takes a bufferful at once: the signals that end the program wait for it, so that one that
    // comes as the write begins finds the buffer either still to be written (by the handler) or written and
    // emptied, never given up half way. A pipe or terminal may keep a write waiting, and a signal must still end
    // the program then: its handler leaves the buffer that is being written alone.
    if (s->regular < 0) {
        struct stat st;
        s->regular = ::fstat(s->fd, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
    }
    sigset_t every, before;
    if (s->regular) {
        sigfillset(&every);
        ::sigprocmask(SIG_BLOCK, &every, &before);
    }
    s->writing = 1;
    const int to = s->held ? held_bytes_fd(s) : s->fd;
    if (!s->error && (to < 0 || !write_all(to, s->buf, s->n))) {
        s->error = true;
        s->error_number = errno;
    }
    s->n = 0;
    s->writing = 0;
    if (s->regular) ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void put_bytes(text_stream* s, const char* p, size_t n) {
    while (n > 0) {
        size_t room = sizeof s->buf - s->n;
        if (room == 0) {
            drain(s);
            room = sizeof s->buf;
        }
        size_t take = n < room ? n : room;
        std::memcpy(s->buf + s->n, p, take);
        s->n += take;
        p += take;
        n -= take;
    }
}

// Standard error as it was before ts_take_stderr, and whether its messages go to standard output's buffer.
FILE* own_stderr = nullptr;
bool messages_in_stdout = false;

void give_back_stderr() {
    if (!messages_in_stdout) return;
    ts_flush(ts_stdout());
    stderr = own_stderr;
    messages_in_stdout = false;
}

text_stream* new_stream(int fd) {
    auto* s = new (std::nothrow) text_stream;
    if (!s) return nullptr;
    s->fd = fd;
    register_stream(s);
    return s;
}

}  // namespace

text_stream* ts_stdout() {
    static text_stream* out = [] {
        static text_stream instance;
        instance.fd = 1;
        register_stream(&instance);
        return &instance;
    }();
    return out;
}

text_stream* ts_open_file(const char* name) {
    std::string path = host_path(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    text_stream* s = new_stream(fd);
    if (!s) ::close(fd);
    return s;
}

text_stream* ts_open_file_held(const char* name, bool (*may_release_at_exit)()) {
    std::string path = host_path(name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    text_stream* s = new_stream(fd);
    if (!s) {
        ::close(fd);
        return nullptr;
    }
    s->held = true;
    s->may_release_at_exit = may_release_at_exit;
    return s;
}

void ts_drop(text_stream* s) {
    s->n = 0;
    s->dropped = true;
    s->held = false;
    s->may_release_at_exit = nullptr;
}

void ts_drop_all() {
    for (auto* s : open_streams)
        if (s) ts_drop(s);
}

bool ts_identify(const text_stream* s, file_identity* id) { return identify_descriptor(s->fd, id); }

bool ts_release(text_stream* s) {
    if (!s->held) return !s->error;
    s->held = false;
    struct stat st;
    if (::fstat(s->fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(s->fd, 0) != 0)) {
        if (!s->error) s->error_number = errno;
        s->error = true;
    }
    if (s->held_fd >= 0) {
        if (!s->error) {
            s->writing = 1;
            int err = ::lseek(s->held_fd, 0, SEEK_SET) == 0 ? copy_all(s->held_fd, s->fd) : errno;
            s->writing = 0;
            if (err) {
                s->error = true;
                s->error_number = err;
            }
        }
        ::close(s->held_fd);
        s->held_fd = -1;
    }
    return !s->error;
}

void ts_set_unix_text(text_stream* s, bool unix_text) { s->unix_text = unix_text; }

bool ts_unix_text(const text_stream* s) { return s->unix_text; }

text_stream* ts_open_printer() {
    static char lpr[] = "lpr";
    static char* const command[] = {lpr, nullptr};
    return ts_open_printer_command(command);
}

text_stream* ts_open_printer_command(char* const* command) {
    // The spooler writes its own messages to the shared file: from now on the program's go out at once again,
    // after everything written before them.
    give_back_stderr();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t deflt;
    sigemptyset(&deflt);
    sigaddset(&deflt, SIGPIPE);
    sigaddset(&deflt, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &deflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, command[0], &actions, &attr, command, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        errno = rc;
        return nullptr;
    }
    text_stream* s = new_stream(fds[1]);
    if (!s) {
        ::close(fds[1]);
        ::waitpid(pid, nullptr, 0);
        return nullptr;
    }
    s->child = pid;
    return s;
}

void ts_write(text_stream* s, const char* data, size_t n) {
    if (s->unix_text) return put_bytes(s, data, n);
    const char* end = data + n;
    // With room for every byte twice over, the text goes straight into the buffer.
    if (sizeof s->buf - s->n >= 2 * n) {
        char* out = s->buf + s->n;
        while (data < end) {
            const char* nl = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
            const char* stop = nl ? nl : end;
            std::memcpy(out, data, static_cast<size_t>(stop - data));
            out += stop - data;
            if (!nl) break;
            *out++ = '\r';
            *out++ = '\n';
            data = nl + 1;
        }
        s->n = static_cast<size_t>(out - s->buf);
        return;
    }
    while (data < end) {
        const char* nl = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
        if (!nl) {
            put_bytes(s, data, static_cast<size_t>(end - data));
            return;
        }
        put_bytes(s, data, static_cast<size_t>(nl - data));
        put_bytes(s, "\r\n", 2);
        data = nl + 1;
    }
}

void ts_write_line(text_stream* s, const char* data, size_t n) {
    if (n == 0 || data[n - 1] != '\n' || s->unix_text) {
        put_bytes(s, data, n);
        return;
    }
    if (sizeof s->buf - s->n > n) {
        char* out = s->buf + s->n;
        std::memcpy(out, data, n - 1);
        out[n - 1] = '\r';
        out[n] = '\n';
        s->n += n + 1;
        return;
    }
    put_bytes(s, data, n - 1);
    put_bytes(s, "\r\n", 2);
}

char* ts_room(text_stream* s, size_t* avail) {
    *avail = sizeof s->buf - s->n;
    return s->buf + s->n;
}

void ts_commit(text_stream* s, size_t n) { s->n += n; }

void ts_write_bytes(text_stream* s, const char* data, size_t n) { put_bytes(s, data, n); }

void ts_puts(text_stream* s, const char* text) { ts_write(s, text, std::strlen(text)); }

void ts_putc(text_stream* s, int c) {
    char ch = static_cast<char>(c);
    ts_write(s, &ch, 1);
}

void ts_put_raw(text_stream* s, int byte) {
    char ch = static_cast<char>(byte);
    put_bytes(s, &ch, 1);
}

void ts_printf(text_stream* s, const char* format, ...) {
    char small[512];
    va_list ap;
    va_start(ap, format);
    int len = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (len < 0) {
        s->error = true;
        return;
    }
    if (static_cast<size_t>(len) < sizeof small) {
        ts_write(s, small, static_cast<size_t>(len));
        return;
    }
    char* big = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (!big) {
        s->error = true;
        return;
    }
    va_start(ap, format);
    std::vsnprintf(big, static_cast<size_t>(len) + 1, format, ap);
    va_end(ap);
    ts_write(s, big, static_cast<size_t>(len));
    std::free(big);
}

bool ts_flush(text_stream* s) {
    drain(s);
    return !s->error;
}

bool ts_error(const text_stream* s) { return s->error; }

bool ts_reader_gone(const text_stream* s) { return s->error && s->error_number == EPIPE; }

int ts_close(text_stream* s) {
    drain(s);
    bool ok = !s->error;
    if (s == ts_stdout()) return ok ? 0 : -1;
    if (::close(s->fd) != 0) ok = false;
    if (s->child > 0) {
        int status = 0;
        while (::waitpid(s->child, &status, 0) < 0) {
            if (errno != EINTR) {
                ok = false;
                break;
            }
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    }
    unregister_stream(s);
    delete s;
    return ok ? 0 : -1;
}

namespace {

// Standard error's bytes, as stdio hands them over, put into standard output's buffer as they stand.
ssize_t message_write(void* cookie, const char* data, size_t n) {
    put_bytes(static_cast<text_stream*>(cookie), data, n);
    return static_cast<ssize_t>(n);
}

// True when descriptors 1 and 2 are one open file (one offset), as "2>&1" makes them.
bool one_open_file() {
#ifdef SYS_kcmp
    const long pid = ::getpid();
    return ::syscall(SYS_kcmp, pid, pid, 0 /* KCMP_FILE */, 1, 2) == 0;
#else
    return false;
#endif
}

}  // namespace

bool ts_take_stderr() {
    struct stat out;
    if (::isatty(2) || !ts_stdout_shares_stderr() || ::fstat(1, &out) != 0) return false;
    // Standard output held read-only (it was closed) stays apart: the messages still reach standard error.
    const int flags = ::fcntl(1, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
    // A regular file opened twice has an offset for each descriptor: writes through the one would land where
    // the other's go, so the two are left as they are.
    if (S_ISREG(out.st_mode) && !one_open_file()) return false;
    static const cookie_io_functions_t messages = {nullptr, message_write, nullptr, nullptr};
    FILE* f = ::fopencookie(ts_stdout(), "w", messages);
    if (!f) return false;
    // Unbuffered: every message goes into the shared buffer when it is written, after the letters before it.
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::fflush(stderr);
    own_stderr = stderr;
    stderr = f;
    messages_in_stdout = true;
    return true;
}

bool ts_stderr_taken() { return messages_in_stdout; }

void ts_message(const char* data, size_t n) {
    if (messages_in_stdout) {
        put_bytes(ts_stdout(), data, n);
        return;
    }
    std::FILE* const err = stderr;
#ifdef __GLIBC__
    // Bytes that fit the room in the stream's buffer go there as putc_unlocked puts one: a stream that is line
    // buffered or unbuffered, or that has no buffer yet, shows none, and its writes go through the library. The
    // buffer is never filled to its end here: a full one is what ts_flush_on_signal takes for one being written.
    if (err->_IO_write_end - err->_IO_write_ptr > static_cast<ptrdiff_t>(n)) {
        std::memcpy(err->_IO_write_ptr, data, n);
        err->_IO_write_ptr += n;
        return;
    }
#endif
    // The program has one thread: the stream's lock is not taken.
    if (n == 1) putc_unlocked(data[0], err);
    else fwrite_unlocked(data, 1, n, err);
}

bool ts_stdout_shares_stderr() {
    struct stat out, err;
    if (::fstat(1, &out) != 0 || ::fstat(2, &err) != 0) return true;
    if (out.st_dev != err.st_dev || out.st_ino != err.st_ino) return false;
    // The null device keeps nothing, so no order can show there.
    struct stat null_device;
    return !(S_ISCHR(out.st_mode) && ::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
             out.st_rdev == null_device.st_rdev);
}

void ts_flush_all() {
    for (auto* s : open_streams) {
        if (!s) continue;
        // The check is asked once: a failure inside it that ends the program comes back here without it.
        bool (*may_release)() = s->may_release_at_exit;
        s->may_release_at_exit = nullptr;
        if (s->held && may_release && may_release()) ts_release(s);
        drain(s);
    }
}

namespace {

// How long a pipe or terminal may take to have room for the next piece of the last output.
constexpr int SIGNAL_WRITE_WAIT_MS = 200;

// write(2) of the bytes, for a signal handler. A regular file takes them at once; anything else gets them in
// pieces that fit the room it reports, so that a reader that has stopped reading cannot hold the program.
void write_on_signal(int fd, const char* p, size_t n) {
    struct stat st;
    const bool may_block = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    while (n > 0) {
        size_t piece = n;
        if (may_block) {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, SIGNAL_WRITE_WAIT_MS) != 1 || !(ready.revents & POLLOUT)) return;
            if (piece > PIPE_BUF) piece = PIPE_BUF;
        }
        ssize_t w = ::write(fd, p, piece);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

// A buffer that the program was handing to write(2) when the signal came is left alone: the signal is taken when
// that call returns, before the buffer is marked empty, so its bytes may be written already.
void ts_flush_on_signal() {
    for (auto* s : open_streams)
        if (s && !s->held && !s->dropped && !s->writing && s->n > 0 && s->n <= sizeof s->buf) write_on_signal(s->fd, s->buf, s->n);
#ifdef __GLIBC__
    // The messages that standard error's own buffer holds (it is fully buffered when it goes to a file). A full
    // buffer is the one that the C library is writing out.
    const char* begin = stderr->_IO_write_base;
    const char* end = stderr->_IO_write_ptr;
    if (begin && end > begin && end != stderr->_IO_buf_end)
        write_on_signal(2, begin, static_cast<size_t>(end - begin));
#endif
}
