// The token matcher: one grammar expectation per call.
#pragma once

#include "input/getter.h"
#include "scanner/typedef.h"

struct text_stream;

// The open diagnostic file "diagfile", or null: every match is traced to it while it is open.
extern text_stream* diag_stream;

// Matches pattern at the getter's position; text receives what was read (or is made absent). Returns 1 or 0.
int next(getter* g, const char* pattern, owned_text& text);
