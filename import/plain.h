// Header text made plain ASCII with ICU, and shown in messages as the user wrote it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum plain_fault : uint8_t {
    PLAIN_OK = 0,
    PLAIN_OUT_OF_MEMORY,
    PLAIN_NO_DATA,  // ICU cannot load its normalization data
};

// Appends text, read as UTF-8, in plain ASCII, one character at a time: a character's compatibility
// decomposition (ICU's NFKD) without its nonspacing marks, where that is all ASCII ("é" gives "e", "ﬁ" "fi",
// "Ｆ" "F", a combining accent nothing), else a '_' ("ß", "Ø", a letter of another script); each byte that is no
// part of a UTF-8 character gives a '_' too. Any other result has the library's reason in error.
plain_fault append_plain_ascii(std::string& out, std::string_view text, std::string& error);

// Text as a message quotes it, between two quote characters: printable characters as they are, anything else
// (controls, format characters, bytes that are no UTF-8) as \xHH, the quote and a backslash after a backslash;
// cut after 60 bytes.
std::string quoted_text(std::string_view text, char quote);
