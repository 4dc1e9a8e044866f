// Store transfer at the end of a scan, blank trimming, and owned-text helpers.
#include "scanner/xfer.h"

#include <cstring>
#include <malloc.h>

namespace {
constexpr const char* kModule = "xfer";
}

owned_text text_copy(std::string_view s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (!p) FATAL("OOPS! Out of memory");
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return owned_text(p);
}

owned_text text_alloc(size_t n) {
    char* p = static_cast<char*>(std::calloc(n ? n : 1, 1));
    if (!p) FATAL("OOPS! Out of memory");
    return owned_text(p);
}

void store_transfer(const store_mark* m, owned_text& out) {
    if (store.k >= store.len) FATAL("OOPS! Store overflow -- .k= %d, .len= %d", store.k, store.len);
    store.a[store.k++] = 0;
    size_t n = static_cast<size_t>(store.k - m->k);
    const unsigned char* text = store.a + m->k;
    restore_mark(m);
    // The caller's old text is given up either way; a block that holds the new text already is used again.
    if (out && ::malloc_usable_size(out.get()) >= n) {
        std::memcpy(out.get(), text, n);
        return;
    }
    out.reset();
    char* p = static_cast<char*>(std::malloc(n));
    if (!p) FATAL("OOPS! Out of memory");
    std::memcpy(p, text, n);
    out.reset(p);
}

int trim_blanks(const store_mark* m) {
    while (store.k > m->k) {
        unsigned char last = store.a[store.k - 1];
        if (last == ' ' || last == '\t') {
            --store.k;
            continue;
        }
        if (last == '"') --store.k;
        break;
    }
    return store.k - m->k;
}

char* show_blanks(char* text) {
    for (char* p = text; *p; ++p) {
        if (*p == '\t') *p = '>';
        else if (*p == ' ') *p = '_';
    }
    return text;
}
