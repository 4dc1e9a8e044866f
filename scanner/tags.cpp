// The tag table: lookup by name without regard to case, values, defaults and the wanted values.
#include "scanner/tags.h"

namespace {

constexpr const char* kModule = "tags";

inline int lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b))) return false;
        if (*a == '\0') return true;
    }
}

int slot_for(const char* name) {
    int i = find_tag(name);
    if (i == MAXTAGS) FATAL("Out of room for tags .. Only %d allowed at once", MAXTAGS);
    return i;
}

}  // namespace

int find_tag(const char* name) {
    int empty = MAXTAGS;
    for (int i = 0; i < MAXTAGS; ++i) {
        const char* slot = tags.a[i].tagname.get();
        if (!slot) {
            if (empty == MAXTAGS) empty = i;
        } else if (same_name(slot, name)) {
            return i;
        }
    }
    return empty;
}

int set_tagfill(owned_text& name, owned_text& value) {
    int i = slot_for(name.get());
    tags.a[i].tagname = std::move(name);
    tags.a[i].tagfill = std::move(value);
    return i;
}

int set_tagdefault(owned_text& name, owned_text& value) {
    int i = slot_for(name.get());
    tags.a[i].tagname = std::move(name);
    tags.a[i].tagdefault = std::move(value);
    return i;
}

const char* tag_value(const char* name) {
    int i = find_tag(name);
    if (i == MAXTAGS) return nullptr;
    return tags.a[i].tagfill.get();
}

void add_pick(owned_text& text) {
    if (picks.k >= picks.len) FATAL("Too many /to=a,b,c .. Only %d allowed", MAXPICKS);
    picks.a[picks.k++] = std::move(text);
}
