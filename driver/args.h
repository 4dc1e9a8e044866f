// The command-line option grammar.
#pragma once

#include "input/getter.h"

// The argument source as it stood at the first character of the first command-line word.
extern getter args_snapshot;

// Reads the default texts and the words into opts. Returns false when the text could not be read whole.
bool parse_arguments(char* const* envp, char* const* argv, const char* const* names);

// Called when the option grammar cannot read the line, before anything of it is written, unless something has been
// asked at the console: the Linux command line's entry sets it, to read such a line its own way when it is meant
// so (it does not come back then).
extern void (*unreadable_line_hook)();
// Whether the last parse_arguments stopped at a text that it could not read.
extern bool line_unreadable;
