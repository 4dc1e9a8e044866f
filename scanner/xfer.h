// Handing a finished scan's text out of the store, and trimming the store's trailing blanks.
#pragma once

#include "scanner/c.h"

#include <string_view>

// Terminates the scan's text and puts store and stack back to the mark; the text stays in the store, where it
// is valid until the store is written again.
std::string_view store_release(const store_mark* m);
// Terminates the scan's text, puts store and stack back to the mark, and replaces *out with a copy of the text.
void store_transfer(const store_mark* m, owned_text& out);
// Drops trailing blanks and tabs after the mark (a '"' is dropped and stops); returns the bytes left.
int trim_blanks(const store_mark* m);
// Rewrites text in place: tabs become '>' and blanks '_'. Returns text.
char* show_blanks(char* text);
