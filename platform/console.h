// The console: one key with echo, one line, both from the same buffered standard-input stream.
#pragma once

// Waits for one key from standard input and returns it (echoed by the terminal). End of input gives 'Q'.
signed char read_key();
// The exit status of a quit by 'Q' at a key prompt, once its "\n" is written: 0 for the user's answer; 1 when it
// was the end of input, which is then reported on standard error.
int quit_status_at_prompt();
// Writes "<prompt> -> " to standard error and returns one line from standard input without its line end.
// The text stays valid until the next call; end of input gives "".
const char* ask_line(const char* prompt);
// Whether a key or a line has been asked for.
bool console_has_asked();
// Whether standard error is a terminal (where a line of progress may be drawn).
bool stderr_is_terminal();
// From now on a key or a line asked for ends the program with the report (a line): there is nowhere to read one.
void console_without_keys(const char* report);
// Reads keys and lines from the terminal (/dev/tty) from now on, not from standard input (which carries data);
// false (errno set) when there is no terminal.
bool console_keys_from_terminal();
// Puts the terminal back as it was, if a key read changed it (used on the way out and on signals).
void console_restore();
// Installs the signal handling of the whole run (once; the first key read does it too): every signal that ends
// the program puts the terminal back and sends the buffered output on first; Ctrl-Z gives the terminal back while
// the program is stopped and a key read takes single-key mode again when it goes on; SIGXFSZ is ignored, so that
// a write beyond the file size limit fails (EFBIG) and is reported. Signals found ignored are left ignored.
void console_catch_signals();
// From now on the first SIGINT or SIGTERM does not end the program: it is noted for console_stop_signal(), so that
// the run can finish the step it is in and end by itself. A second one ends the program at once, as ever.
void console_defer_stop_signals();
// The SIGINT or SIGTERM noted since console_defer_stop_signals(), or 0.
int console_stop_signal();
// Makes a new file as make_unique_file does (the template's "XXXXXX" replaced in place by the name's end) and has
// every signal that ends the program remove it first while the template holds a name: an interrupted run leaves
// no temporary file behind. The template must last as long as the program; its owner empties it (first byte
// '\0') when the file is gone or renamed. The signals wait while the file is made, so that none finds it made and
// not yet named. At most two such files at a time; -1 with errno set when the file cannot be made.
int make_file_removed_on_signal(char* name_template);
// Size of the line buffer of ask_line: longer lines are cut to this many characters less one.
inline constexpr int ASK_LINE_SIZE = 1024;
// Messages to a file or a pipe of their own are collected in a buffer (every exit and every prompt flushes it);
// on a terminal, or beside the letters in one file, they are not, and the result is false.
bool buffer_messages();
// Whether buffer_messages collected the messages in a buffer: standard output did not share their file then.
bool messages_buffered();
// Keys and answers are taken from a standard input that is not a terminal one byte at a time, so that an input
// opened on the same pipe (\dev\stdin) gets every byte after them.
void read_input_bytewise();
