// The fixed-size lists, the shared store and the table stack that every scan works on.
#pragma once

#include "platform/fatal.h"
#include "scanner/typedef.h"

#include <cstring>

// A tag: name, value and default, each an owned text or absent. A slot without a name is empty.
struct tag_record {
    owned_text tagname;
    owned_text tagfill;
    owned_text tagdefault;
    // 1 + the length of tagfill when that is below TEXT_BLOCK_MIN and tagfill is known to hold no byte that a letter
    // does more with than copy (a reference's '<', a line feed, a form feed), else 0. Whoever changes tagfill sets
    // it: 0 unless it knows.
    uint32_t fill_plain = 0;
};

// Where the store and the table stack stood.
struct store_mark {
    uint16_t k;
    uint16_t depth;
};

extern bounded_list<tag_record> tags;
// Counts the changes to the table's names (from 1): every writer of a slot's name, or of the whole table, adds 1.
// While it stands still, a name found in a slot is that slot's name.
extern uint64_t tag_names_changed;
// 1 for each slot whose value may have changed since a reader that looks over every value of a record (the Linux
// command line's UTF-8 check) took them as they stood, else 0: every writer of a slot's value sets it (one store,
// where a bit of a word would cost a load and a store a field), that reader clears it. All set at first and
// whenever the whole table is put back. While tag_fills_ascii_unmarked is set, a writer that knows its value to
// be all ASCII may clear the slot's mark instead: that reader takes such a value as it stands.
extern bool tag_fills_changed[MAXTAGS];
extern bool tag_fills_ascii_unmarked;
inline void note_tagfill_changed(int slot) { tag_fills_changed[slot] = true; }
inline void note_all_tagfills_changed() { std::memset(tag_fills_changed, 1, sizeof tag_fills_changed); }
// Where a caller that looks one name up again and again found it last: the slot, and tag_names_changed then (0:
// not found yet).
struct tag_hint {
    uint8_t slot = 0;
    uint64_t seen = 0;
};
extern bounded_list<unsigned char> store;
extern bounded_list<uint16_t> tagnos;
extern bounded_list<tableno> table_stack;
extern bounded_list<const unsigned char*> parsetabs;
extern bounded_list<int8_t*> suptabs;
extern bounded_list<owned_text> picks;
extern bounded_list<uint32_t> pick_counts;  // 32 bits: one wanted value may select any number of persons
extern bounded_list<owned_text> wildcard_answers;

// The parse table of the top of the table stack.
extern const unsigned char* current_table;

// Allocates the nine lists once, zero-filled, each with k 0.
void init_lists();

[[noreturn]] void store_overflow();

// The bytes the store still has room for, and where the next one goes.
inline uint32_t store_room() { return static_cast<uint32_t>(store.len - store.k); }
inline unsigned char* store_top() { return store.a + store.k; }

// Appends one byte to the store; fatal when the store is full.
inline void store_byte(int c) {
    if (store.k >= store.len) store_overflow();
    store.a[store.k++] = static_cast<unsigned char>(c);
}

// Appends n bytes; where the store fills up, it is filled and the overflow is reported, as storing them one by
// one does.
inline void store_bytes(const unsigned char* p, uint32_t n) {
    const uint32_t room = store_room();
    if (n > room) {
        std::memcpy(store_top(), p, room);
        store.k = store.len;
        store_overflow();
    }
    std::memcpy(store_top(), p, n);
    store.k = static_cast<uint16_t>(store.k + n);
}

// Appends as many of the n bytes as there is room for and returns how many that was; never fatal.
inline uint32_t store_bytes_fitting(const unsigned char* p, uint32_t n) {
    const uint32_t room = store_room();
    if (n > room) n = room;
    if (n != 0) std::memcpy(store_top(), p, n);
    store.k = static_cast<uint16_t>(store.k + n);
    return n;
}

// Cuts the store back to its first k bytes (k at most the bytes it holds).
inline void store_cut(uint16_t k) { store.k = k; }
// Drops the last byte stored (the store must not be empty).
inline void store_drop_last() { --store.k; }
// Puts c in place of the last byte stored (the store must not be empty).
inline void store_replace_last(int c) { store.a[store.k - 1] = static_cast<unsigned char>(c); }

[[noreturn]] void pushtable_overflow();

// Makes the table of the top entry current (none for an empty stack).
inline void refresh_current() {
    current_table = table_stack.k ? parsetabs.a[table_stack.a[table_stack.k - 1]] : nullptr;
}

// Pushes a table number and makes its table current; fatal at the 65th entry.
inline tableno pushtable(tableno t) {
    if (table_stack.k >= table_stack.len) pushtable_overflow();
    table_stack.a[table_stack.k++] = t;
    current_table = parsetabs.a[t];
    return t;
}
// Removes the top entry; returns the new top.
inline tableno poptable() {
    --table_stack.k;
    refresh_current();
    return table_stack.k ? table_stack.a[table_stack.k - 1] : 0;
}
// Replaces the top entry.
inline tableno swaptable(tableno t) {
    table_stack.a[table_stack.k - 1] = t;
    current_table = parsetabs.a[t];
    return t;
}
// The table number on top of the stack.
inline tableno toptable() { return table_stack.a[table_stack.k - 1]; }

inline void save_mark(store_mark* m) {
    m->k = store.k;
    m->depth = table_stack.k;
}
inline void restore_mark(const store_mark* m) {
    store.k = m->k;
    table_stack.k = m->depth;
    refresh_current();
}
