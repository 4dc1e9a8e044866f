// The fixed-size lists, the store and the table stack.
#include "scanner/c.h"

#include <new>

namespace {
constexpr const char* kModule = "c";

template <class T>
void allocate(bounded_list<T>& list, uint16_t len) {
    list.len = len;
    list.a = new (std::nothrow) T[len]();
    if (!list.a) FATAL("OOPS! Out of memory");
    list.k = 0;
}
}  // namespace

bounded_list<tag_record> tags;
bounded_list<unsigned char> store;
bounded_list<uint16_t> tagnos;
bounded_list<tableno> table_stack;
bounded_list<unsigned char*> parsetabs;
bounded_list<int8_t*> suptabs;
bounded_list<owned_text> picks;
bounded_list<uint16_t> pick_counts;
bounded_list<owned_text> wildcard_answers;

const unsigned char* current_table = nullptr;

void init_lists() {
    if (store.a) return;  // made once for the whole run
    allocate(tags, MAXTAGS);
    allocate(store, MAXBUFFER);
    allocate(tagnos, MAXTAGNOS);
    allocate(table_stack, MAXTABLENOS);
    allocate(parsetabs, MAXPARSETABS);
    allocate(suptabs, MAXSUPTABS);
    allocate(picks, MAXPICKS);
    allocate(pick_counts, MAXPICKS);
    allocate(wildcard_answers, MAXWILDCARDS);
}

void store_overflow() { FATAL("OOPS! Store overflow -- .k= %d, .len= %d", store.k, store.len); }

namespace {
void refresh_current() { current_table = table_stack.k ? parsetabs.a[table_stack.a[table_stack.k - 1]] : nullptr; }
}  // namespace

tableno pushtable(tableno t) {
    if (table_stack.k >= table_stack.len) FATAL("OOPS! Pushtable overflow");
    table_stack.a[table_stack.k++] = t;
    current_table = parsetabs.a[t];
    return t;
}

tableno poptable() {
    --table_stack.k;
    refresh_current();
    return table_stack.k ? table_stack.a[table_stack.k - 1] : 0;
}

tableno swaptable(tableno t) {
    table_stack.a[table_stack.k - 1] = t;
    current_table = parsetabs.a[t];
    return t;
}

void save_mark(store_mark* m) {
    m->k = store.k;
    m->depth = table_stack.k;
}

void restore_mark(const store_mark* m) {
    store.k = m->k;
    table_stack.k = m->depth;
    refresh_current();
}
