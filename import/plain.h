// Header text made plain ASCII with ICU, and shown in messages as the user wrote it.
#pragma once

#include <string>
#include <string_view>

// Appends text, read as UTF-8, in plain ASCII: accents dropped and letters given their ASCII form by ICU's
// transforms ("Prénom" gives "Prenom", "Straße" "Strasse", "Øre" "Ore"); each character left without one, and
// each byte that is no part of a UTF-8 character, gives a '_'. False, with the library's reason in error, when
// ICU cannot make its transform.
bool append_plain_ascii(std::string& out, std::string_view text, std::string& error);

// Text as a message quotes it, between two quote characters: printable characters as they are, anything else
// (controls, format characters, bytes that are no UTF-8) as \xHH, the quote and a backslash after a backslash;
// cut after 60 bytes.
std::string quoted_text(std::string_view text, char quote);
