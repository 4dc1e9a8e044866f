// The tag table, the column list and the wanted values; their diagnostic dump.
#pragma once

#include "platform/words.h"
#include "scanner/c.h"
#include "scanner/valuebytes.h"
#include "scanner/xfer.h"

#include <string_view>

struct text_stream;

// The slot of the name (case ignored), else the lowest empty slot, else MAXTAGS.
int find_tag(const char* name);
// Set the tag's value / default; both texts are taken over. Returns the tag number. Fatal when the table is full.
int set_tagfill(owned_text& name, owned_text& value);
int set_tagdefault(owned_text& name, owned_text& value);
// The slot after the one found last: the fields of an address list come in the same order in every record.
extern uint8_t tag_following_slot;
// The slot where the last run of names found one after the other began: the first field of the next record.
extern uint8_t tag_run_start;
// The slot that follows slot i.
inline uint8_t following_slot_of(int i) { return static_cast<uint8_t>((static_cast<unsigned>(i) + 1) % MAXTAGS); }

// True when the text held is exactly the bytes of name, which hold no NUL (so held's NUL differs from them). A
// name shorter than a text's least block is compared with held's block as it stands, held's NUL last.
[[gnu::always_inline]] inline bool holds_exactly(const char* held, std::string_view name) {
    if (name.size() < TEXT_BLOCK_MIN) return same_short(held, name.data(), name.size()) && held[name.size()] == '\0';
    for (const char c : name)
        if (*held++ != c) return false;
    return *held == '\0';
}

// The slot whose name is exactly these bytes (the one find_tag finds) when it is the slot after the one found last
// or the first of the last run of slots found one after the other (as an address list's fields come record after
// record); else MAXTAGS. The name holds no NUL.
inline int next_tag_named(std::string_view name) {
    const char* held = tags.a[tag_following_slot].tagname.get();
    if (held && holds_exactly(held, name)) return tag_following_slot;
    held = tags.a[tag_run_start].tagname.get();
    if (held && holds_exactly(held, name)) return tag_run_start;
    return MAXTAGS;
}

// Sets the value of the tag in slot i to a copy of *value (absent when null), as set_tagfill does when it finds
// the name there. Returns whether the value is known to be plain (the slot's fill_plain is not 0).
inline bool set_tagfill_at(int i, const std::string_view* value) {
    tag_record& t = tags.a[i];
    bool plain = false;
    if (value) {
        // A short value is looked over once for what a letter would look for at every reference: as it is copied
        // into its block, or in the block it was copied to.
        const size_t n = value->size();
#ifdef BRIMOX_BYTE_VECTORS
        if (t.tagfill && n <= 16) {
            plain = copy_plain_bytes(t.tagfill.get(), value->data(), n);
            t.tagfill.get()[n] = '\0';
        } else
#endif
        {
            text_assign(t.tagfill, *value);
            plain = plain_value_bytes(reinterpret_cast<const unsigned char*>(t.tagfill.get()), n);
        }
        t.fill_plain = plain ? static_cast<uint32_t>(n + 1) : 0;
    } else {
        text_give_up(t.tagfill);
        t.fill_plain = 0;
    }
    note_tagfill_changed(i);
    tag_following_slot = following_slot_of(i);
    return plain;
}

// set_tagfill_at for a slot that holds a value, with a new value of n bytes (below TEXT_BLOCK_MIN) at from, where
// TEXT_BLOCK_MIN bytes can be read, whether those n are plain and whether the slot is to be marked changed (false
// only for a value known to be all ASCII while tag_fills_ascii_unmarked is set): the slot's block, which holds
// that many, takes them all (its bytes past the value's NUL are nobody's).
[[gnu::always_inline]] inline void set_short_tagfill_at(int i, const unsigned char* from, size_t n, bool plain,
                                                        bool marked = true) {
    tag_record& t = tags.a[i];
    char* const held = t.tagfill.get();
    std::memcpy(held, from, TEXT_BLOCK_MIN);
    held[n] = '\0';
    t.fill_plain = plain ? static_cast<uint32_t>(n + 1) : 0;
    tag_fills_changed[i] = marked;
    tag_following_slot = following_slot_of(i);
}

// The two at once: sets the value in the slot next_tag_named finds for the name and returns the slot, or returns
// MAXTAGS and sets nothing; *plain as set_tagfill_at returns it.
inline int set_tagfill_next(std::string_view name, const std::string_view* value, bool* plain) {
    const int i = next_tag_named(name);
    if (i != MAXTAGS) *plain = set_tagfill_at(i, value);
    return i;
}

// The tag's value (owned by the table), or null.
const char* tag_value(const char* name);
// The tag's record, or null, for a caller that looks the same name up again and again: *slot (a slot number, at
// first any) is where the name was found last and is tried first.
const tag_record* tag_with_hint(const char* name, uint8_t* slot);
// The same for a name of length bytes before its NUL: a name shorter than a text's least block is compared with
// the slot's a few bytes at a time, its NUL too (the slot's block holds that many bytes whatever its name).
inline const tag_record* tag_with_hint(const char* name, uint32_t length, uint8_t* slot) {
    const tag_record& held = tags.a[*slot];
    if (held.tagname && length < TEXT_BLOCK_MIN && same_short(held.tagname.get(), name, length + 1)) return &held;
    return tag_with_hint(name, slot);
}
// tag_with_hint for a caller that keeps a tag_hint: while no name of the table has changed since the name was
// found, its slot is taken as it stands, without a compare.
inline const tag_record* tag_with_hint(const char* name, uint32_t length, tag_hint* hint) {
    if (hint->seen == tag_names_changed) return &tags.a[hint->slot];
    const tag_record* t = tag_with_hint(name, length, &hint->slot);
    if (t) hint->seen = tag_names_changed;
    return t;
}
// Appends a wanted value (taken over). Fatal beyond MAXPICKS.
void add_pick(owned_text& text);
// Writes the dumps of picks, tagnos and the tag table to the stream and flushes it.
void dump_tags(text_stream* stream);
