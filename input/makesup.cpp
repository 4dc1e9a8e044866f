// The nine SUP tables of the address-list reader, built from make lists, and the SUP code names.
#include "input/makesup.h"

#include "platform/fatal.h"
#include "scanner/c.h"
#include "scanner/parse.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kModule = "makesup";

constexpr int16_t FILL = MAKE_FILL, CHARS = MAKE_CHARS, END = MAKE_END;

struct sup_build {
    uint16_t table;
    int16_t list[20];
};

// Every entry is a syntax error (SUPCASE 3) but the pairs listed, code -> SUPCASE, in list order.
constexpr sup_build SUP_BUILD_ORDER[] = {
    {PICK_START_SUPTAB, {FILL, 3, CHARS, 11, 4, 6, 7, 1, 8, 2, 6, END}},
    {PICK_LIST_SUPTAB, {FILL, 3, CHARS, 11, 5, 2, 6, END}},
    {PICK_DEFINE_SUPTAB, {FILL, 3, CHARS, 6, 10, 4, 9, 2, 6, END}},
    {DEFINE_SUPTAB, {FILL, 3, CHARS, 1, 11, 10, 2, 8, 1, 4, 9, 2, 0, END}},
    {FORCED_START_SUPTAB, {FILL, 3, CHARS, 1, 11, 10, 12, 2, 17, END}},
    {TAGNAME_SUPTAB, {FILL, 3, CHARS, 1, 19, 4, 20, 8, 21, 10, 22, 2, 23, END}},
    {TAGFILL_SUPTAB, {FILL, 3, CHARS, 1, 13, 4, 14, 3, 18, 8, 16, 10, 15, 2, 17, END}},
    {FREE_TAGFILL_SUPTAB, {FILL, 3, CHARS, 1, 25, 8, 25, 4, 26, 10, 28, 3, 18, 2, 17, END}},
    {FREE_TAGNAME_SUPTAB, {FILL, 3, CHARS, 1, 25, 8, 25, 10, 28, 4, 29, 2, 17, 2, 23, END}},
};

bool is_operand(int16_t w) { return w >= 0 && w <= 255; }

}  // namespace

void make_sup(uint16_t table, const int16_t* list) {
    std::free(suptabs.a[table]);
    suptabs.a[table] = nullptr;
    auto* t = static_cast<int8_t*>(std::malloc(SUP_TABLE_SIZE));
    if (!t) FATAL("OOPS! Out of memory");
    suptabs.a[table] = t;
    for (;;) {
        int16_t op = *list++;
        switch (op) {
        case MAKE_FILL: std::memset(t, static_cast<unsigned char>(*list++), SUP_TABLE_SIZE); break;
        case MAKE_RANGES:
            while (is_operand(*list)) {
                for (int i = list[0]; i <= list[1] && i < SUP_TABLE_SIZE; ++i) t[i] = static_cast<int8_t>(list[2]);
                list += 3;
            }
            break;
        case MAKE_CHARS:
            while (is_operand(*list)) {
                if (list[0] < SUP_TABLE_SIZE) t[list[0]] = static_cast<int8_t>(list[1]);
                list += 2;
            }
            break;
        case MAKE_END: return;
        default: FATAL("OOPS! unrecognized make= %d", op);
        }
    }
}

void make_sup_tables() {
    for (const sup_build& b : SUP_BUILD_ORDER) make_sup(b.table, b.list);
}

const char* sup_name(int code) {
    static constexpr code_text NAMES[] = {
        {DATA_DEFINE_EOF_SUP, "DATA_DEFINE_EOF_SUP"}, {DEFINE_SUP, "DEFINE_SUP"},
        {EOF_SUP, "EOF_SUP"},                         {EQUALS_EQUALS_SUP, "EQUALS_EQUALS_SUP"},
        {EQUALS_SUP, "EQUALS_SUP"},                   {PICK_EOF_SUP, "PICK_EOF_SUP"},
        {PICK_SUP, "PICK_SUP"},                       {TAGFILL_EOF_SUP, "TAGFILL_EOF_SUP"},
        {TAGFILL_SUP, "TAGFILL_SUP"},                 {TAGNAME_EOF_SUP, "TAGNAME_EOF_SUP"},
        {TAGNAME_SUP, "TAGNAME_SUP"},                 {TOKEN_SUP, "TOKEN_SUP"},
    };
    return choose_text(code, 12, NAMES, "What _SUP is this?");
}
