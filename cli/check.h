// The letter checker: the mistakes a template (and an address list) can hold, found without writing letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct getter;

// One mistake: where it is (the line of the file and the column of its first character, both from 1), what it
// is, and the line as the file holds it (without its line end), for the caret.
struct finding {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string text;
    std::string line_text;
};

// The fields of an address list as the checker knows them: each name (in lower case) with the length of its
// longest value. known is false when no list was read: references are then not checked against names.
struct list_fields {
    bool known = false;
    bool bytes = false;  // columns count bytes (--bytes), not the display columns of UTF-8
    std::map<std::string, size_t> longest;
    // A name of the list as it was first written, by its lower-case form: the spelling a suggestion gives.
    std::map<std::string, std::string> spelling;
};

// Adds the fields of the tag table (names and the lengths of their present values) to fields.
void note_tag_table(list_fields& fields);

// Reads the whole address list for its fields and the longest value of each; adds the finding of a last person
// without its "==". The list's syntax errors are fatal, as in a merge.
// Unless bytes, a value that is not valid UTF-8 is an error.
void read_list_fields(const char* datafile, bool force, bool bytes, list_fields& fields, std::vector<finding>& out);

// Whether every value of the tag table is valid UTF-8: those written since it last said so are looked at.
bool values_are_utf8();
// The error of a value that is not valid UTF-8: its place in the list when the list's own bytes are not, else its
// field and the line the list's reading stands at. Ends the program (status 1).
[[noreturn]] void report_value_not_utf8(const getter* g, const char* datafile);
// The line of the getter's last character read.
uint32_t line_before(const getter* g);

// Where the reading of an address list stands: the byte offset in the file of the block the next character is
// in and the characters before it there as the list is read (carriage returns dropped), and its line; an offset
// of -1 when the list cannot be read again (a pipe, standard input).
struct list_place {
    int64_t offset = -1;
    uint32_t skip = 0;
    uint32_t line = 1;
    bool mid_line = false;  // the line's first characters were read (the rest of a "==" line)
};
list_place place_of(const getter* g);

// Adds the finding of a person that begins after the place of the list's last "==" (nothing when there is no
// place: the list could not be read again).
void find_unclosed_person(const char* datafile, list_place at, std::vector<finding>& out);

// The findings of the template text read from the file `name`, in the order of their places.
void check_letter(std::string_view text, const std::string& name, const list_fields& fields,
                  std::vector<finding>& out);

// The place of the first bytes of the file's text that are not valid UTF-8, as a finding; false when all is.
bool find_invalid_utf8(std::string_view text, const std::string& name, finding* f);

// Writes one finding to standard error: "brimox: FILE:LINE:COLUMN: KIND: text", the line and a caret under the
// column (counted in display columns when the line is UTF-8). kind is "warning" or "error".
void write_finding(const finding& f, const char* kind);
