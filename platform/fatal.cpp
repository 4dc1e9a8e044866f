// The fatal report, the open-failure report and the program's one exit.
#include "platform/fatal.h"

#include "platform/console.h"
#include "platform/textout.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Reports are written to standard error and then go through one exit path, which flushes the text
// streams, restores the terminal and passes the status to an installed hook or else to the process
// exit. The input_place objects form a linked stack headed by innermost_place, so that fatal_error
// can name the input being read. One escaping helper serves measuring, copying and printing of
// outside text, which keeps the three in agreement.
exit_hook current_hook = nullptr;
input_place* innermost_place = nullptr;
}

input_place::input_place(const char* name, const uint32_t* line, const uint16_t* charno)
    : name_(name), line_(line), charno_(charno), outer_(innermost_place) {
    // The initializer has already saved the old head in outer_. Places must be destroyed in
    // reverse order of construction, since the destructor simply puts that head back.
    innermost_place = this;
}

input_place::~input_place() { innermost_place = outer_; }

void input_place::write_to(std::FILE* out) const {
    if (!name_) return;
    std::fputs("in file ", out);
    put_shown(out, name_);
    // A line counter of 0 has not met a line yet.
    if (line_ && *line_ != 0) {
        uint32_t n = *line_;
        if (charno_ && *charno_ == 0xFFFF && n > 1) --n;
        std::fprintf(out, " line %lu", static_cast<unsigned long>(n));
    }
    std::fputs("\n", out);
}

void input_place::write_place_to(std::FILE* out) const {
    if (!name_) return;
    put_shown(out, name_);
    if (line_ && *line_ != 0) {
        uint32_t n = *line_;
        if (charno_ && *charno_ == 0xFFFF && n > 1) --n;
        std::fprintf(out, ":%lu", static_cast<unsigned long>(n));
    }
    std::fputs(": error: ", out);
}

void set_exit_hook(exit_hook hook) { current_hook = hook; }

void program_exit(int status) {
    ts_flush_all();
    std::fflush(stderr);
    console_restore();
    if (current_hook) current_hook(status);
    std::exit(status);
}

void program_exit_reader_gone() {
    ts_flush_all();
    std::fflush(stderr);
    console_restore();
    if (current_hook) current_hook(128 + SIGPIPE);
    // SIGPIPE must have its default action and be unblocked before the raise, or it would be
    // ignored, handled or left pending.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
    std::raise(SIGPIPE);
    // Reached only if the signal did not end the process; it gives the matching status without
    // running exit handlers.
    std::_Exit(128 + SIGPIPE);
}

namespace {
bool linux_reports = false;
}  // namespace

void use_linux_reports() { linux_reports = true; }
bool linux_reports_used() { return linux_reports; }

void fatal_error(int line, const char* module, const char* format, ...) {
    if (linux_reports) {
        // "brimox: FILE:LINE: error: text", or "brimox: text" away from a file; no source line or module.
        std::fputs("brimox: ", stderr);
        if (innermost_place) innermost_place->write_place_to(stderr);
        va_list ap;
        va_start(ap, format);
        std::vfprintf(stderr, format, ap);
        va_end(ap);
        std::fputs("\n", stderr);
        program_exit(1);
    }
    std::fputs("FATAL ERROR: ", stderr);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fprintf(stderr, "\nat line %d in file %s\n", line, module);
    if (innermost_place) innermost_place->write_to(stderr);
    program_exit(1);
}

void* zeroed_block(size_t count, size_t size, int line, const char* module) {
    void* p = std::calloc(count, size);
    if (!p) fatal_error(line, module, "OOPS! Out of memory");
    return p;
}

namespace {

// The escape that shows control character c, written into buf (at most five bytes with its end); null for a
// character shown as it is.
const char* escape_of(unsigned char c, char* buf) {
    static constexpr char HEX[] = "0123456789abcdef";
    if (c >= 32 && c != 127) return nullptr;
    buf[0] = '\\';
    // Ends the two-character escapes; the default case overwrites it with the first hex digit.
    buf[2] = '\0';
    switch (c) {
    case '\t': buf[1] = 't'; break;
    case '\n': buf[1] = 'n'; break;
    case '\r': buf[1] = 'r'; break;
    case '\f': buf[1] = 'f'; break;
    default:
        buf[1] = 'x';
        // Byte 27 has the halves 1 and 11 and becomes \x1b, which with its NUL fills all five
        // bytes of buf.
        buf[2] = HEX[c >> 4];
        buf[3] = HEX[c & 15];
        buf[4] = '\0';
    }
    return buf;
}

}  // namespace

size_t shown_width(std::string_view text) {
    size_t n = 0;
    char buf[5];
    for (char ch : text) {
        const char* e = escape_of(static_cast<unsigned char>(ch), buf);
        // A tab between two letters gives 1 + 2 + 1 = 4.
        n += e ? std::strlen(e) : 1;
    }
    return n;
}

void shown_into(char* out, std::string_view text) {
    char buf[5];
    for (char ch : text) {
        if (const char* e = escape_of(static_cast<unsigned char>(ch), buf)) {
            const size_t n = std::strlen(e);
            std::memcpy(out, e, n);
            out += n;
        } else {
            *out++ = ch;
        }
    }
    *out = '\0';
}

void put_shown(std::FILE* out, std::string_view text) {
    char buf[5];
    for (char ch : text) {
        if (const char* e = escape_of(static_cast<unsigned char>(ch), buf)) std::fputs(e, out);
        else std::fputc(ch, out);
    }
}

void report_failed_open(const char* verb, const char* name, int line, const char* module) {
    if (errno == ENOMEM) fatal_error(line, module, "OOPS! Out of memory");
    report_open_failure(verb, name);
}

void report_open_failure(const char* verb, const char* name) {
    const int reason = errno;
    if (linux_reports) {
        std::fprintf(stderr, "brimox: cannot %s '%s': %s\n", verb[0] == 'r' ? "read" : "write", name,
                     std::strerror(reason ? reason : EIO));
        program_exit(1);
    }
    std::fputs("Sorry, ", stderr);
    std::fprintf(stderr, "Can't %s file %s", verb, name);
    std::fputs("\n", stderr);
    // A missing file says all there is to say; any other failure (no more descriptors, no permission, a folder)
    // is named on a line of its own.
    if (reason != 0 && reason != ENOENT) std::fprintf(stderr, "%s\n", std::strerror(reason));
    program_exit(1);
}
