// The make lists of the 31 parse tables, and the tables they make, built from them at compile time.
#pragma once

#include "scanner/parse.h"
#include "scanner/typedef.h"

#include <cstdint>

namespace make_lists {

// ---- make lists -----------------------------------------------------------------------------------------
// Characters stand as themselves; EOF_ is the end-of-input slot; a copied table is named by its number.
constexpr int16_t EOF_ = -1, NUL = 0, TAB = 9, LF = 10, FF = 12, SP = 32, B255 = 255;
// A list is read from left to right: FILL takes one code, COPY a table number, RANGES triples of
// low, high and code, CHARS pairs of character and code. Later entries overwrite earlier ones, so
// a broad range must stand before its exceptions.
constexpr int16_t FILL = MAKE_FILL, RANGES = MAKE_RANGES, CHARS = MAKE_CHARS, END = MAKE_END, COPY = MAKE_COPY;

// The text passed to parse is input here: its first character is the one searched for, and it is
// pushed back when found.
constexpr int16_t L_CHARACTER_SEARCH[] = {FILL, SEARCH_CASE, CHARS, EOF_, STOP_CASE, END};
// Nothing is consumed here: parse stores a '+' and swaps to the next table, so flags without a
// sign count as '+'.
constexpr int16_t L_FLAGS[] = {FILL, FLAGS_CASE, END};
// Each sign replaces the one stored before it, so the last one wins: "+ -x" leaves "-" with x
// still unread.
constexpr int16_t L_OVERWRITE_FLAGS[] = {FILL, COLLECT_END_CASE,
                                         CHARS, SP, SKIP_CASE, TAB, SKIP_CASE, '+', SIGN_CASE, '-', SIGN_CASE, END};
// The first character that is not a blank decides. A quote is dropped and collecting begins after
// it, which keeps the blanks that follow; a line end at once gives status 0 if nothing was kept.
// The NUL entry overrides the NUL_CASE that a fill leaves.
constexpr int16_t L_TAGFILL_LINE[] = {FILL, TAGFILL_START_CASE,
                                      CHARS, NUL, STOP_CASE, B255, STOP_CASE, '\\', ESCAPE_CASE, SP, SKIP_CASE,
                                      TAB, SKIP_CASE, '"', QUOTE_CASE, LF, LINE_END_CASE, EOF_, EOF_END_CASE, END};
// A line end gives status 1 here even for empty text, so a lone quote is a present but empty
// value, unlike a blank line. A closing quote is stored like other text.
constexpr int16_t L_COLLECT_TAGFILL[] = {FILL, STORE_CASE,
                                         CHARS, NUL, STOP_CASE, B255, STOP_CASE, SP, STORE_CASE, TAB, STORE_CASE,
                                         '\\', ESCAPE_CASE, LF, TAGFILL_LINE_END_CASE, EOF_, TAGFILL_EOF_CASE, END};
// Stays on top of the collecting table until the line feed, which is stored in the value; the
// table beneath then becomes TAGFILL_LINE, so the next line's leading blanks are skipped. Input
// that ends before that line feed gives status 0.
constexpr int16_t L_CONTINUATION[] = {COPY, COLLECT_TAGFILL_TABLENO,
                                      CHARS, LF, CONTINUED_LINE_CASE, EOF_, STOP_CASE, END};
// Most codes push a character back for the table beneath to read, while LITERAL_CASE stores it
// directly. So \< never opens a reference, but \074 (octal 60, '<') does in a letter line. '8' and
// '9' are not octal digits and merely lose their backslash.
constexpr int16_t L_TOKEN_BACKSLASH[] = {FILL, UNESCAPE_CASE,
                                         RANGES, SP, '~', UNESCAPE_CASE, '0', '7', NUMBER_ESCAPE_CASE,
                                         CHARS, EOF_, STOP_CASE, '\\', LITERAL_CASE, '<', LITERAL_CASE,
                                         '/', COMMENT_CASE,
                                         'B', NUMBER_ESCAPE_CASE, 'o', NUMBER_ESCAPE_CASE, 'd', NUMBER_ESCAPE_CASE,
                                         'x', NUMBER_ESCAPE_CASE,
                                         'a', NAMED_ESCAPE_CASE, 'b', NAMED_ESCAPE_CASE, 'e', NAMED_ESCAPE_CASE,
                                         'f', NAMED_ESCAPE_CASE, 'n', NAMED_ESCAPE_CASE, 'r', NAMED_ESCAPE_CASE,
                                         't', NAMED_ESCAPE_CASE, 'v', NAMED_ESCAPE_CASE,
                                         'c', COLUMN_CASE, 'P', PROMPT_CASE, 'D', DATE_CASE, 'W', LONG_DATE_CASE,
                                         END};
constexpr int16_t L_BACKSLASH[] = {COPY, TOKEN_BACKSLASH_TABLENO,
                                   CHARS, SP, CONTINUATION_CASE, TAB, CONTINUATION_CASE, LF, CONTINUATION_CASE,
                                   END};
// The line feed is pushed back so that the table beneath ends its own line. In a letter line that
// is left empty, ERASE_LETTER_LINE goes on top first and swallows it.
constexpr int16_t L_COMMENT[] = {FILL, SKIP_CASE, CHARS, LF, COMMENT_END_CASE, EOF_, COMMENT_END_CASE, END};
// Each start character is pushed back and read again under COLLECT_TOKEN, so that table must store
// all of them; otherwise a token could come out empty with status 1.
constexpr int16_t L_TOKEN_HERE[] = {FILL, STOP_CASE,
                                    RANGES, '0', '9', TOKEN_START_CASE, 'A', 'Z', TOKEN_START_CASE,
                                    'a', 'z', TOKEN_START_CASE,
                                    CHARS, '$', TOKEN_START_CASE, '_', TOKEN_START_CASE, '-', TOKEN_START_CASE,
                                    '.', TOKEN_START_CASE, '?', TOKEN_START_CASE, '*', TOKEN_START_CASE,
                                    SP, STOP_CASE, TAB, STOP_CASE, LF, STOP_CASE, EOF_, STOP_CASE, END};
constexpr int16_t L_TOKEN_LINE[] = {COPY, TOKEN_HERE_TABLENO,
                                    CHARS, SP, SKIP_CASE, TAB, SKIP_CASE, '\\', TOKEN_ESCAPE_CASE, END};
constexpr int16_t L_TOKEN_FILE[] = {COPY, TOKEN_LINE_TABLENO, CHARS, LF, SKIP_LINE_CASE, END};
constexpr int16_t L_COLLECT_TOKEN[] = {FILL, COLLECT_END_CASE,
                                       RANGES, '0', '9', STORE_CASE, 'A', 'Z', STORE_CASE, 'a', 'z', STORE_CASE,
                                       CHARS, '$', STORE_CASE, '_', STORE_CASE, '-', STORE_CASE, '.', STORE_CASE,
                                       '?', STORE_CASE, '*', STORE_CASE,
                                       SP, COLLECT_END_CASE, TAB, COLLECT_END_CASE, LF, COLLECT_END_CASE,
                                       EOF_, COLLECT_END_CASE, END};
// Also serves as a starting table, where finding no name character still gives status 1 with empty
// text.
constexpr int16_t L_FILENAME_HERE[] = {FILL, COLLECT_END_CASE,
                                       RANGES, '0', '9', STORE_CASE, 'A', 'Z', STORE_CASE, 'a', 'z', STORE_CASE,
                                       CHARS, '$', STORE_CASE, '\\', STORE_CASE, '.', STORE_CASE, '_', STORE_CASE,
                                       ':', STORE_CASE,
                                       SP, COLLECT_END_CASE, TAB, COLLECT_END_CASE, LF, COLLECT_END_CASE,
                                       EOF_, COLLECT_END_CASE, END};
// A backslash begins a name here, so escapes and comments are not recognized, unlike in
// TOKEN_LINE.
constexpr int16_t L_FILENAME_LINE[] = {FILL, STOP_CASE,
                                       RANGES, '0', '9', FILENAME_START_CASE, 'A', 'Z', FILENAME_START_CASE,
                                       'a', 'z', FILENAME_START_CASE,
                                       CHARS, '$', FILENAME_START_CASE, '\\', FILENAME_START_CASE,
                                       '.', FILENAME_START_CASE, '_', FILENAME_START_CASE, ':', FILENAME_START_CASE,
                                       SP, SKIP_CASE, TAB, SKIP_CASE, LF, STOP_CASE, EOF_, STOP_CASE, END};
constexpr int16_t L_FILENAME_FILE[] = {COPY, FILENAME_LINE_TABLENO, CHARS, LF, SKIP_LINE_CASE, END};
constexpr int16_t L_BINARY[] = {FILL, NUMBER_END_CASE, RANGES, '0', '1', DIGIT_CASE, END};
constexpr int16_t L_OCTAL[] = {FILL, NUMBER_END_CASE, RANGES, '0', '7', DIGIT_CASE, END};
// parse also stops when its digit budget runs out. For "12x" with a budget of 3, read_number sees
// two digits, goes back and reads again with a budget of 2, so x is not touched in the final pass.
constexpr int16_t L_DECIMAL[] = {FILL, NUMBER_END_CASE, RANGES, '0', '9', DIGIT_CASE, END};
constexpr int16_t L_HEX[] = {FILL, NUMBER_END_CASE,
                             RANGES, '0', '9', DIGIT_CASE, 'a', 'f', DIGIT_CASE, 'A', 'F', DIGIT_CASE, END};
// A backslash is ordinary text here, so escapes inside a tag's value are not interpreted.
constexpr int16_t L_RESOLVE_TAGFILL[] = {FILL, STORE_CASE, CHARS, '<', TAGREF_CASE, EOF_, END_CASE, END};
// A line keeps its own line feed or form feed. Text at the end of the template without one is
// still handed over, but with status 0.
constexpr int16_t L_LETTER_LINE[] = {COPY, RESOLVE_TAGFILL_TABLENO,
                                     CHARS, FF, STORE_END_CASE, LF, STORE_END_CASE, '\\', TOKEN_ESCAPE_CASE,
                                     EOF_, STOP_CASE, END};
// The line end is consumed along with the rest, so an erased line leaves no empty line behind.
constexpr int16_t L_ERASE_LETTER_LINE[] = {FILL, SKIP_CASE,
                                           CHARS, FF, ERASE_END_CASE, LF, ERASE_END_CASE, EOF_, STOP_CASE, END};
// Any other character abandons the reference and what was stored stays as text: "<a b>" comes out
// unchanged. A '?' is stored wherever it stands, but only a last one marks the reference optional.
constexpr int16_t L_MACRO[] = {FILL, TAGREF_ABANDON_CASE,
                               RANGES, '0', '9', STORE_CASE, 'A', 'Z', STORE_CASE, 'a', 'z', STORE_CASE,
                               CHARS, '$', STORE_CASE, '-', STORE_CASE, '_', STORE_CASE, '>', TAGREF_END_CASE,
                               '?', STORE_CASE, EOF_, TAGREF_ABANDON_CASE, END};
constexpr int16_t L_EOL[] = {FILL, STOP_CASE,
                             CHARS, SP, SKIP_CASE, TAB, SKIP_CASE, LF, STORE_END_CASE, '\\', TOKEN_ESCAPE_CASE,
                             EOF_, END_CASE, END};
constexpr int16_t L_EOF[] = {FILL, STOP_CASE,
                             CHARS, SP, SKIP_CASE, TAB, SKIP_CASE, LF, SKIP_LINE_CASE, EOF_, END_CASE, END};
// Other printable characters are words by themselves, such as ";". The range also covers the
// blank, which is why SP is set back to STOP_CASE afterwards.
constexpr int16_t L_WORD_HERE[] = {FILL, STOP_CASE,
                                   RANGES, SP, '~', STORE_END_CASE, '0', '9', WORD_START_CASE,
                                   'A', 'Z', WORD_START_CASE, 'a', 'z', WORD_START_CASE,
                                   CHARS, '$', WORD_START_CASE, '_', WORD_START_CASE, '.', WORD_START_CASE,
                                   SP, STOP_CASE, TAB, STOP_CASE, LF, STOP_CASE, EOF_, STOP_CASE, END};
constexpr int16_t L_WORD_LINE[] = {COPY, WORD_HERE_TABLENO,
                                   CHARS, SP, SKIP_CASE, TAB, SKIP_CASE, '\\', TOKEN_ESCAPE_CASE, END};
constexpr int16_t L_WORD_FILE[] = {COPY, WORD_LINE_TABLENO, CHARS, LF, SKIP_LINE_CASE, END};
// Narrower than COLLECT_TOKEN: "a-b" gives the word "a" here but is one token there.
constexpr int16_t L_COLLECT_WORD[] = {FILL, COLLECT_END_CASE,
                                      RANGES, SP, '~', COLLECT_END_CASE, '0', '9', STORE_CASE, 'A', 'Z', STORE_CASE,
                                      'a', 'z', STORE_CASE,
                                      CHARS, '$', STORE_CASE, '_', STORE_CASE, '.', STORE_CASE,
                                      SP, COLLECT_END_CASE, TAB, COLLECT_END_CASE, LF, COLLECT_END_CASE,
                                      EOF_, COLLECT_END_CASE, END};
constexpr int16_t L_CHARACTER[] = {FILL, STORE_END_CASE, CHARS, EOF_, STOP_CASE, END};

struct table_build {
    tableno number;
    const int16_t* list;
};

// The fixed build order: every copied table is built before the tables copied from it.
constexpr table_build BUILD_ORDER[] = {
    {CHARACTER_SEARCH_TABLENO, L_CHARACTER_SEARCH},
    {FLAGS_TABLENO, L_FLAGS},
    {OVERWRITE_FLAGS_TABLENO, L_OVERWRITE_FLAGS},
    {TAGFILL_LINE_TABLENO, L_TAGFILL_LINE},
    {COLLECT_TAGFILL_TABLENO, L_COLLECT_TAGFILL},
    {CONTINUATION_TABLENO, L_CONTINUATION},
    {TOKEN_BACKSLASH_TABLENO, L_TOKEN_BACKSLASH},
    {BACKSLASH_TABLENO, L_BACKSLASH},
    {COMMENT_TABLENO, L_COMMENT},
    {TOKEN_HERE_TABLENO, L_TOKEN_HERE},
    {TOKEN_LINE_TABLENO, L_TOKEN_LINE},
    {TOKEN_FILE_TABLENO, L_TOKEN_FILE},
    {COLLECT_TOKEN_TABLENO, L_COLLECT_TOKEN},
    {FILENAME_HERE_TABLENO, L_FILENAME_HERE},
    {FILENAME_LINE_TABLENO, L_FILENAME_LINE},
    {FILENAME_FILE_TABLENO, L_FILENAME_FILE},
    {BINARY_TABLENO, L_BINARY},
    {OCTAL_TABLENO, L_OCTAL},
    {DECIMAL_TABLENO, L_DECIMAL},
    {HEX_TABLENO, L_HEX},
    {RESOLVE_TAGFILL_TABLENO, L_RESOLVE_TAGFILL},
    {LETTER_LINE_TABLENO, L_LETTER_LINE},
    {ERASE_LETTER_LINE_TABLENO, L_ERASE_LETTER_LINE},
    {MACRO_TABLENO, L_MACRO},
    {EOL_TABLENO, L_EOL},
    {EOF_TABLENO, L_EOF},
    {WORD_HERE_TABLENO, L_WORD_HERE},
    {WORD_LINE_TABLENO, L_WORD_LINE},
    {WORD_FILE_TABLENO, L_WORD_FILE},
    {COLLECT_WORD_TABLENO, L_COLLECT_WORD},
    {CHARACTER_TABLENO, L_CHARACTER},
};
static_assert(sizeof BUILD_ORDER / sizeof BUILD_ORDER[0] == NUM_PARSE_TABLES, "every parse table is built, once");

}  // namespace make_lists

