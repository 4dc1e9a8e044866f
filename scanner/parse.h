// The parse tables and the scanner engine, with the escapes, number readers and the date text.
#pragma once

#include "input/getter.h"
#include "platform/words.h"
#include "scanner/c.h"
#include "scanner/valuebytes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

// Where the words of a make list land in a table of one kind (parse tables, SUP tables).
struct make_rules {
    int size;                            // entries in the table
    int lowest;                          // the least operand word that goes on a group of ranges or chars
    int origin;                          // the entry of operand 0 (operands below it name the entries before)
    int fill_nul;                        // the code MAKE_FILL gives the NUL character's entry afterwards, or -1
    const unsigned char* const* copy_sources;  // the tables MAKE_COPY reads by number, or null when it is refused
};
// Carries out a make list ending in MAKE_END on table; an operand naming an entry beyond the table is passed over.
// Returns false, with the word in *bad, when a word where an opcode belongs is none that the rules accept. It runs
// at compile time too: the parse tables are built from their lists there (scanner/maketabs.h).
constexpr bool run_make_list(const make_rules& rules, unsigned char* table, const int16_t* list, int16_t* bad) {
    const auto operand = [&](int16_t w) { return w >= rules.lowest && w <= 255; };
    const auto set = [&](int at, int16_t code) {
        int entry = at + rules.origin;
        if (entry >= 0 && entry < rules.size) table[entry] = static_cast<unsigned char>(code);
    };
    const auto size = static_cast<size_t>(rules.size);
    for (;;) {
        int16_t op = *list++;
        switch (op) {
        case MAKE_FILL:
            std::fill_n(table, size, static_cast<unsigned char>(*list++));
            if (rules.fill_nul >= 0) set(0, static_cast<int16_t>(rules.fill_nul));
            break;
        case MAKE_RANGES:
            for (; operand(*list); list += 3)
                for (int c = list[0]; c <= list[1]; ++c) set(c, list[2]);
            break;
        case MAKE_CHARS:
            for (; operand(*list); list += 2) set(list[0], list[1]);
            break;
        case MAKE_END: return true;
        case MAKE_COPY:
            if (rules.copy_sources) {
                std::copy_n(rules.copy_sources[*list++], size, table);
                break;
            }
            [[fallthrough]];
        default: *bad = op; return false;
        }
    }
}

// Builds the table of that number from a make list ending in MAKE_END.
void make_table(tableno t, const int16_t* list);
// Releases the table of that number (one of the built-in tables stays where it is) and leaves the number empty.
void release_table(tableno t);
// How many tables make_table has built so far: what is derived from the tables is made again when this changes.
extern uint32_t tables_made;
// Puts the 31 parse tables in place as their make lists build them: the constant tables that the compiler made
// from the lists (scanner/maketabs.h), read where they lie.
void make_tables();
// tables_made when make_tables last finished: while the two are equal, the tables are the built-in ones.
extern uint32_t tables_built_in;
// The make code of character ch (-1..255) in table t.
inline unsigned char table_code(tableno t, int ch) { return parsetabs.a[t][ch + 1]; }

// Scans from the getter under table t; replaces text with what the scan kept. Returns the status 0 or 1.
// budget: the scan ends with status 1 once it has stored that many digits (DIGIT_CASE); 0 sets no such end.
int parse(getter* g, tableno t, uint16_t budget, owned_text& text);

// Number readers: consume up to budget digits and return their value.
uint32_t read_binary(getter* g, uint16_t budget);
uint32_t read_octal(getter* g, uint16_t budget);
uint32_t read_decimal(getter* g, uint16_t budget);
uint32_t read_hex(getter* g, uint16_t budget);

struct code_text {
    int code;
    const char* text;
};
// The text of the first pair with the code, or the default text. An array of pairs passes with its size.
const char* choose_text(int code, std::span<const code_text> pairs, const char* default_text);

enum date_form { SHORT_DATE, LONG_DATE };
// "March 7, 1989" or "Tuesday, March 7, 1989" for today; the buffer is overwritten by the next call of the form.
const char* date_text(date_form form);
// The date text for a given broken-down time (used by date_text and by tests).
const char* date_text_for(date_form form, int weekday, int month, int day, int years_since_1900);

// Pieces of the letter-line grammar that scanned and prebuilt letter lines share.
// Pads or cuts what the scan begun at *scan has stored so that the next character lands in the column (1..999).
void store_to_column(const store_mark* scan, uint32_t column);

// When set (the Linux command line, unless --bytes), column escapes and the indentation of a value's further lines
// count display columns of UTF-8 text: a wide character two, a combining mark none, and a character is never cut.
// When clear, every byte is one column, as the DOS form counts.
extern bool display_columns;
// The character that the named escape \a \b \e \f \n \r \t or \v stands for (11 for any other letter).
int named_escape_char(int ch);
// The most characters of tag values that the references of one letter line (or of one key value) may go through,
// nested values included; a line that needs more ends the program with a report naming the limit.
inline constexpr uint32_t MAX_RESOLVED_CHARACTERS = 1000000;
// Characters of tag values gone through (one more for every reference, and the indent stored after every line
// break of a value) since the outermost scan began: a scan begun with an empty table stack, and every letter line
// made from a template's pieces, starts it at 0.
extern uint64_t resolved_characters;
// What a letter may go through beyond what its lines hold: each line made is allowed RESOLVED_PER_LINE characters
// of values and RESOLVED_PER_BYTE for every byte of it; what lines go through beyond their allowance is added up
// over the letter, and past MAX_RESOLVED_EXCESS the program ends with a report. A letter's work thus grows with
// its lines and its bytes, never with the lines times the values' nesting. The keys of the persons, resolved once
// a person, are counted the same way over the whole run.
inline constexpr uint32_t MAX_RESOLVED_EXCESS = 1000000;
inline constexpr uint32_t RESOLVED_PER_LINE = 4096;
inline constexpr uint32_t RESOLVED_PER_BYTE = 64;
// Starts the count of a run (for the keys) and of a letter.
extern uint64_t resolved_letter_excess;  // what the letter's lines have gone through beyond their allowance
void resolved_run_begin();
inline void resolved_letter_begin() { resolved_letter_excess = 0; }
// Counts the letter line just made (length bytes), whose scan left its work in resolved_characters, and sets that
// back to 0; fatal when the letter's excess passes MAX_RESOLVED_EXCESS.
void resolved_line_made(size_t length);
// The same for a person's key just resolved (length bytes), counted over the run.
void resolved_key_made(size_t length);
// While one is alive, a tag value that holds references is resolved once and its text reused wherever the lines
// (or the key) refer to it again, with the same bytes and reports as resolving it each time; the tag table must
// not change meanwhile. Scopes nest; the inner one reuses nothing of the outer.
extern uint64_t resolved_scope;        // the scope open, or 0
extern uint64_t resolved_scopes_made;  // the scopes opened so far
class resolved_values_scope {
public:
    resolved_values_scope() : outer_(resolved_scope) { resolved_scope = ++resolved_scopes_made; }
    ~resolved_values_scope() { resolved_scope = outer_; }
    resolved_values_scope(const resolved_values_scope&) = delete;
    resolved_values_scope& operator=(const resolved_values_scope&) = delete;

private:
    uint64_t outer_;
};
// Stores a tag's value where its reference began (the store stands at tag->k): references in it resolved, every
// further line indented under the reference. True when the value holds a line feed or a form feed.
bool store_tag_value(const char* value, const store_mark* tag);
