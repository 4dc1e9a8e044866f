// The fatal report, the open-failure report, and the single exit that every report goes through.
#pragma once

#include <cstdarg>

// Writes "FATAL ERROR: ", the formatted message and "\nat line %d in file %s\n" to standard error, then exits 1.
[[noreturn]] void fatal_error(int line, const char* module, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes "Sorry, Can't <verb> file <name>\n" to standard error and exits 1 (verb: "read from" or "write to").
[[noreturn]] void report_open_failure(const char* verb, const char* name);

// Ends the program: flushes every open text stream, then exits with the status (or calls the exit hook).
[[noreturn]] void program_exit(int status);

// Ends the program as a Unix filter ends when the reader of its output has gone away: every open text stream is
// flushed as on any exit, then the process dies by SIGPIPE (status 141 in the shell). The exit hook, when set,
// is called with 128 + SIGPIPE.
[[noreturn]] void program_exit_reader_gone();

// Replaces the process exit, so that tests and fuzz targets can run fatal paths in-process. The hook must not
// return (a test hook throws); null restores the real exit.
using exit_hook = void (*)(int status);
void set_exit_hook(exit_hook hook);

// A fatal report from the current source line of the module named by the file's kModule.
#define FATAL(...) fatal_error(__LINE__, kModule, __VA_ARGS__)
