// The fatal report, the open-failure report and the program's one exit.
#include "platform/fatal.h"

#include "platform/console.h"
#include "platform/textout.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
exit_hook current_hook = nullptr;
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
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
    std::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);
}

void fatal_error(int line, const char* module, const char* format, ...) {
    std::fputs("FATAL ERROR: ", stderr);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fprintf(stderr, "\nat line %d in file %s\n", line, module);
    program_exit(1);
}

void report_open_failure(const char* verb, const char* name) {
    std::fputs("Sorry, ", stderr);
    std::fprintf(stderr, "Can't %s file %s", verb, name);
    std::fputs("\n", stderr);
    program_exit(1);
}
