// The nine SUP tables of the address-list reader, built from lists of named pairs, and the SUP code names.
#include "input/makesup.h"

#include "platform/fatal.h"
#include "scanner/c.h"
#include "scanner/parse.h"

#include <array>
#include <cstdlib>
#include <iterator>

namespace {

// Turns pairs of item code and action, laid out at compile time, into the run-time tables that
// tell the address-list reader what to do with an item in its present state. sup_list expands a
// group of pairs into a make list, SUP_BUILD_ORDER ties that list to a table number, and
// make_sup_tables hands each row to make_sup, which puts a new table into the shared suptabs.
// sparse_read looks its actions up there, so the tables must be built before it runs.
constexpr const char* kModule = "makesup";

// One entry of a SUP table: the action taken on an item of that code.
struct sup_pair {
    uint8_t code;
    uint8_t supcase;
};

// The make list of a table in which every code is a syntax error but the pairs given, set in their order.
template <size_t N>
constexpr std::array<int16_t, 2 * N + 4> sup_list(const sup_pair (&pairs)[N]) {
    // Three leading values, two for each pair and the end mark: L_PICK_LIST has two pairs, so its
    // list holds 2 * 2 + 4 = 8 values.
    std::array<int16_t, 2 * N + 4> list{};
    size_t k = 0;
    // The fill has to come before the pairs, since it writes the whole table and would wipe out
    // actions already set.
    list[k++] = MAKE_FILL;
    list[k++] = SYNTAX_ERROR_SUPCASE;
    list[k++] = MAKE_CHARS;
    for (const sup_pair& p : pairs) {
        list[k++] = p.code;
        list[k++] = p.supcase;
    }
    list[k++] = MAKE_END;
    return list;
}

// A bare token only changes the state here: FIRST_PICK_SUPCASE marks it to be taken again, and
// L_PICK_LIST then adds it.
constexpr auto L_PICK_START = sup_list({
    {TOKEN_SUP, FIRST_PICK_SUPCASE},
    {PICK_SUP, PICK_LINE_SUPCASE},
    {DEFINE_SUP, PICK_DEFINE_SUPCASE},
    {EOF_SUP, PICK_EOF_SUPCASE},
});
// Pick and define lines are refused once the list has begun, so a define section must come before
// the wanted values.
constexpr auto L_PICK_LIST = sup_list({
    {TOKEN_SUP, ADD_PICK_SUPCASE},
    {EOF_SUP, PICK_EOF_SUPCASE},
});
constexpr auto L_PICK_DEFINE = sup_list({
    {PICK_SUP, PICK_AFTER_DEFINE_SUPCASE},
    {EQUALS_SUP, DEFINE_FIELD_SUPCASE},
    {EOF_SUP, PICK_EOF_SUPCASE},
});
constexpr auto L_DEFINE = sup_list({
    {DEFINE_SUP, TO_DEFINE_SUPCASE},
    {TAGNAME_SUP, CLEAR_TO_TAGNAME_SUPCASE},
    {TAGFILL_SUP, TO_TAGFILL_SUPCASE},
    {EQUALS_SUP, DEFINE_FIELD_SUPCASE},
    {EOF_SUP, DEFINE_EOF_SUPCASE},
});
constexpr auto L_FORCED_START = sup_list({
    {DEFINE_SUP, TO_DEFINE_SUPCASE},
    {TAGNAME_SUP, TO_TAGNAME_SUPCASE},
    {EOF_SUP, CLOSED_EOF_SUPCASE},
});
constexpr auto L_TAGNAME = sup_list({
    {DEFINE_SUP, COLUMNS_TO_DEFINE_SUPCASE},
    {EQUALS_SUP, STRICT_COLUMN_SUPCASE},
    {TAGFILL_SUP, COLUMNS_TO_TAGFILL_SUPCASE},
    {TAGNAME_SUP, COLUMNS_AGAIN_SUPCASE},
    {EOF_SUP, TAGNAME_EOF_SUPCASE},
});
constexpr auto L_TAGFILL = sup_list({
    {DEFINE_SUP, CLOSED_TO_DEFINE_SUPCASE},
    {EQUALS_SUP, STRICT_POSITIONAL_SUPCASE},
    {EQUALS_EQUALS_SUP, RECORD_END_SUPCASE},
    {TAGFILL_SUP, CLOSED_TAGFILL_SUPCASE},
    {TAGNAME_SUP, CLOSED_TO_TAGNAME_SUPCASE},
    {EOF_SUP, CLOSED_EOF_SUPCASE},
});
// A define line acts like a tagfill line here: both go back to the first column without asking for
// a closed record.
constexpr auto L_FREE_TAGFILL = sup_list({
    {DEFINE_SUP, FREE_RECORDS_SUPCASE},
    {TAGFILL_SUP, FREE_RECORDS_SUPCASE},
    {EQUALS_SUP, FREE_FIELD_SUPCASE},
    {TAGNAME_SUP, FREE_COLUMNS_SUPCASE},
    {EQUALS_EQUALS_SUP, RECORD_END_SUPCASE},
    {EOF_SUP, CLOSED_EOF_SUPCASE},
});
// EOF_SUP is set twice: the later pair holds.
constexpr auto L_FREE_TAGNAME = sup_list({
    {DEFINE_SUP, FREE_RECORDS_SUPCASE},
    {TAGFILL_SUP, FREE_RECORDS_SUPCASE},
    {TAGNAME_SUP, FREE_COLUMNS_SUPCASE},
    {EQUALS_SUP, FREE_COLUMN_SUPCASE},
    {EOF_SUP, CLOSED_EOF_SUPCASE},
    {EOF_SUP, TAGNAME_EOF_SUPCASE},
});

struct sup_build {
    uint16_t table;
    const int16_t* list;
};

constexpr sup_build SUP_BUILD_ORDER[] = {
    {PICK_START_SUPTAB, L_PICK_START.data()},     {PICK_LIST_SUPTAB, L_PICK_LIST.data()},
    {PICK_DEFINE_SUPTAB, L_PICK_DEFINE.data()},   {DEFINE_SUPTAB, L_DEFINE.data()},
    {FORCED_START_SUPTAB, L_FORCED_START.data()}, {TAGNAME_SUPTAB, L_TAGNAME.data()},
    {TAGFILL_SUPTAB, L_TAGFILL.data()},           {FREE_TAGFILL_SUPTAB, L_FREE_TAGFILL.data()},
    {FREE_TAGNAME_SUPTAB, L_FREE_TAGNAME.data()},
};
static_assert(std::size(SUP_BUILD_ORDER) == NUM_SUP_TABLES, "every SUP table is built, once");

// Entries are indexed by the code itself; the fill leaves every entry alike; no table is copied.
constexpr make_rules SUP_TABLE_RULES = {SUP_TABLE_SIZE, 0, 0, -1, nullptr};

}  // namespace

void make_sup(uint16_t table, const int16_t* list) {
    std::free(suptabs.a[table]);
    suptabs.a[table] = nullptr;
    auto* t = static_cast<int8_t*>(std::malloc(SUP_TABLE_SIZE));
    NEED_MEMORY(t);
    suptabs.a[table] = t;
    int16_t bad = 0;
    if (!run_make_list(SUP_TABLE_RULES, reinterpret_cast<unsigned char*>(t), list, &bad))
        FATAL("OOPS! unrecognized make= %d", bad);
}

void make_sup_tables() {
    for (const sup_build& b : SUP_BUILD_ORDER) make_sup(b.table, b.list);
}

const char* sup_name(int code) {
#define SUP_CODE_NAME(name) {name, #name},
    static constexpr code_text NAMES[] = {SUP_CODES(SUP_CODE_NAME)};
#undef SUP_CODE_NAME
    return choose_text(code, NAMES, "What _SUP is this?");
}
