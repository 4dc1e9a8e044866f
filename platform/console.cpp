// Console key and line reads, with the terminal switched to single-key mode only for the read of one key, and
// the signal handling that keeps the terminal and the buffered output right whatever ends or stops the program.
#include "platform/console.h"

#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/textout.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Where keys are read: standard input, or the terminal itself when standard input carries data.
int key_fd = 0;
std::FILE* key_input = nullptr;  // null: stdin
}  // namespace

namespace {

// The terminal's mode before the key read began, and what the signal handlers need to know of the read.
struct termios saved_mode;
volatile sig_atomic_t key_read_active = 0;  // a key read has the terminal (between its two mode changes)
volatile sig_atomic_t mode_changed = 0;     // single-key mode is on and saved_mode must be put back

void restore_mode() {
    if (mode_changed) {
        ::tcsetattr(key_fd, TCSANOW, &saved_mode);
        mode_changed = 0;
    }
}

termios single_key_settings(const termios& from) {
    termios raw = from;
    raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
    raw.c_lflag |= ECHO;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// ---- signals --------------------------------------------------------------------------------------------------

// Every catchable signal whose default action ends the process (the real-time ones are added at run time).
// SIGXFSZ is not among them: it is ignored, so that a write beyond the file size limit fails with EFBIG and is
// reported like any other failed write.
constexpr int TERMINATING_SIGNALS[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

void set_action(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigfillset(&sa.sa_mask);  // no handler interrupts another
    sa.sa_flags = SA_RESTART;  // a key read goes on after a stop and a continue
    ::sigaction(sig, &sa, nullptr);
}

// Lets the signal take its default action now: the handler's own blocking of it is lifted for that.
void take_default_action(int sig) {
    set_action(sig, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
    ::raise(sig);
}

// The names of the files that a signal ending the program removes (each empty while it names none).
constexpr int MAX_REMOVED_FILES = 2;
const char* volatile removed_on_signal[MAX_REMOVED_FILES];

// Whether the first SIGINT or SIGTERM is only noted, and the one noted.
volatile sig_atomic_t stop_deferred = 0;
volatile sig_atomic_t stop_signal = 0;

// A signal that ends the program: the terminal is put back, what the program has written but still holds goes
// out and its temporary files are removed, then the signal ends the program as it would have without the handler.
void on_terminating_signal(int sig) {
    if (stop_deferred && stop_signal == 0 && (sig == SIGINT || sig == SIGTERM)) {
        stop_signal = sig;
        return;
    }
    int saved_errno = errno;
    restore_mode();
    ts_flush_on_signal();
    for (const char* name : removed_on_signal)
        if (name && name[0]) ::unlink(name);
    take_default_action(sig);
    errno = saved_errno;
}

// Ctrl-Z: the terminal is given back in its own mode while the program is stopped.
void on_stop(int sig) {
    int saved_errno = errno;
    restore_mode();
    take_default_action(sig);  // stops here until SIGCONT
    set_action(sig, on_stop);
    errno = saved_errno;
}

// Going on after a stop: a key read still waiting takes single-key mode again, from the terminal's mode as it is
// now (the shell may have changed it while the program was stopped). In the background the terminal is left
// alone until the program is brought to the foreground, which continues it again.
void on_continue(int) {
    int saved_errno = errno;
    if (key_read_active && ::tcgetpgrp(0) == ::getpgrp()) {
        termios now;
        if (mode_changed || ::tcgetattr(key_fd, &now) == 0) {
            if (!mode_changed) saved_mode = now;
            termios raw = single_key_settings(saved_mode);
            mode_changed = 1;
            ::tcsetattr(key_fd, TCSANOW, &raw);
        }
    }
    errno = saved_errno;
}

// A signal that is ignored (as nohup leaves SIGHUP) or handled by someone else (a memory checker's fault
// handlers) is left as it is. The handler is set and the action it replaced put back when that was not the
// default: one system call for most signals. The caller blocks every signal meanwhile, so that none arrives
// while a handler stands where it does not belong.
void catch_if_default(int sig, void (*handler)(int)) {
    struct sigaction ours {};
    ours.sa_handler = handler;
    sigfillset(&ours.sa_mask);  // no handler interrupts another
    ours.sa_flags = SA_RESTART;  // a key read goes on after a stop and a continue
    struct sigaction before {};
    if (::sigaction(sig, &ours, &before) != 0) return;
    if ((before.sa_flags & SA_SIGINFO) || before.sa_handler != SIG_DFL) ::sigaction(sig, &before, nullptr);
}

bool handlers_installed = false;

// ---- the key read ---------------------------------------------------------------------------------------------

// Single-key mode for the lifetime of the object: no line editing, echo kept on.
class single_key_mode {
public:
    single_key_mode() {
        if (!::isatty(key_fd) || ::tcgetattr(key_fd, &saved_mode) != 0) return;
        console_catch_signals();
        termios raw = single_key_settings(saved_mode);
        key_read_active = 1;
        mode_changed = 1;
        ::tcsetattr(key_fd, TCSANOW, &raw);
    }
    ~single_key_mode() {
        restore_mode();
        key_read_active = 0;
    }
    single_key_mode(const single_key_mode&) = delete;
    single_key_mode& operator=(const single_key_mode&) = delete;
};

char line_buffer[ASK_LINE_SIZE];
bool key_input_ended = false;
bool asked = false;
const char* no_keys_report = nullptr;

void refuse_without_keys() {
    if (!no_keys_report) return;
    std::fputs(no_keys_report, stderr);
    program_exit(1);
}

void show_pending_output() {
    ts_flush(ts_stdout());
    std::fflush(stderr);
}

}  // namespace

void console_catch_signals() {
    if (handlers_installed) return;
    handlers_installed = true;
    sigset_t every, before;
    sigfillset(&every);
    ::sigprocmask(SIG_BLOCK, &every, &before);
    set_action(SIGXFSZ, SIG_IGN);
    for (int sig : TERMINATING_SIGNALS) catch_if_default(sig, on_terminating_signal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_if_default(sig, on_terminating_signal);
    catch_if_default(SIGTSTP, on_stop);
    catch_if_default(SIGCONT, on_continue);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void console_restore() { restore_mode(); }

void console_defer_stop_signals() {
    console_catch_signals();
    stop_deferred = 1;
}

int console_stop_signal() { return stop_signal; }

int make_file_removed_on_signal(char* name_template) {
    int slot = 0;
    while (slot < MAX_REMOVED_FILES && removed_on_signal[slot] && removed_on_signal[slot] != name_template &&
           removed_on_signal[slot][0])
        ++slot;
    if (slot == MAX_REMOVED_FILES) {
        errno = EMFILE;
        return -1;
    }
    console_catch_signals();
    sigset_t ending, before;
    sigfillset(&ending);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    const int fd = make_unique_file(name_template);
    const int made_errno = errno;
    if (fd >= 0) removed_on_signal[slot] = name_template;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = made_errno;
    return fd;
}

signed char read_key() {
    asked = true;
    refuse_without_keys();
    show_pending_output();
    int c;
    {
        single_key_mode mode;
        c = std::getc(key_input ? key_input : stdin);
    }
    key_input_ended = c == EOF;
    if (c == EOF) return 'Q';
    return static_cast<signed char>(c);
}


int quit_status_at_prompt() {
    if (!key_input_ended) return 0;
    std::fputs("Sorry, standard input ended at the prompt\n", stderr);
    return 1;
}

bool console_has_asked() { return asked; }


void console_without_keys(const char* report) { no_keys_report = report; }

bool stderr_is_terminal() { return ::isatty(2) != 0; }

const char* ask_line(const char* prompt) {
    asked = true;
    refuse_without_keys();
    std::fprintf(stderr, "%s -> ", prompt);
    show_pending_output();
    size_t n = 0;
    int c;
    while ((c = std::getc(key_input ? key_input : stdin)) != EOF && c != '\n') {
        if (n + 1 < sizeof line_buffer) line_buffer[n++] = static_cast<char>(c);
    }
    if (n > 0 && line_buffer[n - 1] == '\r') --n;
    line_buffer[n] = '\0';
    return line_buffer;
}

namespace {
bool messages_in_buffer = false;
}  // namespace

bool buffer_messages() {
    if (::isatty(2) || ts_stdout_shares_stderr()) return false;
    // A buffer of the size the letters' stream has: a long merge writes about 80 bytes of messages a person.
    static char messages[TS_BUFFER_BYTES];
    std::setvbuf(stderr, messages, _IOFBF, sizeof messages);
    messages_in_buffer = true;
    return true;
}

bool messages_buffered() { return messages_in_buffer; }

bool console_keys_from_terminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    std::FILE* f = ::fdopen(fd, "r");
    if (!f) {
        ::close(fd);
        return false;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    key_input = f;
    key_fd = fd;
    return true;
}

void read_input_bytewise() {
    if (!::isatty(0)) std::setvbuf(stdin, nullptr, _IONBF, 0);
}
