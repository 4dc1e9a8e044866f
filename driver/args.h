// The command-line option grammar.
#pragma once

#include "input/getter.h"

// The argument source as it stood at the first character of the first command-line word.
extern getter args_snapshot;

// Reads the default texts and the words into opts. Returns false when the text could not be read whole.
bool parse_arguments(char* const* envp, char* const* argv, const char* const* names);
