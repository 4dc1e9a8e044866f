// Handing a finished scan's text out of the store, and trimming the store's trailing blanks.
#pragma once

#include "platform/words.h"
#include "scanner/c.h"

#include <string_view>

// Terminates the scan's text and puts store and stack back to the mark; the text stays in the store, where it
// is valid until the store is written again.
std::string_view store_release(const store_mark* m);
// Terminates the scan's text, puts store and stack back to the mark, and replaces *out with a copy of the text.
void store_transfer(const store_mark* m, owned_text& out);
// Replaces out with a copy of s, in out's own block when that is big enough (any text's block holds a short one:
// that is copied in line; text_assign_any asks the heap for the block's size).
void text_assign_any(owned_text& out, std::string_view s);
inline void text_assign(owned_text& out, std::string_view s) {
    if (!out || s.size() >= TEXT_BLOCK_MIN) return text_assign_any(out, s);
    copy_short(out.get(), s.data(), s.size());
    out.get()[s.size()] = '\0';
}
// The length of the text without its trailing blanks and tabs and then one '"'.
inline size_t trimmed_length(const unsigned char* text, size_t n) {
    // Most texts end in a byte above all three (a letter, a digit).
    static_assert(' ' < '"' && '\t' < '"', "a byte above '\"' is neither a blank nor a tab");
    if (n > 0 && text[n - 1] > '"') return n;
    while (n > 0) {
        const unsigned char last = text[n - 1];
        if (last == ' ' || last == '\t') {
            --n;
            continue;
        }
        if (last == '"') --n;
        break;
    }
    return n;
}
// Drops trailing blanks and tabs after the mark (a '"' is dropped and stops); returns the bytes left.
int trim_blanks(const store_mark* m);
// Rewrites text in place: tabs become '>' and blanks '_'. Returns text.
char* show_blanks(char* text);
