// The merge run: reading the address list person by person and printing the letters.
#pragma once

#include "scanner/typedef.h"

// Runs the whole merge from the committed settings; returns 0 (or ends the program).
int merge_run();
// Lowercases a key value in place, resolving any tag references in it first.
void normalize_key(owned_text& key);
