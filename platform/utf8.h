// UTF-8 text: validation, characters, case folding and display widths (the Unicode
// properties from glibc's C.UTF-8 locale, whatever the user's locale).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The index of the first byte that does not begin a valid UTF-8 sequence (an overlong form, a surrogate, a code
// point above U+10FFFF, a stray continuation byte, a sequence cut short), or npos when the text is valid.
size_t utf8_invalid_at(std::string_view text);

// The length of the valid UTF-8 sequence that begins at text[at] (1 for ASCII), or 0 when none does.
size_t utf8_length_at(std::string_view text, size_t at);

// The character that begins at text[*at] (valid UTF-8 there), and *at moved past it.
char32_t utf8_next(std::string_view text, size_t* at);

// Appends the character's UTF-8 form.
void utf8_append(std::u32string_view chars, std::string* out);

// The characters of valid UTF-8 text, each folded without regard to case (simple case folding: every character
// and its upper- and lower-case forms fold alike).
std::u32string utf8_folded(std::string_view text);

// The columns a character takes on a terminal or a page: 2 for East Asian wide and fullwidth ones, 0 for
// combining marks and other characters of no width, 1 for the rest (a control character counts 1).
int display_width(char32_t c);