// The 31 parse tables as their lists make them, in BUILD_ORDER: what make_tables puts in place, and what the
// values derived from the tables are worked out from at compile time (while no table was made again since).
struct built_parse_tables {
    // Indexed by table number, then by character plus one, so end of input (-1) is slot 0.
    // make_tables points parsetabs at these rows, and release_table recognizes them by address so
    // as not to free them.
    unsigned char a[NUM_PARSE_TABLES][TABLE_SLOTS];
    bool made;  // every list was one the rules take
};

constexpr built_parse_tables build_parse_tables() {
    built_parse_tables built{};
    const unsigned char* sources[NUM_PARSE_TABLES] = {};
    // Every row's address is set before any row is filled; a COPY finds finished data only because
    // BUILD_ORDER puts its source first.
    for (int t = 0; t < NUM_PARSE_TABLES; ++t) sources[t] = built.a[t];
    const make_rules rules = {TABLE_SLOTS, -1, 1, NUL_CASE, sources};
    built.made = true;
    for (const make_lists::table_build& b : make_lists::BUILD_ORDER) {
        int16_t bad = 0;
        // After the first list that is refused, the && skips the remaining ones, and made stays
        // false.
        built.made = built.made && run_make_list(rules, built.a[b.number], b.list, &bad);
    }
    return built;
}

// Being inline, this is one object across all source files, which the address test in built_in
// relies on.
inline constexpr built_parse_tables BUILT_PARSE_TABLES = build_parse_tables();
static_assert(BUILT_PARSE_TABLES.made, "every parse table's make list is one the rules take");
