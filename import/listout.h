// Writing cells and header names in the address-list language, and what that language cannot carry.
#pragma once

#include "scanner/typedef.h"

#include <cstddef>
#include <string>
#include <string_view>

// The longest value a list can carry: the reader collects a value in the store with a terminator (and, for a
// byte written as a numeric escape, with its two digits and their terminator), and a letter line that holds
// nothing but the value needs room for the value, its line end and a terminator.
inline constexpr size_t MAX_VALUE = MAXBUFFER - 2;
// The longest tag name: a reference holds '<', the name and a terminator in the store.
inline constexpr size_t MAX_NAME = MAXBUFFER - 2;
// Columns: one tag each.
inline constexpr size_t MAX_COLUMNS = MAXTAGS;

enum cell_fault : uint8_t {
    CELL_OK = 0,
    CELL_BYTE,      // a byte that no value can hold (NUL, 255)
    CELL_TOO_LONG,  // longer than MAX_VALUE
    CELL_TAGREF,    // a text that a letter takes as a tag reference
};

struct cell_check {
    cell_fault fault = CELL_OK;
    size_t at = 0;      // offset of the offending byte or reference
    size_t length = 0;  // length of the reference
    uint8_t all = 0;    // what every byte of the cell is (for the writer)
    uint8_t any = 0;    // what some byte is
    bool trimmed = false;  // several lines ending in a blank, a tab or '"', which a letter drops after the last
};

// Whether the cell comes back exactly from a list, and into a letter, of the n columns named: a reference in it
// is taken by a letter when it names one of them or is optional (<x?>), and is otherwise printed as written. The
// scanner's tables must be built.
cell_check check_cell(std::string_view cell, const std::string* names, size_t n);
// The same, for a cell whose bytes' classes (value_classes) are gathered already: all has the bits every byte
// has, any those some byte has.
cell_check check_classified_cell(std::string_view cell, uint8_t all, uint8_t any, const std::string* names,
                                 size_t n);
// What each byte is to a value, as bits that check_classified_cell reads.
const uint8_t* value_classes();

enum name_fault : uint8_t {
    NAME_OK = 0,
    NAME_EMPTY,
    NAME_TOO_LONG,
    NAME_NO_TRANSFORM,  // ICU could not load what it needs (its reason in error)
    NAME_OUT_OF_MEMORY,
};

struct name_check {
    name_fault fault = NAME_OK;
    bool renamed = false;  // the name differs from the header (blanks at its ends aside)
    std::string error;
};

// The tag name of a header: blanks at both ends dropped, letters made plain ASCII (append_plain_ascii), and every
// character that a tag name cannot hold made '_' (blanks, '.', a '?' at the end, which a reference reads as the
// mark of an optional tag). What is left is made of tag-name characters that the list reads as one token.
name_check header_name(std::string_view header, std::string& name);

// Whether two tag names are the same name: ASCII letters compare without regard to case, as the tag table's do.
bool same_tag_name(std::string_view a, std::string_view b);

// Whether a cell can only be written as a named field (a positional field cannot start with '=').
bool needs_named_field(std::string_view cell);

// Appends the value lines of a field after its '=' (a blank, then the value; nothing for an empty cell), each
// line ended by a line feed, continued lines by a backslash before it. The check is check_cell's of the cell.
void append_value(std::string& out, std::string_view cell, const cell_check& check);

// Appends the tagname section that declares the columns (empty defaults) and the tagfill keyword.
void append_head(std::string& out, const std::string* names, size_t n);

// Appends one record: every cell a positional field, or, when a cell needs it, every cell a named field; then
// the record end. The checks are check_cell's of the cells, each without a fault.
void append_record(std::string& out, const std::string_view* cells, const cell_check* checks,
                   const std::string* names, size_t n);
