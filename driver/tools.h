// Shared helpers: wildcard comparison, ordinal words, and letter printing.
#pragma once

#include "input/getter.h"
#include "scanner/form.h"

#include <cstdint>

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
    uint32_t piece = 0;  // the form's piece the next line starts at
};
// Prints one letter from the template to the screen or printer, with a copy to the copy stream (or null).
// The template is read through t: opened at the first letter, put back to its opening state for each later one.
void print_letter(letter_template& t, const char* letterfile, text_stream* copy);
// Closes the printer stream if a letter opened it; reports a failed spooler.
void close_printer();
