// The fatal report, the open-failure report, and the single exit that every report goes through.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// Writes "FATAL ERROR: ", the formatted message and "\nat line %d in file %s\n" to standard error, then exits 1.
[[noreturn]] void fatal_error(int line, const char* module, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Where the input being read stands while the object lives: a fatal report then names it on a line of its own
// after the report, "in file NAME line N" (or "in file NAME" without a line counter). The name is the file's
// name as the user gave it; the counters are the reader's own, read when the report is made (a character
// counter of all ones, right after a line feed, counts as the end of the line before; a line counter of 0 names
// no line). Places nest: the innermost one is named.
class input_place {
public:
    explicit input_place(const char* name, const uint32_t* line = nullptr, const uint16_t* charno = nullptr);
    ~input_place();
    input_place(const input_place&) = delete;
    input_place& operator=(const input_place&) = delete;
    // From here on the report names the line these counters give.
    void follow(const uint32_t* line, const uint16_t* charno) {
        line_ = line;
        charno_ = charno;
    }
    // Writes the line that names this place (nothing when it has no name); allocates nothing, so that it also
    // serves the report of exhausted memory.
    void write_to(std::FILE* out) const;
    // The Linux form's place: "NAME:LINE: error: " (the line when known), nothing away from a file.
    void write_place_to(std::FILE* out) const;

private:
    const char* name_;
    const uint32_t* line_;
    const uint16_t* charno_;
    input_place* outer_;
};

// Writes "Sorry, Can't <verb> file <name>\n" to standard error and exits 1 (verb: "read from" or "write to").
// The failure's reason (errno when called) follows on a line of its own unless the file is simply not there.
[[noreturn]] void report_open_failure(const char* verb, const char* name);

// From now on fatal and open-failure reports take the Linux command line's form ("brimox: ..."), without the
// source line and module of the DOS form.
void use_linux_reports();
bool linux_reports_used();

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

// Outside text as a message shows it: every control character (bytes 0..31 and 127) written as \t, \n, \r, \f
// or \xNN, so that what a file or a launcher holds cannot drive the terminal. put_shown writes it to a stream;
// shown_into writes it and a terminating NUL into out, which holds shown_width(text) + 1 bytes.
void put_shown(std::FILE* out, std::string_view text);
size_t shown_width(std::string_view text);
void shown_into(char* out, std::string_view text);

// A fatal report from the current source line of the module named by the file's kModule.
#define FATAL(...) fatal_error(__LINE__, kModule, __VA_ARGS__)

// Room for count objects of size bytes, zero-filled; when there is none, the fatal report "OOPS! Out of memory"
// from the given line and module.
void* zeroed_block(size_t count, size_t size, int line, const char* module);
// zeroed_block reporting from the current source line of the module named by the file's kModule.
#define ZEROED(count, size) zeroed_block((count), (size), __LINE__, kModule)

// The report of exhaustion from the current line and module, when the allocation (a pointer, or a condition
// that is false when the memory is there) failed.
#define NEED_MEMORY(had) \
    do {                 \
        if (!(had)) fatal_error(__LINE__, kModule, "OOPS! Out of memory"); \
    } while (0)

// After a failed open (or stream) of the file shown as name: the report of exhaustion when errno is ENOMEM (from
// the given line and module), else the open-failure report ("read from" or "write to"). Ends the program.
[[noreturn]] void report_failed_open(const char* verb, const char* name, int line, const char* module);
#define OPEN_FAILED(verb, name) report_failed_open((verb), (name), __LINE__, kModule)
