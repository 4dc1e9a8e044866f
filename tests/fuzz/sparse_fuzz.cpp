// libFuzzer target for the address-list reader: sparse_read from every starting state on a FILER, called again
// after every complete record as the merge run does, checking the tag table and the lists after every run; then
// read twice more without the trace, with named fields and record ends read straight from the blocks and by the
// item alternatives, which must give the same results, positions, tag tables and reports.
//
// Input: byte 0 selects the starting state ((byte & 0x7f) % 9) and the layout (bit 7 sets force); the rest is
// the file's content.
#include "input/makesup.h"
#include "input/sparse.h"
#include "fuzz_support.h"
#include "platform/fatal.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/next.h"
#include "scanner/parse.h"
#include "tests/tag_table_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using fuzz::program_ended;

// Closes no stream: takes the trace stream away while it lives and puts it back.
struct ts_stream_guard {
    text_stream* saved = diag_stream;
    ts_stream_guard() { diag_stream = nullptr; }
    ~ts_stream_guard() { diag_stream = saved; }
    ts_stream_guard(const ts_stream_guard&) = delete;
    ts_stream_guard& operator=(const ts_stream_guard&) = delete;
};

const fuzz::memory_file input_file("sparse_fuzz");

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "sparse_fuzz: %s (store.k=%d, depth=%d, tagnos.k=%d, picks.k=%d)\n", what, store.k,
                 table_stack.k, tagnos.k, picks.k);
    std::abort();
}

// Every wanted value is a text, every column names a tag, and a slot without a name holds nothing.
void check_tables() {
    if (store.k != 0 || table_stack.k != 0) broken("the reader left the store or the table stack changed");
    for (int i = 0; i < picks.k; ++i)
        if (!picks.a[i]) broken("an absent wanted value");
    if (tagnos.k > tagnos.len) broken("more columns than the list holds");
    for (int i = 0; i < tagnos.k; ++i) {
        if (tagnos.a[i] >= MAXTAGS) broken("a column beyond the tag table");
        if (!tags.a[tagnos.a[i]].tagname) broken("a column whose tag has no name");
    }
    for (int i = 0; i < MAXTAGS; ++i) {
        const tag_record& t = tags.a[i];
        if (!t.tagname && (t.tagfill || t.tagdefault)) broken("a nameless tag slot holds a value");
    }
}

// Reads until an end result (or the end of the program); every record needs at least its "==".
void read_all(sparse_rec& r, size_t length) {
    for (size_t calls = 0;; ++calls) {
        if (calls > length / 2 + 1) broken("more records than the file can hold");
        sparse_read(r);
        check_tables();
        switch (r.retval) {
        case EQUALS_EQUALS_SUP: continue;
        case PICK_EOF_SUP:
            if (!r.datafile || !r.pickname) broken("a finished pick file without its names");
            return;
        case DATA_DEFINE_EOF_SUP:
        case TAGFILL_EOF_SUP:
        case TAGNAME_EOF_SUP: return;
        default: broken("a result that is no result");
        }
    }
}

const fuzz::memory_file stderr_file("sparse_fuzz_stderr");

// The whole read without a trace, item by item as the merge reads them: after every result its code, the column
// count, where the getter stands and the tag table; then how the read ended and what it reported.
std::string untraced_read(uint16_t state, bool force, size_t length) {
    ts_stream_guard no_trace;
    std::string trace;
    fuzz::captured_stderr err(stderr_file);
    try {
        getter_ptr g(getter_open_file(input_file.path.c_str()));
        sparse_rec r{};
        r.getter_ = g.get();
        r.suptab = state;
        r.force = force;
        for (size_t calls = 0;; ++calls) {
            if (calls > length / 2 + 1) broken("more records than the file can hold");
            sparse_read(r);
            trace += std::to_string(r.retval) + " fieldno " + std::to_string(fieldno) + " line " +
                     std::to_string(g->lineno) + " char " + std::to_string(g->charno) + " block " +
                     std::to_string(g->file.tell) + "+" + std::to_string(g->curp - g->file.buffer) + " count " +
                     std::to_string(g->count) + " eof " + std::to_string(g->eof) + " saved " +
                     std::to_string(g->_save) + "\n";
            trace += testing_support::tag_table_text(" ");
            if (r.retval != EQUALS_EQUALS_SUP) break;
        }
    } catch (const program_ended& e) {
        trace += "ended " + std::to_string(e.status) + "\n";
    }
    test_core::reset_state();
    return trace + err.text();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_program(true);

    diag_stream = ts_open_file("/dev/null");

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto state = static_cast<uint16_t>((data[0] & 0x7f) % NUM_SUP_TABLES);
    const bool force = (data[0] & 0x80) != 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    input_file.write(text, length);
    try {
        getter_ptr g(getter_open_file(input_file.path.c_str()));
        sparse_rec r{};
        r.getter_ = g.get();
        r.suptab = state;
        r.force = force;
        read_all(r, length);
    } catch (const program_ended&) {
        // A syntax error or a fatal report: the program would have ended here.
    }
    test_core::reset_state();

    // Without a trace, named fields and record ends are read straight from the blocks; the result must be the
    // one the item alternatives give.
    const std::string quick = untraced_read(state, force, length);
    sparse_quick_items = false;
    const std::string scanned = untraced_read(state, force, length);
    sparse_quick_items = true;
    if (quick != scanned) {
        std::fprintf(stderr, "read straight from the blocks:\n%s\nby the alternatives:\n%s\n", quick.c_str(),
                     scanned.c_str());
        broken("reading items straight from the blocks gave another result");
    }
    return 0;
}
