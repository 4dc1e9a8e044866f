// The address-list and search-file reader.
#pragma once

#include "input/getter.h"
#include "scanner/typedef.h"

struct sparse_rec {
    uint8_t code;
    owned_text tagname;
    owned_text tagfill;
    uint8_t again;
    getter* getter_;
    uint16_t suptab;
    uint8_t retval;
    owned_text datafile;
    owned_text pickname;
    bool force;  // every .tagfill. record must give as many fields as its .tagname. record named
    // The line where the item being performed began, past the blanks before it (0 before the first), for a fatal
    // report. The fields that sparse_quick_field sets one after the other leave it as it was: the tag table can
    // fail on them only for want of memory.
    uint32_t item_line;
};

// While a pick file is being read: the address list its pick line has named so far, or null.
const char* pick_line_datafile();

// Where the value of each tag was set: the name of the list whose item set it, as its getter has it, and the line
// that item began on. Kept for every value that is not plain (a '<', a line feed or a form feed in it): a plain
// one holds no reference to resolve. The name is null when no list's item set the value.
struct fill_place {
    const char* file;
    uint32_t line;
};
extern fill_place tag_fill_places[MAXTAGS];

// Positional values given in the open record (the index of the next column).
extern uint16_t fieldno;

// Whether the commonest items (a named field on one line, a record end) are read straight from the getter's
// block; on unless a test turns it off to compare both ways of reading.
extern bool sparse_quick_items;

// While the next items are named fields that the state sets as tags' values, and they lie in the getter's block
// (or run on into the next one) under the names next_tag_named finds, reads them one after the other and sets the
// values, leaving r as sparse_item and that action leave it; returns whether it set any. The item after them is
// for sparse_item: when it was read straight from the block (another item, or a field under another name) it is
// left in r as sparse_item would classify it, marked to be taken again; anything else is not read.
bool sparse_quick_field(sparse_rec& r);

// What the straight reading of items asks of a character: one bit for each test it makes of the character's code
// in one parse table (the table's slot ch+1 for ch -1..255), as QUICK_CLASS_RULES says.
enum : uint32_t {
    QUICK_WORD_SKIP = 1u << 0,
    QUICK_WORD_SKIP_LINE = 1u << 1,
    QUICK_WORD_END = 1u << 2,
    QUICK_HERE_END = 1u << 3,
    QUICK_EOL_SKIP = 1u << 4,
    QUICK_EOL_END = 1u << 5,
    QUICK_TOKEN_SKIP = 1u << 6,
    QUICK_TOKEN_SKIP_LINE = 1u << 7,
    QUICK_TOKEN_START = 1u << 8,
    QUICK_NAME_STORE = 1u << 9,
    QUICK_NAME_END = 1u << 10,
    QUICK_LINE_SKIP = 1u << 11,
    QUICK_LINE_VALUE = 1u << 12,
    QUICK_LINE_END = 1u << 13,
    QUICK_VALUE_STORE = 1u << 14,
    QUICK_VALUE_LINE_END = 1u << 15,
    QUICK_VALUE_ESCAPE = 1u << 16,
    QUICK_BACKSLASH_CONTINUES = 1u << 17,
    QUICK_CONTINUATION_STORE = 1u << 18,
    QUICK_CONTINUATION_LINE = 1u << 19,
};
struct quick_class_rule {
    uint32_t bit;   // set for a character...
    tableno table;  // ...whose code in this table...
    unsigned code;  // ...is this one
};
inline constexpr quick_class_rule QUICK_CLASS_RULES[] = {
    {QUICK_WORD_SKIP, WORD_FILE_TABLENO, SKIP_CASE},
    {QUICK_WORD_SKIP_LINE, WORD_FILE_TABLENO, SKIP_LINE_CASE},
    {QUICK_WORD_END, WORD_FILE_TABLENO, STORE_END_CASE},
    {QUICK_HERE_END, WORD_HERE_TABLENO, STORE_END_CASE},
    {QUICK_EOL_SKIP, EOL_TABLENO, SKIP_CASE},
    {QUICK_EOL_END, EOL_TABLENO, STORE_END_CASE},
    {QUICK_TOKEN_SKIP, TOKEN_FILE_TABLENO, SKIP_CASE},
    {QUICK_TOKEN_SKIP_LINE, TOKEN_FILE_TABLENO, SKIP_LINE_CASE},
    {QUICK_TOKEN_START, TOKEN_FILE_TABLENO, TOKEN_START_CASE},
    {QUICK_NAME_STORE, COLLECT_TOKEN_TABLENO, STORE_CASE},
    {QUICK_NAME_END, COLLECT_TOKEN_TABLENO, COLLECT_END_CASE},
    {QUICK_LINE_SKIP, TAGFILL_LINE_TABLENO, SKIP_CASE},
    {QUICK_LINE_VALUE, TAGFILL_LINE_TABLENO, TAGFILL_START_CASE},
    {QUICK_LINE_END, TAGFILL_LINE_TABLENO, LINE_END_CASE},
    {QUICK_VALUE_STORE, COLLECT_TAGFILL_TABLENO, STORE_CASE},
    {QUICK_VALUE_LINE_END, COLLECT_TAGFILL_TABLENO, TAGFILL_LINE_END_CASE},
    {QUICK_VALUE_ESCAPE, COLLECT_TAGFILL_TABLENO, ESCAPE_CASE},
    {QUICK_BACKSLASH_CONTINUES, BACKSLASH_TABLENO, CONTINUATION_CASE},
    {QUICK_CONTINUATION_STORE, CONTINUATION_TABLENO, STORE_CASE},
    {QUICK_CONTINUATION_LINE, CONTINUATION_TABLENO, CONTINUED_LINE_CASE},
};
// (The bits of each slot, as the reader uses them, are for the tests: tests/sparse_internals.h.)
// Empties every tag of the column list and clears the list.
void forget_tagnos();
// Classifies the next item into .code, .tagname and .tagfill.
void sparse_item(sparse_rec& r);
// Performs items until a result is ready in .retval.
void sparse_read(sparse_rec& r);
