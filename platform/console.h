// The console: one key with echo, one line, both from the same buffered standard-input stream.
#pragma once

// Waits for one key from standard input and returns it (echoed by the terminal). End of input gives 'Q'.
signed char read_key();
// Writes "<prompt> -> " to standard error and returns one line from standard input without its line end.
// The text stays valid until the next call; end of input gives "".
const char* ask_line(const char* prompt);
// Puts the terminal back as it was, if a key read changed it (used on the way out and on signals).
void console_restore();
// Size of the line buffer of ask_line: longer lines are cut to this many characters less one.
inline constexpr int ASK_LINE_SIZE = 1024;
