// The fatal report, the open-failure report and the program's one exit.
#include "platform/fatal.h"

#include "platform/console.h"
#include "platform/textout.h"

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

void fatal_error(int line, const char* module, const char* format, ...) {
    std::fputs("FATAL ERROR: ", stderr);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fprintf(stderr, "\nat line %d in file %s\n", line, module);
    program_exit(1);
}

std::string shown_text(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 32 && c != 127) {
            shown += ch;
            continue;
        }
        shown += '\\';
        switch (c) {
        case '\t': shown += 't'; break;
        case '\n': shown += 'n'; break;
        case '\r': shown += 'r'; break;
        case '\f': shown += 'f'; break;
        default:
            shown += 'x';
            shown += HEX[c >> 4];
            shown += HEX[c & 15];
        }
    }
    return shown;
}

void report_open_failure(const char* verb, const char* name) {
    std::fputs("Sorry, ", stderr);
    std::fprintf(stderr, "Can't %s file %s", verb, name);
    std::fputs("\n", stderr);
    program_exit(1);
}
