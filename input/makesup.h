// The address-list grammar: SUP codes, SUP table numbers and the nine state tables.
#pragma once

#include <cstdint>

enum : uint8_t {
    DATA_DEFINE_EOF_SUP = 0,
    DEFINE_SUP = 1,
    EOF_SUP = 2,
    EQUALS_EQUALS_SUP = 3,
    EQUALS_SUP = 4,
    PICK_EOF_SUP = 5,
    PICK_SUP = 6,
    TAGFILL_EOF_SUP = 7,
    TAGFILL_SUP = 8,
    TAGNAME_EOF_SUP = 9,
    TAGNAME_SUP = 10,
    TOKEN_SUP = 11,
};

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

inline constexpr int SUP_TABLE_SIZE = 64;
inline constexpr int NUM_SUP_TABLES = 9;

// Builds one SUP table from a make list ending in MAKE_END.
void make_sup(uint16_t table, const int16_t* list);
// Builds the nine SUP tables.
void make_sup_tables();
// The name of a SUP code, or "What _SUP is this?".
const char* sup_name(int code);
