// DOS text output streams: standard output, disk files and the printer spooler, every "\n" written as "\r\n".
#pragma once

#include <cstddef>

struct text_stream;
struct file_identity;

// Bytes a stream holds before it writes them on. Large writes cost the kernel less a byte (a 90 MB file written
// 512 KiB a call takes about two thirds of the system time of 64 KiB calls), and the buffer still sits in a
// processor's second-level cache while write(2) copies it.
inline constexpr size_t TS_BUFFER_BYTES = size_t{512} * 1024;

// Standard output as a DOS text stream (one instance for the whole run).
text_stream* ts_stdout();
// A file opened for writing (created or truncated) as a DOS text stream; null when it cannot be opened.
text_stream* ts_open_file(const char* name);
// A file opened for writing whose bytes are held back: nothing in it is changed (it is not even emptied) until
// ts_release, so that the caller may first check what the file is. Until then bufferfuls wait in memory; at the
// program's end they are written only when may_release_at_exit (if given) says so, and are dropped otherwise.
text_stream* ts_open_file_held(const char* name, bool (*may_release_at_exit)());
// Empties the held stream's file and writes what waited; from then on it is an ordinary stream. False when that
// failed (the stream's error is set).
bool ts_release(text_stream* s);
// Throws away what the stream holds and whatever is written to it from now on (its file must not be touched).
void ts_drop(text_stream* s);
// The same for every open stream.
void ts_drop_all();
// Which file the stream writes to.
bool ts_identify(const text_stream* s, file_identity* id);
// A pipe into the print spooler "lpr" found on PATH; null (with errno set) when it cannot be started.
text_stream* ts_open_printer();

// A spooler of the caller's: command[0] found on PATH, started with the words of command (null-ended).
text_stream* ts_open_printer_command(char* const* command);
// A Unix text stream writes "\n" as it is (a new stream is DOS text).
void ts_set_unix_text(text_stream* s, bool unix_text);
bool ts_unix_text(const text_stream* s);

// Buffered writes; "\n" goes out as "\r\n". A failed write sets the stream's error indicator.
void ts_write(text_stream* s, const char* data, size_t n);
// The same for a text that holds no "\n" but perhaps as its last byte.
void ts_write_line(text_stream* s, const char* data, size_t n);
void ts_puts(text_stream* s, const char* text);
// The free end of the buffer, *avail bytes; bytes put there count once ts_commit is told.
char* ts_room(text_stream* s, size_t* avail);
// The first n bytes of the room are the stream's next bytes, written exactly as they stand.
void ts_commit(text_stream* s, size_t n);
// Writes the bytes exactly as given (no newline translation).
void ts_write_bytes(text_stream* s, const char* data, size_t n);
void ts_putc(text_stream* s, int c);
void ts_printf(text_stream* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes one byte exactly as given (no newline translation).
void ts_put_raw(text_stream* s, int byte);

// Sends the buffered bytes on; false when the stream has met an error (now or before).
bool ts_flush(text_stream* s);
// True once a write or flush on the stream has failed.
bool ts_error(const text_stream* s);
// True when that failure was a pipe whose reader has gone away.
bool ts_reader_gone(const text_stream* s);
// Flushes and closes the stream (for the printer: waits for the spooler). Returns 0, or -1 when anything failed.
// Standard output is flushed but stays open.
int ts_close(text_stream* s);

// True when standard output and standard error are the same file (a terminal, or both sent to one file or
// pipe): the order of letters and messages between them then shows, so neither may be held back. Both on the
// null device do not count: nothing shows there.
bool ts_stdout_shares_stderr();

// Writes all n bytes to the descriptor, going on after a signal or a short write; false (errno set) on an error.
bool write_all(int fd, const void* data, size_t n);
// When standard output and standard error are one file or pipe (not a terminal), standard error's messages are
// put into standard output's buffer from then on, in the order they are written among the letters, and go out
// with them a bufferful at a time (each flush of standard output hands them on), until the print spooler is
// started (which writes its own messages there). True when it did so; never for the null device (see above).
bool ts_take_stderr();
// True while standard error's messages go to standard output's buffer.
bool ts_stderr_taken();
// Writes a message as writing it to stderr does, straight into the letters' buffer while standard error is taken.
void ts_message(const char* data, size_t n);

// Flushes every open stream; used on the way out of the program.
void ts_flush_all();

// For a signal that ends the program: writes what every stream and standard error hold in their buffers straight
// to their files, with system calls only (safe in a signal handler). A pipe or terminal that takes nothing for a
// moment is given up rather than waited for.
void ts_flush_on_signal();
