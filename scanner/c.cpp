// The fixed-size lists, the store and the table stack.
#include "scanner/c.h"

#include <new>

namespace {
constexpr const char* kModule = "c";

// The trailing () zero-fills the array; nothrow turns a failed allocation into a null pointer,
// which NEED_MEMORY then checks.
template <class T>
void allocate(bounded_list<T>& list, uint16_t len) {
    list.len = len;
    list.a = new (std::nothrow) T[len]();
    NEED_MEMORY(list.a);
    list.k = 0;
}
}  // namespace

bounded_list<tag_record> tags;
// Starts at 1 because a fresh tag_hint has seen 0 and so cannot match before its first lookup.
uint64_t tag_names_changed = 1;
bool tag_fills_changed[MAXTAGS];
bool tag_fills_ascii_unmarked = false;
bounded_list<unsigned char> store;
bounded_list<uint16_t> tagnos;
bounded_list<tableno> table_stack;
bounded_list<const unsigned char*> parsetabs;
bounded_list<int8_t*> suptabs;
bounded_list<owned_text> picks;
bounded_list<uint32_t> pick_counts;
bounded_list<owned_text> wildcard_answers;

// Follows the top of table_stack; code that changes the stack other than through the helpers in
// c.h must call refresh_current.
const unsigned char* current_table = nullptr;

void init_lists() {
    if (store.a) return;  // made once for the whole run
    allocate(tags, MAXTAGS);
    ++tag_names_changed;
    note_all_tagfills_changed();
    allocate(store, MAXBUFFER);
    allocate(tagnos, MAXTAGNOS);
    allocate(table_stack, MAXTABLENOS);
    allocate(parsetabs, MAXPARSETABS);
    allocate(suptabs, MAXSUPTABS);
    allocate(picks, MAXPICKS);
    allocate(pick_counts, MAXPICKS);
    allocate(wildcard_answers, MAXWILDCARDS);
}

// When store_bytes gets 12 bytes with room for 10, it copies 10 and sets k to len first, so both
// numbers reported are equal.
void store_overflow() { FATAL("OOPS! Store overflow -- .k= %d, .len= %d", store.k, store.len); }

void pushtable_overflow() { FATAL("OOPS! Pushtable overflow"); }
