// Store transfer at the end of a scan, blank trimming, and owned-text helpers.
#include "scanner/xfer.h"

#include "platform/host.h"

#include <cstring>

namespace {

constexpr const char* kModule = "xfer";

// Blocks of texts that were given up, kept for the next texts: an address list replaces every value and name of
// the tag table once per person, and each replacement would otherwise free one block and allocate another.
struct spare_block {
    char* p;
    size_t size;
};
constexpr int MAX_SPARE_BLOCKS = 8;
spare_block spares[MAX_SPARE_BLOCKS];
int spare_count = 0;

// A new zero-filled heap block of at least n bytes, and never fewer than TEXT_BLOCK_MIN (a short text replaced by
// another short one is then written into its block without asking the heap for the block's size). Out of memory
// is fatal.
char* new_text_block(size_t n) {
    char* p = static_cast<char*>(std::calloc(n < TEXT_BLOCK_MIN ? TEXT_BLOCK_MIN : n, 1));
    NEED_MEMORY(p);
    return p;
}

// A block of at least n bytes: a spare one if there is, else a new one. Out of memory is fatal.
char* text_block(size_t n) {
    for (int i = spare_count - 1; i >= 0; --i) {
        if (spares[i].size >= n) {
            char* p = spares[i].p;
            spares[i] = spares[--spare_count];
            return p;
        }
    }
    return new_text_block(n);
}

}  // namespace

void text_give_up(owned_text& t) {
    if (!t) return;
    if (spare_count == MAX_SPARE_BLOCKS) {
        t.reset();
        return;
    }
    const size_t size = heap_block_size(t.get());
    spares[spare_count++] = {t.release(), size};
}

owned_text text_copy(std::string_view s) {
    char* p = text_block(s.size() + 1);
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return owned_text(p);
}

owned_text text_alloc(size_t n) { return owned_text(new_text_block(n)); }

std::string_view store_release(const store_mark* m) {
    if (store.k >= store.len) FATAL("OOPS! Store overflow -- .k= %d, .len= %d", store.k, store.len);
    store.a[store.k] = 0;
    std::string_view text(reinterpret_cast<const char*>(store.a + m->k), static_cast<size_t>(store.k - m->k));
    restore_mark(m);
    return text;
}

void text_assign_any(owned_text& out, std::string_view s) {
    const size_t n = s.size() + 1;
    // The old text is given up either way; a block that holds the new text already is used again.
    if (out && heap_block_size(out.get()) >= n) {
        if (!s.empty()) std::memmove(out.get(), s.data(), s.size());
        out.get()[s.size()] = '\0';
        return;
    }
    text_give_up(out);
    char* p = text_block(n);
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    out.reset(p);
}

void store_transfer(const store_mark* m, owned_text& out) { text_assign(out, store_release(m)); }

int trim_blanks(const store_mark* m) {
    store_cut(static_cast<uint16_t>(m->k + trimmed_length(store.a + m->k, static_cast<size_t>(store.k - m->k))));
    return store.k - m->k;
}

char* show_blanks(char* text) {
    for (char* p = text; *p; ++p) {
        if (*p == '\t') *p = '>';
        else if (*p == ' ') *p = '_';
    }
    return text;
}
