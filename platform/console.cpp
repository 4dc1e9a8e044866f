// Console key and line reads, with the terminal switched to single-key mode only for the read of one key.
#include "platform/console.h"

#include "platform/textout.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios saved_mode;
volatile sig_atomic_t mode_changed = 0;

void restore_mode() {
    if (mode_changed) {
        ::tcsetattr(0, TCSANOW, &saved_mode);
        mode_changed = 0;
    }
}

void on_signal(int sig) {
    restore_mode();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Single-key mode for the lifetime of the object: no line editing, echo kept on.
class single_key_mode {
public:
    single_key_mode() {
        if (!::isatty(0) || ::tcgetattr(0, &saved_mode) != 0) return;
        static bool handlers = false;
        if (!handlers) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, on_signal);
            handlers = true;
        }
        struct termios raw = saved_mode;
        raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
        raw.c_lflag |= ECHO;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        mode_changed = 1;
        ::tcsetattr(0, TCSANOW, &raw);
    }
    ~single_key_mode() { restore_mode(); }
    single_key_mode(const single_key_mode&) = delete;
    single_key_mode& operator=(const single_key_mode&) = delete;
};

char line_buffer[ASK_LINE_SIZE];

void show_pending_output() {
    ts_flush(ts_stdout());
    std::fflush(stderr);
}

}  // namespace

void console_restore() { restore_mode(); }

signed char read_key() {
    show_pending_output();
    int c;
    {
        single_key_mode mode;
        c = std::getc(stdin);
    }
    if (c == EOF) return 'Q';
    return static_cast<signed char>(c);
}

const char* ask_line(const char* prompt) {
    std::fprintf(stderr, "%s -> ", prompt);
    show_pending_output();
    size_t n = 0;
    int c;
    while ((c = std::getc(stdin)) != EOF && c != '\n') {
        if (n + 1 < sizeof line_buffer) line_buffer[n++] = static_cast<char>(c);
    }
    if (n > 0 && line_buffer[n - 1] == '\r') --n;
    line_buffer[n] = '\0';
    return line_buffer;
}
