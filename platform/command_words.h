// A command's text split into words as a shell splits them, without a shell (no expansion of any kind).
#pragma once

#include <string>
#include <vector>

// Blanks separate words; '...' keeps everything as it is; "..." keeps everything but \" \\ \$ \` (a backslash
// before one of those is dropped); a backslash elsewhere keeps the next character. False, with *error, for an
// unclosed quote or a text without a word.
bool split_command(const std::string& text, std::vector<std::string>* words, std::string* error);
