// The tag table, the column list and the wanted values; their diagnostic dump.
#pragma once

#include "platform/words.h"
#include "scanner/c.h"

#include <string_view>

struct text_stream;

// The slot of the name (case ignored), else the lowest empty slot, else MAXTAGS.
int find_tag(const char* name);
// Set the tag's value / default; both texts are taken over. Returns the tag number. Fatal when the table is full.
int set_tagfill(owned_text& name, owned_text& value);
int set_tagdefault(owned_text& name, owned_text& value);
// The slot whose name is exactly these bytes (the one find_tag finds) when it is the slot after the one found last
// or the first of the last run of slots found one after the other (as an address list's fields come record after
// record); else MAXTAGS. The name holds no NUL.
int next_tag_named(std::string_view name);
// Sets the value of the tag in slot i to a copy of *value (absent when null), as set_tagfill does when it finds
// the name there.
void set_tagfill_at(int i, const std::string_view* value);
// The two at once: sets the value in the slot next_tag_named finds for the name and returns the slot, or returns
// MAXTAGS and sets nothing.
int set_tagfill_next(std::string_view name, const std::string_view* value);
// The tag's value (owned by the table), or null.
const char* tag_value(const char* name);
// The same as tag_value, for a caller that looks the same name up again and again: *slot (a slot number, at
// first any) is where the name was found last and is tried first.
const char* tag_value_with_hint(const char* name, uint8_t* slot);
// The same for a name of length bytes before its NUL, past which WORD_BYTES more bytes can be read (a template's
// names are kept so): a name shorter than a text's least block is compared with the slot's a word at a time, its
// NUL too, as the names stand in their blocks.
inline const char* tag_value_with_hint(const char* name, uint32_t length, uint8_t* slot) {
    const tag_record& held = tags.a[*slot];
    if (held.tagname && length < TEXT_BLOCK_MIN && same_first_bytes(held.tagname.get(), name, length + 1))
        return held.tagfill.get();
    return tag_value_with_hint(name, slot);
}
// Appends a wanted value (taken over). Fatal beyond MAXPICKS.
void add_pick(owned_text& text);
// Writes the dumps of picks, tagnos and the tag table to the stream and flushes it.
void dump_tags(text_stream* stream);
