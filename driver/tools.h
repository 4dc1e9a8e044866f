// Shared helpers: wildcard comparison, ordinal words, and letter printing.
#pragma once

#include "input/getter.h"
#include "scanner/compose.h"
#include "scanner/form.h"

#include <cstdint>
#include <span>

struct text_stream;

// 0 when the two texts match ('*' any run, '?' one character, in either text), non-zero otherwise.
int pattern_compare(const char* a, const char* b);
// "st", "nd", "rd" or "th" for the count.
const char* ordinal_suffix(unsigned n);


// A template kept open across the letters of one run, with its state as opened and, when it could be read
// into pieces, its form (the letters are then made from the form and the template is not read again).
struct letter_template {
    owned_text bytes;  // the template's bytes when it is read from memory (declared first: freed last)
    getter_ptr g;
    getter opening;
    letter_form form;
    letter_plan plan;  // the form's pieces as written out, when the form is ready
    uint32_t piece = 0;  // the form's piece the next line starts at
};
// Prints one letter from the template to the screen or printer, with a copy to the copy stream (or null).
// The template is read through t: opened at the first letter, put back to its opening state for each later one.
void print_letter(letter_template& t, const char* letterfile, text_stream* copy);
// How the writes to a letters' stream (standard output or the spooler) have gone. A failed standard output whose
// reader has gone away ends the program here as a Unix filter ends; any other failure is the caller's to report.
enum letter_stream_state { LETTERS_WRITTEN, LETTERS_LOST, SPOOLER_FAILED };
letter_stream_state letter_stream_status(text_stream* out);
// Closes the printer stream if a letter opened it; reports a failed spooler.
void close_printer();
