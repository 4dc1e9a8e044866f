// A letter template read once into the pieces its lines are made of, and letter lines made from those pieces.
#pragma once

#include "input/getter.h"
#include "scanner/typedef.h"

#include <cstdint>
#include <string_view>
#include <vector>

// The largest template, in characters, that is read into pieces; a longer one is scanned for every letter.
inline constexpr uint32_t MAX_FORM_CHARACTERS = 64 * 1024;

enum form_piece_kind : uint8_t {
    TEXT_PIECE,       // bytes stored as they stand
    TAG_PIECE,        // a reference: '<' and the name (with its '?'), without the '>'
    COLUMN_PIECE,     // \c<column>
    COMMENT_PIECE,    // a comment: the line so far trimmed, and erased when that leaves nothing
    DATE_PIECE,       // \D: the line is today's date
    LONG_DATE_PIECE,  // \W: the line is today's date with the weekday
    LINE_END_PIECE,   // text that ends in the line feed or form feed that ends the line
    END_PIECE,        // the end of the template
};

struct form_piece {
    form_piece_kind kind;
    uint8_t slot;     // TAG_PIECE: the tag slot where the name was found last
    uint32_t at;      // TEXT_PIECE, TAG_PIECE, LINE_END_PIECE, COLUMN_PIECE: offset of the bytes in the form
    uint32_t length;  // TEXT_PIECE, TAG_PIECE, LINE_END_PIECE: number of bytes; COLUMN_PIECE: the column
    uint32_t resume;  // TAG_PIECE with '?', COMMENT_PIECE: the piece at which the line goes on after an erase
    bool line_feeds = false;  // TEXT_PIECE, TAG_PIECE, LINE_END_PIECE: a line feed stands in the bytes (a line
                              // end's own last byte aside)
    bool optional = false;    // TAG_PIECE: the name ends in '?'
    uint32_t name_at = 0;     // TAG_PIECE: offset of the name, without '<' and '?', ended by a NUL, in the form
    uint8_t digits = 0;       // COLUMN_PIECE: how many digits give the column (at: where they stand in the form)
    uint32_t line = 1;        // the template line the piece's characters stand on
};

struct letter_form {
    bool ready = false;               // the pieces stand for the whole template
    std::vector<unsigned char> bytes;  // the stored text and the references of all pieces
    std::vector<form_piece> pieces;    // in template order, the last one END_PIECE
    bool line_feeds = false;           // the line form_line gave last may hold a line feed before its last byte
    uint32_t line = 1;                 // the template line of the piece form_line stored last (for reports)
};

// Reads the template from g to its end and makes its pieces. False, with no pieces, when the template holds
// what only the scanner does: a prompt, a number escape, a \c without a column, a form feed inside a comment,
// or more than MAX_FORM_CHARACTERS characters.
bool form_build(letter_form& f, getter* g);

// The next letter line from piece *at on, with the text and status that scanning the template under
// LETTER_LINE_TABLENO gives there; *at moves to the piece the line after it starts at. The text stays where it
// was made (in the store, the form, or the date text's buffer) until the next scan or line.
int form_line(letter_form& f, uint32_t* at, std::string_view* line);
