// The merge run: reading the address list person by person and printing the letters.
#pragma once

#include "scanner/typedef.h"

struct text_stream;

// Runs the whole merge from the committed settings; returns 0 (or ends the program).
int merge_run();

// The steps of a run that the Linux command line's run shares with merge_run, in their order.
// The diagnostic file's name ("diagfile" unless the Linux command line names another).
extern const char* diag_file_name;
// Under settings.diag: opens the diagnostic file (refused when it is an input), its trace held back while a
// search file is still to name the address list; say_so writes "Diagnostic file opened".
void open_diagnostic_file(bool say_so);
// Once the address list is known (the search file read): the diagnostic file checked against every input and
// written from then on, and standard output refused when it is one of the inputs.
void check_outputs_once_the_list_is_known();
// An output file that is one of the run's files (or the diagnostic file) is refused, ending the program.
void refuse_an_input(const char* output);
// Opens a file for writing as a text stream, or reports that it cannot and ends the program.
text_stream* open_for_writing(const char* name);
// Ends a DOS text file: its byte 26, then the close; a failure is fatal.
void close_text_file(text_stream* s);
// The first-page prompt: ENTER goes on, Q ends the program.
void ask_before_the_first_page();
// Lowercases a key value in place, resolving any tag references in it first.
void normalize_key(owned_text& key);
struct tag_record;
// The key tag's value, which holds references, resolved and lowercased into key (a report while it is resolved
// names the item that set the value); returns its text.
const char* resolved_key(const tag_record* key_tag, owned_text& key);
