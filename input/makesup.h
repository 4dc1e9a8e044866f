// The address-list grammar: SUP codes, SUP table numbers and the nine state tables.
#pragma once

#include <cstdint>

// The SUP codes, numbered from 0 in the alphabetical order of their names; the one list gives both the codes and
// the names that the diagnostic file prints.
#define SUP_CODES(CODE)                                                                                        \
    CODE(DATA_DEFINE_EOF_SUP)                                                                                   \
    CODE(DEFINE_SUP)                                                                                            \
    CODE(EOF_SUP)                                                                                               \
    CODE(EQUALS_EQUALS_SUP)                                                                                     \
    CODE(EQUALS_SUP)                                                                                            \
    CODE(PICK_EOF_SUP)                                                                                          \
    CODE(PICK_SUP)                                                                                              \
    CODE(TAGFILL_EOF_SUP)                                                                                       \
    CODE(TAGFILL_SUP)                                                                                           \
    CODE(TAGNAME_EOF_SUP)                                                                                       \
    CODE(TAGNAME_SUP)                                                                                           \
    CODE(TOKEN_SUP)

#define SUP_CODE_ENUMERATOR(name) name,
enum : uint8_t { SUP_CODES(SUP_CODE_ENUMERATOR) NUM_SUP_CODES };
#undef SUP_CODE_ENUMERATOR
static_assert(DATA_DEFINE_EOF_SUP == 0 && TOKEN_SUP == 11 && NUM_SUP_CODES == 12, "twelve SUP codes, from 0");

enum : uint16_t {
    DEFINE_SUPTAB = 0,
    FORCED_START_SUPTAB = 1,
    PICK_DEFINE_SUPTAB = 2,
    PICK_LIST_SUPTAB = 3,
    PICK_START_SUPTAB = 4,
    TAGFILL_SUPTAB = 5,
    TAGNAME_SUPTAB = 6,
    FREE_TAGFILL_SUPTAB = 7,
    FREE_TAGNAME_SUPTAB = 8,
};

// The reader's actions (SUPCASE numbers), the entries of the SUP tables; 24 and 27 name no action.
enum : uint8_t {
    DEFINE_EOF_SUPCASE = 0,           // end of data in a define section
    TO_TAGFILL_SUPCASE = 1,           // into the tagfill section
    CLEAR_TO_TAGNAME_SUPCASE = 2,     // columns cleared, into the tagname section
    SYNTAX_ERROR_SUPCASE = 3,         // an item the state does not accept
    FIRST_PICK_SUPCASE = 4,           // the first wanted value, delivered again in the list state
    ADD_PICK_SUPCASE = 5,             // a wanted value
    PICK_EOF_SUPCASE = 6,             // the pick file is finished: its names handed over
    PICK_LINE_SUPCASE = 7,            // the names of a pick line remembered, into the list state
    PICK_DEFINE_SUPCASE = 8,          // into the define section of a pick file
    DEFINE_FIELD_SUPCASE = 9,         // a named field of a define section
    PICK_AFTER_DEFINE_SUPCASE = 10,   // a pick line after a define section, delivered again at the start
    TO_DEFINE_SUPCASE = 11,           // into the define section
    TO_TAGNAME_SUPCASE = 12,          // into the tagname section
    CLOSED_TO_DEFINE_SUPCASE = 13,    // no record open, into the define section
    STRICT_POSITIONAL_SUPCASE = 14,   // a positional value of the forced layout
    CLOSED_TO_TAGNAME_SUPCASE = 15,   // no record open, columns cleared, into the tagname section
    CLOSED_TAGFILL_SUPCASE = 16,      // no record open, the tagfill section goes on
    CLOSED_EOF_SUPCASE = 17,          // no record open, end of data
    RECORD_END_SUPCASE = 18,          // "==": a person is complete
    COLUMNS_TO_DEFINE_SUPCASE = 19,   // the columns are declared, into the define section
    STRICT_COLUMN_SUPCASE = 20,       // a column of the forced layout, which must be named
    COLUMNS_TO_TAGFILL_SUPCASE = 21,  // the columns are declared, into the tagfill section
    COLUMNS_AGAIN_SUPCASE = 22,       // the columns cleared, declared afresh
    TAGNAME_EOF_SUPCASE = 23,         // end of data in a tagname section
    FREE_RECORDS_SUPCASE = 25,        // into the records of the free layout, first column next
    FREE_FIELD_SUPCASE = 26,          // a named or positional field of the free layout
    FREE_COLUMNS_SUPCASE = 28,        // columns cleared, into the tagname section of the free layout
    FREE_COLUMN_SUPCASE = 29,         // a column of the free layout
};

inline constexpr int SUP_TABLE_SIZE = 64;
inline constexpr int NUM_SUP_TABLES = 9;

// Builds one SUP table from a make list ending in MAKE_END.
void make_sup(uint16_t table, const int16_t* list);
// Builds the nine SUP tables.
void make_sup_tables();
// The name of a SUP code, or "What _SUP is this?".
const char* sup_name(int code);
