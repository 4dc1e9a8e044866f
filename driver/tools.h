// Shared helpers: wildcard comparison, ordinal words, and letter printing.
#pragma once

#include "driver/sink.h"
#include "input/getter.h"
#include "scanner/compose.h"
#include "scanner/form.h"

#include <cstdint>
#include <span>

struct text_stream;

// 0 when the two texts match ('*' any run, '?' one character, in either text), non-zero otherwise.
int pattern_compare(const char* a, const char* b);
// The same over characters (code points): '?' is one character.
int pattern_compare(const char32_t* a, const char32_t* b);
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
    text_stream* straight = nullptr;  // the stream letters are composed straight into, chosen at the first letter
};
// Prints one letter from the template to each of the sinks (the screen or printer, a copy file, ...). The template
// is read through t: opened at the first letter, put back to its opening state for each later one.
void print_letter(letter_template& t, const char* letterfile, const letter_sinks& sinks);

// The letters' sink: standard output, or under /print the print spooler (started at the first line). Its failure
// is "Can't write the letters to standard output" or "The print spooler lpr failed"; its end waits for the
// spooler.
letter_sink& letters_sink();

// A copy of every letter in an open stream, each page once (a page shown again at a pause is not); every line is
// written on at once, and a failed write is "Write error 1xN" with the line's length. finish ends the stream at
// the run's end.
class copy_file_sink final : public letter_sink {
public:
    copy_file_sink(text_stream* stream, void (*finish)(text_stream*)) : stream_(stream), finish_(finish) {}
    void line(std::string_view text, bool plain, bool form_feed) override;
    void end_letter(bool) override {}
    void end_run() override { finish_(stream_); }
    void check() override;
    bool takes_reprints() const override { return false; }

private:
    text_stream* stream_;
    void (*finish_)(text_stream*);
    size_t last_line_ = 0;
};
// How the writes to a letters' stream (standard output or the spooler) have gone. A failed standard output whose
// reader has gone away ends the program here as a Unix filter ends; any other failure is the caller's to report.
enum letter_stream_state { LETTERS_WRITTEN, LETTERS_LOST, SPOOLER_FAILED };
letter_stream_state letter_stream_status(text_stream* out);
// The spooler's command and its words (null-ended), when it is not "lpr": the Linux command line's --print.
extern char* const* printer_command;
// Closes the printer stream if a letter opened it; reports a failed spooler.
void close_printer();
