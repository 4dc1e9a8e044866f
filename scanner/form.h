// A letter template read once into the pieces its lines are made of, and letter lines made from those pieces.
#pragma once

#include "input/getter.h"
#include "scanner/c.h"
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
    tag_hint hint = {};        // TAG_PIECE: where the name was found last
    bool line_feeds = false;   // TEXT_PIECE, TAG_PIECE, LINE_END_PIECE: a line feed stands in the bytes (a line
                               // end's own last byte aside)
    bool optional = false;     // TAG_PIECE: the name ends in '?'
    uint8_t digits = 0;        // COLUMN_PIECE: how many digits give the column (at: where they stand in the form)
    uint32_t at = 0;           // TEXT_PIECE, TAG_PIECE, LINE_END_PIECE, COLUMN_PIECE: offset of the bytes in the form
    uint32_t length = 0;       // TEXT_PIECE, TAG_PIECE, LINE_END_PIECE: number of bytes
    uint32_t resume = 0;       // TAG_PIECE with '?', COMMENT_PIECE: the piece at which the line goes on after an
                               // erase
    uint32_t name_at = 0;      // TAG_PIECE: offset of the name, without '<' and '?', ended by a NUL, in the form
    uint32_t name_length = 0;  // TAG_PIECE: the name's bytes before that NUL
    uint32_t column = 0;       // COLUMN_PIECE: the column the line is filled up to
    uint32_t line = 1;         // the template line the piece's characters stand on
};

struct letter_form {
    bool ready = false;               // the pieces stand for the whole template
    std::vector<unsigned char> bytes;  // the stored text and the references of all pieces
    std::vector<form_piece> pieces;    // in template order, the last one END_PIECE
    uint32_t line = 1;                 // the template line of the piece form_line stored last (for reports)
};

// What the piece builder does with each make code of the tables it reads: it makes a piece of it (or reads on), or
// it declines on purpose, and the template is then scanned for every letter. A code that one of these tables
// gives and that is not listed here fails FormCodeRules.EveryCodeOfTheBuildersTablesIsListed, so that a new escape
// cannot quietly send every template that uses it to the scanner (only bench/ would notice).
enum form_code_use : uint8_t { FORM_BUILDS, FORM_DECLINES };
struct form_code_rule {
    tableno table;
    uint8_t code;
    form_code_use use;
};
inline constexpr form_code_rule FORM_CODE_RULES[] = {
    // The letter line: text, line ends, references, escapes and the end (a NUL is read as NUL_STANDIN).
    {LETTER_LINE_TABLENO, STORE_CASE, FORM_BUILDS},
    {LETTER_LINE_TABLENO, STORE_END_CASE, FORM_BUILDS},
    {LETTER_LINE_TABLENO, TAGREF_CASE, FORM_BUILDS},
    {LETTER_LINE_TABLENO, TOKEN_ESCAPE_CASE, FORM_BUILDS},
    {LETTER_LINE_TABLENO, STOP_CASE, FORM_BUILDS},
    {LETTER_LINE_TABLENO, NUL_CASE, FORM_BUILDS},
    // A reference's name.
    {MACRO_TABLENO, STORE_CASE, FORM_BUILDS},
    {MACRO_TABLENO, TAGREF_END_CASE, FORM_BUILDS},
    {MACRO_TABLENO, TAGREF_ABANDON_CASE, FORM_BUILDS},
    {MACRO_TABLENO, NUL_CASE, FORM_BUILDS},
    // The character after '\'. A number escape and a prompt depend on more than the tag values: declined.
    {TOKEN_BACKSLASH_TABLENO, UNESCAPE_CASE, FORM_BUILDS},
    {TOKEN_BACKSLASH_TABLENO, LITERAL_CASE, FORM_BUILDS},
    {TOKEN_BACKSLASH_TABLENO, NAMED_ESCAPE_CASE, FORM_BUILDS},
    {TOKEN_BACKSLASH_TABLENO, COMMENT_CASE, FORM_BUILDS},
    {TOKEN_BACKSLASH_TABLENO, COLUMN_CASE, FORM_BUILDS},
    {TOKEN_BACKSLASH_TABLENO, DATE_CASE, FORM_BUILDS},
    {TOKEN_BACKSLASH_TABLENO, LONG_DATE_CASE, FORM_BUILDS},
    {TOKEN_BACKSLASH_TABLENO, STOP_CASE, FORM_BUILDS},
    {TOKEN_BACKSLASH_TABLENO, NUL_CASE, FORM_BUILDS},
    {TOKEN_BACKSLASH_TABLENO, NUMBER_ESCAPE_CASE, FORM_DECLINES},
    {TOKEN_BACKSLASH_TABLENO, PROMPT_CASE, FORM_DECLINES},
    // A comment to its line end; the column's digits; where an erase stops.
    {COMMENT_TABLENO, SKIP_CASE, FORM_BUILDS},
    {COMMENT_TABLENO, COMMENT_END_CASE, FORM_BUILDS},
    {COMMENT_TABLENO, NUL_CASE, FORM_BUILDS},
    {DECIMAL_TABLENO, DIGIT_CASE, FORM_BUILDS},
    {DECIMAL_TABLENO, NUMBER_END_CASE, FORM_BUILDS},
    {DECIMAL_TABLENO, NUL_CASE, FORM_BUILDS},
    {ERASE_LETTER_LINE_TABLENO, SKIP_CASE, FORM_BUILDS},
    {ERASE_LETTER_LINE_TABLENO, ERASE_END_CASE, FORM_BUILDS},
    {ERASE_LETTER_LINE_TABLENO, STOP_CASE, FORM_BUILDS},
    {ERASE_LETTER_LINE_TABLENO, NUL_CASE, FORM_BUILDS},
};

// Reads the template from g to its end and makes its pieces. False, with no pieces, when the template holds
// what only the scanner does: a prompt, a number escape, a \c without a column, a form feed inside a comment,
// or more than MAX_FORM_CHARACTERS characters.
bool form_build(letter_form& f, getter* g);

// What form_line gives besides the line: the status of the scan (0 at the template's end), and whether the line
// is plain, that is holds no line feed but perhaps as its last byte (so a text stream need not look for one).
struct form_line_result {
    int status;
    bool plain;
};

// The next letter line from piece *at on, with the text and status that scanning the template under
// LETTER_LINE_TABLENO gives there; *at moves to the piece the line after it starts at. The text stays where it
// was made (in the store, the form, or the date text's buffer) until the next scan or line.
form_line_result form_line(letter_form& f, uint32_t* at, std::string_view* line);
