// The token matcher: one grammar expectation per call.
#pragma once

#include "input/getter.h"
#include "scanner/typedef.h"

struct text_stream;

// The open diagnostic file "diagfile", or null: every match is traced to it while it is open.
extern text_stream* diag_stream;

// Matches pattern at the getter's position; text receives what was read (or is made absent). Returns 1 or 0.
// A pattern is "" (matches at once), a kind of item ("<token_line>", "<token_file>", "<filename_line>",
// "<filename_file>", "<tagfill_line>"; with a last '?' nothing there matches too, the text made absent), "<=b>"
// ('=' and a value), "<designator>" ('/' and a word), "<flags>", ";" (the line's end), "EOF", or else a word
// compared ignoring case: after blanks and line ends, at the very next character after a leading '!', or, after a
// leading '>', a word of one character searched for further on (skipped up to, and left to be read).
int next(getter* g, const char* pattern, owned_text& text);
