// The read-back: each piece of the list, as written, is given to the list reader from memory, and the tag table
// it fills is compared with the cells.
#include "import/readback.h"

#include "input/makesup.h"
#include "input/sparse.h"
#include "scanner/c.h"
#include "scanner/parse.h"
#include "scanner/tags.h"

#include <cstring>

namespace {

// Reads items until the reader has a result; the getter is left at the end when nothing follows.
uint8_t read_piece(std::string_view text, bool& at_end) {
    getter_ptr g(getter_open_string(text));
    sparse_rec r{};
    r.getter_ = g.get();
    r.suptab = FREE_TAGFILL_SUPTAB;
    sparse_read(r);
    at_end = getter_getc(g.get()) == -1;
    return r.retval;
}

bool same_name(const char* a, const std::string& b) {
    if (!a || std::strlen(a) != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

void readback_init() {
    init_lists();
    make_tables();
    make_sup_tables();
    fieldno = 0;
}

bool readback_head(std::string_view text, const std::string* names, size_t n) {
    bool at_end = false;
    if (read_piece(text, at_end) != TAGFILL_EOF_SUP || !at_end || tagnos.k != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (!same_name(tags.a[tagnos.a[i]].tagname.get(), names[i])) return false;
    return true;
}

size_t readback_record(std::string_view text, const std::string_view* cells, size_t n) {
    bool at_end = false;
    if (read_piece(text, at_end) != EQUALS_EQUALS_SUP || !at_end) return 0;
    for (size_t i = 0; i < n; ++i) {
        const char* value = tags.a[tagnos.a[i]].tagfill.get();
        if (cells[i].empty() ? value != nullptr
                             : !value || std::strlen(value) != cells[i].size() ||
                                   std::memcmp(value, cells[i].data(), cells[i].size()) != 0)
            return i;
    }
    return n;
}
