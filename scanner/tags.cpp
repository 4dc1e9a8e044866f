// The tag table: lookup by name without regard to case, values, defaults and the wanted values.
#include "scanner/tags.h"

#include "platform/chartype.h"
#include "scanner/xfer.h"

#include <array>
#include <cstring>

namespace {

constexpr const char* kModule = "tags";

bool same_name(const char* a, const char* b) {
    // Most lookups meet the name as it was written last.
    return std::strcmp(a, b) == 0 || same_ignoring_case(a, b);
}

// Where each name was found last, by a hash of the name in lower case. An entry is a hint only: names are
// unique in the table, so a slot that holds the name is the answer; otherwise the table is searched.
uint8_t last_slot[256];

unsigned name_hash(const char* name) {
    unsigned h = 0;
    for (; *name; ++name) h = h * 31 + static_cast<unsigned>(ascii_lower(static_cast<unsigned char>(*name)));
    return h & 0xFF;
}

int slot_for(const char* name) {
    int i = find_tag(name);
    if (i == MAXTAGS) FATAL("Out of room for tags .. Only %d allowed at once", MAXTAGS);
    return i;
}

int found(int i) {
    tag_following_slot = following_slot_of(i);
    return i;
}

}  // namespace

uint8_t tag_following_slot = 0;
uint8_t tag_run_start = 0;

int find_tag(const char* name) {
    const char* next_one = tags.a[tag_following_slot].tagname.get();
    if (next_one && same_name(next_one, name)) return found(tag_following_slot);
    const unsigned h = name_hash(name);
    const char* hinted = tags.a[last_slot[h]].tagname.get();
    if (hinted && same_name(hinted, name)) {
        tag_run_start = last_slot[h];
        return found(last_slot[h]);
    }
    int empty = MAXTAGS;
    for (int i = 0; i < MAXTAGS; ++i) {
        const char* slot = tags.a[i].tagname.get();
        if (!slot) {
            if (empty == MAXTAGS) empty = i;
        } else if (same_name(slot, name)) {
            last_slot[h] = static_cast<uint8_t>(i);
            tag_run_start = static_cast<uint8_t>(i);
            return found(i);
        }
    }
    return empty;
}

namespace {

// Replaces the slot's text with the given one; the old block is kept for later texts.
void replace(owned_text& slot, owned_text& text) {
    text_give_up(slot);
    slot = std::move(text);
}

}  // namespace

int set_tagfill(owned_text& name, owned_text& value) {
    int i = slot_for(name.get());
    replace(tags.a[i].tagname, name);
    ++tag_names_changed;
    replace(tags.a[i].tagfill, value);
    tags.a[i].fill_plain = 0;
    note_tagfill_changed(i);
    return i;
}

int set_tagdefault(owned_text& name, owned_text& value) {
    int i = slot_for(name.get());
    replace(tags.a[i].tagname, name);
    ++tag_names_changed;
    replace(tags.a[i].tagdefault, value);
    return i;
}

const char* tag_value(const char* name) {
    int i = find_tag(name);
    if (i == MAXTAGS) return nullptr;
    return tags.a[i].tagfill.get();
}

const tag_record* tag_with_hint(const char* name, uint8_t* slot) {
    const tag_record& held = tags.a[*slot];
    if (held.tagname && same_name(held.tagname.get(), name)) return &held;
    int i = find_tag(name);
    if (i == MAXTAGS) return nullptr;
    *slot = static_cast<uint8_t>(i);
    return &tags.a[i];
}

void add_pick(owned_text& text) {
    if (picks.k >= picks.len) FATAL("Too many /to=a,b,c .. Only %d allowed", MAXPICKS);
    picks.a[picks.k++] = std::move(text);
}
