// Reading the search (pick) file through the address-list reader.
#include "driver/pickfile.h"

#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/fatal.h"

namespace {
constexpr const char* kModule = "pickfile";
}

void read_pickfile(const char* name, owned_text& datafile, owned_text& pickname) {
    sparse_rec r{};
    input_place place(name);
    getter_ptr g(getter_open_file(name));
    place.follow(&r.item_line, nullptr);
    // The record gets a bare pointer while g keeps ownership, so g must outlive the sparse_read
    // call.
    r.getter_ = g.get();
    r.suptab = PICK_START_SUPTAB;
    sparse_read(r);
    if (r.retval != PICK_EOF_SUP) FATAL("OOPS! Unrecognized RETVAL= %d", r.retval);
    // Reached only when the read stopped with PICK_EOF_SUP; both of the caller's texts are
    // replaced, whatever they held.
    datafile = std::move(r.datafile);
    pickname = std::move(r.pickname);
}
