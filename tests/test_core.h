// What the unit tests and the fuzz targets both build on: the exit that throws, the one start-up of the lists and
// tables, the state reset between runs and the tag setter.
#pragma once

#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/fatal.h"
#include "scanner/c.h"
#include "scanner/parse.h"
#include "scanner/tags.h"
#include "scanner/xfer.h"

#include <string_view>

namespace test_core {

// Thrown by the test exit hook in place of the process exit, so that a fatal report ends one case and not the run.
struct program_ended {
    int status;
};
[[noreturn]] inline void throwing_exit(int status) { throw program_ended{status}; }

// The fixed lists and the parse tables, and the SUP tables when asked (each made once per process).
inline void start_lists(bool sup_tables) {
    init_lists();
    make_tables();
    if (sup_tables) make_sup_tables();
}

// Puts the lists back as init_lists left them, for a run that starts over in the same process: every tag,
// wanted value and wildcard answer released, the counts and the column list zeroed, the store and the table stack
// emptied. The parse and SUP tables, made once, stay.
inline void reset_lists() {
    for (int i = 0; i < tags.len; ++i) tags.a[i] = tag_record{};
    ++tag_names_changed;
    note_all_tagfills_changed();
    for (int i = 0; i < picks.len; ++i) picks.a[i].reset();
    for (int i = 0; i < pick_counts.len; ++i) pick_counts.a[i] = 0;
    for (int i = 0; i < wildcard_answers.len; ++i) wildcard_answers.a[i].reset();
    for (int i = 0; i < tagnos.len; ++i) tagnos.a[i] = 0;
    tags.k = tagnos.k = picks.k = pick_counts.k = wildcard_answers.k = 0;
    store.k = 0;
    table_stack.k = 0;
    refresh_current();
}

// Everything a run leaves behind, put back: the lists (tags, column list, wanted values and their counts, wildcard
// answers, store, table stack) and the reader's column count. The diagnostics stream is the caller's setting and
// stays.
inline void reset_state() {
    reset_lists();
    fieldno = 0;
}

// Gives the tag the value as a .define. line does.
inline int set_tag_defined(std::string_view name, std::string_view value) {
    owned_text n = text_copy(name);
    owned_text v = text_copy(value);
    return set_tagfill(n, v);
}

// Gives the tag the value as an address list's named field does: the value is set again in its slot the way the
// list's reader sets it, which notes whether a letter may copy it as it stands.
inline void set_tag(std::string_view name, std::string_view value) {
    const int slot = set_tag_defined(name, value);
    set_tagfill_at(slot, &value);
}

}  // namespace test_core
