// An address list read whole, as text, for tests that compare the reader's two ways of reading it.
#pragma once

#include "input/makesup.h"
#include "input/sparse.h"
#include "tag_table_text.h"
#include "test_support.h"

#include <string>

namespace testing_support {

// The whole file read as an address list in the free layout, with the tag table and the getter's place after
// every result (up to `results` of them); then the standard error and the exit status. `quick`: whether named
// fields and record ends are read straight from the blocks.
inline std::string list_trace(const std::string& path, bool quick, int results = 100) {
    sparse_quick_items = quick;
    std::string trace;
    int status = 0;
    const std::string err = capture_stderr(
        [&] {
            reset_scanner_state();
            getter_ptr g(getter_open_file(path.c_str()));
            sparse_rec r{};
            r.getter_ = g.get();
            r.suptab = FREE_TAGFILL_SUPTAB;
            for (int n = 0; n < results; ++n) {
                sparse_read(r);
                trace += std::to_string(r.retval) + " fieldno " + std::to_string(fieldno) + " line " +
                         std::to_string(g->lineno) + " char " + std::to_string(g->charno) + " block " +
                         std::to_string(g->file.tell) + "+" + std::to_string(g->curp - g->file.buffer) +
                         " count " + std::to_string(g->count) + " code " + std::to_string(r.code) + "\n";
                trace += tag_table_text("  ");
                if (r.retval != EQUALS_EQUALS_SUP) break;
            }
        },
        &status);
    sparse_quick_items = true;
    reset_scanner_state();
    return trace + "end " + std::to_string(status) + "\n" + err;
}

}  // namespace testing_support
