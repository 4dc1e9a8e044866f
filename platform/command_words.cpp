// Splitting a command's text into words by the shell's quoting rules, nothing expanded.
#include "platform/command_words.h"

// One pass builds the current word character by character and stores it at an unquoted blank or at
// the end of the text. Quoted parts join whatever touches them, so a'b c'd is the single word ab
// cd. After an unclosed quote, *words still holds the words completed before it.
bool split_command(const std::string& text, std::vector<std::string>* words, std::string* error) {
    words->clear();
    std::string word;
    bool in_word = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words->push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        // Set before the quotes are looked at, so that '' counts as a word although it adds no
        // characters.
        in_word = true;
        if (c == '\\') {
            if (++i == text.size()) break;  // a backslash at the very end stands for nothing
            // A backslash before a newline drops both, which joins the two lines.
            if (text[i] != '\n') word += text[i];
        } else if (c == '\'') {
            const size_t close = text.find('\'', i + 1);
            if (close == std::string::npos) {
                *error = "unclosed ' in the command";
                return false;
            }
            word.append(text, i + 1, close - i - 1);
            i = close;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == text.size()) {
                    *error = "unclosed \" in the command";
                    return false;
                }
                if (text[i] == '"') break;
                // Before other characters the backslash stays: "\n" gives a backslash and an n.
                if (text[i] == '\\' && i + 1 < text.size() &&
                    (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '$' || text[i + 1] == '`')) {
                    ++i;
                }
                word += text[i];
            }
        } else {
            word += c;
        }
    }
    if (in_word) words->push_back(word);
    if (words->empty()) {
        *error = "the command is empty";
        return false;
    }
    return true;
}
