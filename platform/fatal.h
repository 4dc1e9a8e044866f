// The fatal report, the open-failure report, and the single exit that every report goes through.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

// Writes "FATAL ERROR: ", the formatted message and "\nat line %d in file %s\n" to standard error, then exits 1.
[[noreturn]] void fatal_error(int line, const char* module, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes "Sorry, Can't <verb> file <name>\n" to standard error and exits 1 (verb: "read from" or "write to").
[[noreturn]] void report_open_failure(const char* verb, const char* name);

// Ends the program: flushes every open text stream, then exits with the status (or calls the exit hook).
[[noreturn]] void program_exit(int status);

// Replaces the process exit, so that tests and fuzz targets can run fatal paths in-process. The hook must not
// return (a test hook throws); null restores the real exit.
using exit_hook = void (*)(int status);
void set_exit_hook(exit_hook hook);

// Outside text as a message shows it: every control character (bytes 0..31 and 127) written as \t, \n, \r, \f
// or \xNN, so that what a file or a launcher holds cannot drive the terminal.
std::string shown_text(std::string_view text);

// A fatal report from the current source line of the module named by the file's kModule.
#define FATAL(...) fatal_error(__LINE__, kModule, __VA_ARGS__)
