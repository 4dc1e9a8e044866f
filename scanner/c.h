// The fixed-size lists, the shared store and the table stack that every scan works on.
#pragma once

#include "platform/fatal.h"
#include "scanner/typedef.h"

// A tag: name, value and default, each an owned text or absent. A slot without a name is empty.
struct tag_record {
    owned_text tagname;
    owned_text tagfill;
    owned_text tagdefault;
};

// Where the store and the table stack stood.
struct store_mark {
    uint16_t k;
    uint16_t depth;
};

extern bounded_list<tag_record> tags;
extern bounded_list<unsigned char> store;
extern bounded_list<uint16_t> tagnos;
extern bounded_list<tableno> table_stack;
extern bounded_list<unsigned char*> parsetabs;
extern bounded_list<int8_t*> suptabs;
extern bounded_list<owned_text> picks;
extern bounded_list<uint16_t> pick_counts;
extern bounded_list<owned_text> wildcard_answers;

// The parse table of the top of the table stack.
extern const unsigned char* current_table;

// Allocates the nine lists once, zero-filled, each with k 0.
void init_lists();

[[noreturn]] void store_overflow();

// Appends one byte to the store; fatal when the store is full.
inline void store_byte(int c) {
    if (store.k >= store.len) store_overflow();
    store.a[store.k++] = static_cast<unsigned char>(c);
}

// Pushes a table number and makes its table current; fatal at the 65th entry.
tableno pushtable(tableno t);
// Removes the top entry; returns the new top.
tableno poptable();
// Replaces the top entry.
tableno swaptable(tableno t);
// The table number on top of the stack.
inline tableno toptable() { return table_stack.a[table_stack.k - 1]; }

void save_mark(store_mark* m);
void restore_mark(const store_mark* m);
