// Classifying the next item of an address list or search file into a SUP code.
#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/chartype.h"
#include "platform/textout.h"
#include "platform/words.h"
#include "scanner/next.h"
#include "scanner/maketabs.h"
#include "scanner/parse.h"
#include "scanner/tags.h"
#include "scanner/xfer.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace {

// Tries one alternative from the saved start; true when every pattern of it matched.
bool keyword_line(getter* g, const char* keyword, owned_text& scratch) {
    return next(g, keyword, scratch) && next(g, ";", scratch);
}

// True when the next character is known without reading and starts a word of letters, digits, '$' or '_'.
bool starts_plain_word(const getter* g) {
    int c = g->_save != 0 ? g->push : g->count != 0 ? *g->curp : -1;
    return is_name_char(c);
}

// ---- the two commonest items, read straight from the block ------------------------------------------------
// A named field ("name = value", the value on one line or continued over several) and a record end ("=="), when
// they lie in the getter's block or run on into the next block of the file, are read here with the results the
// alternatives below give them: the texts, the code and the getter's position and counts, character classes
// taken from the same parse tables. Anything else (an escape, a quote, a NUL, a keyword, an item longer than a
// block, a trace to write) is left to the alternatives.
//
// The contract: sparse_quick_field and the short path of sparse_item leave the record, the tag table, the column
// count and the getter (position, line and character counts, the item's line) exactly as the alternatives of
// sparse_item leave them, matching with next() under the value and name tables that QUICK_CLASS_RULES names. They
// decline (return false, or hand the item to the alternatives) for what the paragraph above lists, under /diag,
// with a character pushed back or a virtual line count, and when sparse_quick_items is off. Held equal by
// tests/sparse_test.cpp (QuickItemsReadAsTheAlternativesDo: each list read both ways, item by item),
// tests/sparse_classes_test.cpp (every class bit against its table, every field form, items across blocks) and by
// the fuzz target tests/fuzz/sparse_fuzz.cpp (each list both ways).

// The classes with what is derived from them: the few bytes that end a stored run of a value, when they are few
// enough to be looked for sixteen bytes at a time.
struct class_table {
    uint32_t slots[TABLE_SLOTS];
    uint32_t made_from = ~0u;  // tables_made when the slots were made
    static constexpr unsigned MAX_STOPS = 4;
    bool side_by_side = false;  // whether 1 to MAX_STOPS bytes end a value's stored run
    bool nul_ends_runs = false;  // whether a NUL ends the runs of a name, of blanks and of a line's end
    bool blank_skips_line = false;  // whether a blank is skipped at a value line's start (QUICK_LINE_SKIP)
#ifdef BRIMOX_BYTE_VECTORS
    bytes16 value_stop[MAX_STOPS];  // those bytes, each in all sixteen places; the first again in those left over
    // The marks of the sixteen bytes that end a run (with side_by_side).
    marks16 stops(const bytes16& w) const {
        return (w == value_stop[0]) | (w == value_stop[1]) | (w == value_stop[2]) | (w == value_stop[3]);
    }
    // The place of the first of them, or 16.
    unsigned first_stop(const bytes16& w) const { return first_marked_gathered(stops(w)); }
    // stops() where the first two of them are a NUL and a line feed (nul_feed_stops), as under the built-in
    // tables: with those two compared as constants, a caller that also looks for them compares once.
    marks16 stops_with_nul_feed(const bytes16& w) const {
        return (w == every16<'\0'>) | (w == every16<'\n'>) | (w == value_stop[2]) | (w == value_stop[3]);
    }
    bool nul_feed_stops = false;
#endif
};
class_table classes;

// The name of each slot as a field of the next record is expected to begin: a list written by one program gives
// its fields in the same order in every record, so the field after the one set last is most likely named as the
// slot after it. The name's bytes are compared whole with the bytes at the reader (a word at a time) instead of
// being read byte by byte through the classes; an entry is made only for a name that the byte loop would read
// the same way (every byte of a name's class, the first one starting an item) and is kept while no name of the
// table changes (and the classes stay). It also keeps the bytes that followed the name up to its value when a
// field was last read under it ("= " or " = "): the same bytes are read the same way again, so a field that
// begins with all of them is taken from its value on.
struct expected_name {
    uint64_t seen = 0;            // tag_names_changed when the entry was made (0: not made)
    uint16_t name_length = 0;     // the name's bytes; 0 when a field cannot be read under it this way
    bool named = false;           // whether the slot held a name when the entry was made
    uint32_t prefix_length = 0;   // the name's and those that followed it up to the value; 0 while not known
    byte_word word[2] = {};       // the name's bytes, then those that followed it
    byte_word name_mask[2] = {};  // all ones over the name's bytes
    byte_word prefix_mask[2] = {};  // all ones over the prefix's
};
constexpr uint32_t MAX_EXPECTED_NAME = 2 * sizeof(byte_word);
expected_name expected_names[MAXTAGS];

// The first n bytes of a mask of two words.
void mask_of(uint32_t n, byte_word* mask) {
    unsigned char bytes[MAX_EXPECTED_NAME] = {};
    std::memset(bytes, 0xFF, n);
    std::memcpy(mask, bytes, sizeof bytes);
}

void forget_expected_names() {
    for (expected_name& e : expected_names) e.seen = 0;
}

// The class bits of every slot under the parse tables that table(t) gives.
template <typename Tables>
constexpr void make_class_slots(Tables table, uint32_t (&slots)[TABLE_SLOTS]) {
    for (int slot = 0; slot < TABLE_SLOTS; ++slot) slots[slot] = 0;
    for (const quick_class_rule& rule : QUICK_CLASS_RULES) {
        const unsigned char* codes = table(rule.table);
        for (int slot = 0; slot < TABLE_SLOTS; ++slot)
            if (codes[slot] == rule.code) slots[slot] |= rule.bit;
    }
}

// The class bits under the built-in tables, worked out by the compiler.
struct built_class_slots {
    uint32_t slots[TABLE_SLOTS];
};
constexpr built_class_slots BUILT_CLASS_SLOTS = [] {
    built_class_slots built{};
    make_class_slots([](tableno t) { return BUILT_PARSE_TABLES.a[t]; }, built.slots);
    return built;
}();

const class_table& current_classes() {
    if (classes.made_from == tables_made) return classes;
    if (tables_made == tables_built_in)
        std::memcpy(classes.slots, BUILT_CLASS_SLOTS.slots, sizeof classes.slots);
    else
        make_class_slots([](tableno t) -> const unsigned char* { return parsetabs.a[t]; }, classes.slots);
    unsigned char stop[class_table::MAX_STOPS] = {};
    unsigned stops = 0;
    for (int ch = 0; ch < 256; ++ch) {
        if (classes.slots[ch + 1] & QUICK_VALUE_STORE) continue;
        if (stops < class_table::MAX_STOPS) stop[stops] = static_cast<unsigned char>(ch);
        ++stops;
    }
    classes.side_by_side = stops >= 1 && stops <= class_table::MAX_STOPS;
    classes.nul_ends_runs =
        (classes.slots[0 + 1] & (QUICK_NAME_STORE | QUICK_WORD_SKIP | QUICK_LINE_SKIP | QUICK_EOL_SKIP)) == 0;
#ifdef BRIMOX_BYTE_VECTORS
    for (unsigned k = 0; classes.side_by_side && k < class_table::MAX_STOPS; ++k)
        for (int place = 0; place < 16; ++place) classes.value_stop[k][place] = stop[k < stops ? k : 0];
#endif
    classes.blank_skips_line = (classes.slots[' ' + 1] & QUICK_LINE_SKIP) != 0;
#ifdef BRIMOX_BYTE_VECTORS
    classes.nul_feed_stops = classes.side_by_side && stops >= 2 && stop[0] == '\0' && stop[1] == '\n';
#endif
    classes.made_from = tables_made;
    forget_expected_names();
    return classes;
}

// A reader's place in its bytes: the index and the counts.
struct block_place {
    uint32_t i, lineno, bias;
};

// The getter's block from its current character, with the counting the scanner does while it reads. The character
// number is kept as the index where it would be 0, and worked out when the getter takes the position over.
struct block_reader {
    const unsigned char* p;
    uint32_t n;
    const uint32_t* cls;  // the classes of bytes 0..255
    uint32_t i = 0;
    uint32_t lineno;
    uint32_t bias;        // the character number at index i is (i + bias) mod 2^16
    // A NUL follows the bytes (a file's block, a string) and ends the runs of a name, of blanks and of a line's
    // end: those runs can be read up to a byte not of their class without looking for the bytes' end.
    bool runs_end_in_nul;
    // FILER_BUFFER_PADDING bytes can be read after the NUL (a file's block).
    bool padded = false;

    block_reader(const getter* g, const class_table& c)
        : p(g->curp), n(g->count), cls(c.slots + 1), lineno(g->lineno), bias(g->charno),
          runs_end_in_nul(g->kind != ARGER && c.nul_ends_runs), padded(g->kind == FILER) {}
    // Bytes followed by a NUL.
    block_reader(const unsigned char* bytes, uint32_t length, const class_table& c, uint32_t line,
                 uint16_t character)
        : p(bytes), n(length), cls(c.slots + 1), lineno(line), bias(character), runs_end_in_nul(c.nul_ends_runs) {}
    bool more() const { return i < n; }
    int peek() const { return p[i]; }
    uint32_t at() const { return cls[p[i]]; }
    // True when there is a character and it is of the class.
    bool is(uint32_t bits) const { return i < n && (cls[p[i]] & bits) != 0; }
    uint16_t charno() const { return static_cast<uint16_t>(i + bias); }
    // The quick items start only where no '\n' escape is pending and read none, so every line feed starts a line.
    void count_line() {  // a line feed taken as the end of a line: the next character is the line's first
        ++lineno;
        ++i;
        bias = 0u - i;
    }
    void count_line_feed() {  // a line feed stored as the last character of a scan: the line's first is to come
        ++lineno;
        ++i;
        bias = 0xFFFFu - i;
    }
    // Blanks and line ends that the table skips. (The loops keep the index in a local: the classes are words of
    // the same type, so a store to the reader's own index would make every class be loaded again.)
    void skip(uint32_t blank, uint32_t line) {
        uint32_t k = i;
        for (; k < n; ++k) {
            const uint32_t c = cls[p[k]];
            if (c & blank) continue;
            if ((c & line) == 0) break;
            ++lineno;
            bias = 0u - (k + 1);
        }
        i = k;
    }
    // Characters of the class, up to the first that is not.
    uint32_t run(uint32_t bits) {
        const unsigned char* const from = p + i;
        const unsigned char* const end = p + n;
        const unsigned char* q = from;
        while (q < end && (cls[*q] & bits) != 0) ++q;
        const auto taken = static_cast<uint32_t>(q - from);
        i += taken;
        return taken;
    }
    // Where the reader stands, to go back there.
    block_place place() const { return {i, lineno, bias}; }
    void go_back(const block_place& at) {
        i = at.i;
        lineno = at.lineno;
        bias = at.bias;
    }
    void finish(getter* g) const {
        g->curp = const_cast<unsigned char*>(p) + i;
        g->count = n - i;
        g->lineno = lineno;
        g->charno = charno();
    }
};

bool fits_store(uint32_t n) { return n < store_room(); }

constexpr uint32_t ITEM_SKIPPED = QUICK_WORD_SKIP | QUICK_WORD_SKIP_LINE | QUICK_TOKEN_SKIP | QUICK_TOKEN_SKIP_LINE;

[[gnu::noinline]] void make_expected_name(expected_name& e, int slot, const uint32_t* cls) {
    e = expected_name{};
    e.seen = tag_names_changed;
    const char* const name = tags.a[slot].tagname.get();
    if (!name) return;
    e.named = true;
    const size_t n = std::strlen(name);
    if (n == 0 || n > MAX_EXPECTED_NAME) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    const uint32_t first = cls[bytes[0]];
    if ((first & QUICK_TOKEN_START) == 0 || (first & ITEM_SKIPPED) != 0 || bytes[0] == '.' || bytes[0] == '=') return;
    for (size_t k = 0; k < n; ++k)
        if ((cls[bytes[k]] & QUICK_NAME_STORE) == 0) return;
    unsigned char word[MAX_EXPECTED_NAME] = {};
    std::memcpy(word, bytes, n);
    std::memcpy(e.word, word, sizeof word);
    e.name_length = static_cast<uint16_t>(n);
    mask_of(e.name_length, e.name_mask);
}

// What follows the name at name up to its value, n bytes in all, for the next field under it.
void learn_prefix(expected_name& e, const unsigned char* name, uint32_t n) {
    if (n > MAX_EXPECTED_NAME) return;
    std::memcpy(e.word, name, sizeof e.word);
    e.prefix_length = n;
    mask_of(n, e.prefix_mask);
}

// The entry of slot i, made again when a name of the table has changed since it was made.
[[gnu::always_inline]] inline expected_name& expected_entry(int i, const uint32_t* cls) {
    expected_name& e = expected_names[i];
    if (e.seen != tag_names_changed) [[unlikely]]
        make_expected_name(e, i, cls);
    return e;
}

// The entry of the slot whose name next_tag_named tries first for the next field: the slot after the one set
// last, or, when that slot holds no name, the first of the last run of slots (the next record's first field).
// Sets *slot to it.
[[gnu::always_inline]] inline expected_name& expected_field(const uint32_t* cls, int* slot) {
    int i = tag_following_slot;
    expected_name* e = &expected_entry(i, cls);
    if (!e->named) {
        i = tag_run_start;
        e = &expected_entry(i, cls);
    }
    *slot = i;
    return *e;
}

enum expected_match : uint8_t {
    NOT_EXPECTED,     // the bytes at the reader are not the expected name's
    EXPECTED_NAME,    // the name stands there and the byte after it ends a name: the name the byte loop would read
    EXPECTED_PREFIX,  // the name and all that followed it last time, up to the value
};

// How the bytes at name meet the expected name. Only where sixteen bytes can be read at name.
[[gnu::always_inline]] inline expected_match expected_at(const expected_name& e, const unsigned char* name,
                                                         const unsigned char* end, const uint32_t* cls) {
    if (e.name_length == 0 || end - name < static_cast<ptrdiff_t>(MAX_EXPECTED_NAME)) return NOT_EXPECTED;
    const byte_word first = load_word(name) ^ e.word[0], second = load_word(name + 8) ^ e.word[1];
    if (e.prefix_length != 0 && ((first & e.prefix_mask[0]) | (second & e.prefix_mask[1])) == 0)
        return EXPECTED_PREFIX;
    // (A byte that ends a name is never one of a name's: the two are codes of one table.)
    if (((first & e.name_mask[0]) | (second & e.name_mask[1])) == 0 && (cls[name[e.name_length]] & QUICK_NAME_STORE) == 0)
        return EXPECTED_NAME;
    return NOT_EXPECTED;
}

// The index of the first byte from i that ends a value's stored run (or n), sixteen bytes a step where the bytes
// that end it are few; the same index as a look-up of every byte's class.
[[gnu::always_inline]] inline uint32_t value_run_end(const block_reader& b, const class_table& c, uint32_t i) {
    const unsigned char* const p = b.p;
    const uint32_t n = b.n;
#ifdef BRIMOX_BYTE_VECTORS
    if (c.side_by_side) {
        for (; i + 16 <= n; i += 16) {
            bytes16 w;
            std::memcpy(&w, p + i, 16);
            if (const unsigned at = c.first_stop(w); at < 16) return i + at;
        }
    }
#else
    (void)c;
#endif
    const uint32_t* const cls = b.cls;
    const unsigned char* q = p + i;
    while (q < p + n && (cls[*q] & QUICK_VALUE_STORE) != 0) ++q;
    return static_cast<uint32_t>(q - p);
}

// A '\' that continues the value on the next line: right before the line feed, or followed by blanks up to it
// (the blanks are stored, as the scan stores them, and trimmed away with the rest of the line). False when
// anything else follows the '\' or the store could fill up.
bool quick_continuation(block_reader& b, unsigned char* out, uint32_t* length, uint32_t room) {
    if (b.i + 1 >= b.n || (b.cls[b.p[b.i + 1]] & QUICK_BACKSLASH_CONTINUES) == 0) return false;
    ++b.i;
    while (b.more() && (b.peek() == ' ' || b.peek() == '\t') && (b.at() & QUICK_CONTINUATION_STORE) != 0) {
        if (*length + 1 >= room) return false;
        out[(*length)++] = static_cast<unsigned char>(b.peek());
        ++b.i;
    }
    if (!b.more() || b.peek() != '\n' || (b.at() & QUICK_CONTINUATION_LINE) == 0) return false;
    b.count_line();
    return true;
}

// Moves the reader past the blanks at it eight at a time, while eight bytes are left: a continued value's next
// line is most often indented by blanks. (The byte loop takes what follows: tabs, the last few blanks.)
[[gnu::always_inline]] inline void skip_blank_words(block_reader& b) {
    constexpr byte_word BLANKS = EVERY_PLACE * ' ';
    while (b.i + sizeof(byte_word) <= b.n) {
        const byte_word other = load_word(b.p + b.i) ^ BLANKS;
        if (other != 0) {
            // The first byte that is not a blank: the lowest one that differs, the bytes' order in the word.
            const int bits = std::endian::native == std::endian::little ? std::countr_zero(other) : std::countl_zero(other);
            b.i += static_cast<uint32_t>(bits) / 8;
            return;
        }
        b.i += sizeof(byte_word);
    }
}

// The value of a named field, from its first character (of the class `start` in TAGFILL_LINE_TABLENO): its lines
// up to a line feed, each but the last ending in a continuation (above); the next line's leading blanks are
// skipped and a line that holds nothing else ends the value. Gathered where the scan would store it, trimmed as the scan
// trims it. False when the value needs more than this (an escape, a quote, a NUL, the block's end, a store that
// could fill up). first_run_end, when not 0, is where the first line's stored run ends, as the caller found it.
bool quick_value(block_reader& b, const class_table& c, uint32_t start, std::string_view* value,
                 uint32_t first_run_end = 0) {
    unsigned char* const out = store_top();
    const uint32_t room = store_room();
    uint32_t length = 0;
    for (;;) {
        if ((start & QUICK_LINE_VALUE) == 0 || (b.at() & QUICK_VALUE_STORE) == 0) return false;
        const uint32_t from = b.i;
        b.i = first_run_end != 0 ? first_run_end : value_run_end(b, c, b.i + 1);
        first_run_end = 0;
        const uint32_t n = b.i - from;
        if (!b.more() || length + n >= room) return false;
        const uint32_t end = b.at();
        const bool line_end = (end & QUICK_VALUE_LINE_END) != 0 && b.peek() == '\n';
        if (line_end && length == 0) {
            // A value of one line is taken from the block as it stands.
            b.count_line();
            *value = std::string_view(reinterpret_cast<const char*>(b.p + from), trimmed_length(b.p + from, n));
            return true;
        }
        // A line's run is short: copied as 32 bytes where both sides hold them (the store's bytes above the
        // value are free, the block's past its bytes are read only where they are its own).
        if (n <= 32 && from + 32 <= b.n && length + 32 < room) std::memcpy(out + length, b.p + from, 32);
        else std::memcpy(out + length, b.p + from, n);
        length += n;
        if (line_end) {
            b.count_line();
            length = static_cast<uint32_t>(trimmed_length(out, length));
            break;
        }
        if ((end & QUICK_VALUE_ESCAPE) == 0 || !quick_continuation(b, out, &length, room)) return false;
        length = static_cast<uint32_t>(trimmed_length(out, length));
        if (length + 1 >= room) return false;
        out[length++] = '\n';
        if (c.blank_skips_line) skip_blank_words(b);
        // (The byte loop only where more is skipped: after the blanks, most lines start with their value.)
        if (!b.more()) return false;
        start = b.at();
        if ((start & QUICK_LINE_SKIP) != 0) {
            b.run(QUICK_LINE_SKIP);
            if (!b.more()) return false;
            start = b.at();
        }
        if ((start & QUICK_LINE_END) != 0 && b.peek() == '\n') {
            // An empty line after a continued one: the value keeps its last line feed.
            b.count_line();
            break;
        }
    }
    *value = std::string_view(reinterpret_cast<const char*>(out), length);
    return true;
}

// One of the two items as it stands in the reader's bytes (or, for a value of several lines, in the store
// above its top).
struct quick_view {
    uint8_t code;
    std::string_view name;   // EQUALS_SUP: the field's name
    std::string_view value;  // EQUALS_SUP: the value; EQUALS_EQUALS_SUP: the "=" left in .tagfill
    bool has_value;
    uint32_t line;  // where the item begins, past the blanks before it
    int slot = MAXTAGS;  // EQUALS_SUP: the slot next_tag_named finds for the name, when it is known already
};

// An item read from the reader's bytes; false when it is not one of the two or the bytes end first.
[[gnu::noinline]] bool quick_scan(block_reader& b, const class_table& c, quick_view* v) {
    const uint32_t start_i = b.i;
    const uint32_t start_line = b.lineno;
    const uint32_t start_bias = b.bias;

    // "==": the word "=" (after blanks and line ends), "=" right after it, then the line end. The "<=b>"
    // alternative tried first reads the second '=' as a value and leaves it in .tagfill.
    // (An item that starts with a character neither table skips starts there in both.)
    const bool skips = !b.more() || (b.at() & ITEM_SKIPPED) != 0;
    if (skips) b.skip(QUICK_WORD_SKIP, QUICK_WORD_SKIP_LINE);
    v->line = b.lineno;
    if (b.more() && b.peek() == '=' && (b.at() & QUICK_WORD_END) != 0) {
        ++b.i;
        if (!b.more() || b.peek() != '=' || (b.at() & QUICK_HERE_END) == 0) return false;
        ++b.i;
        b.run(QUICK_EOL_SKIP);
        if (!b.more() || b.peek() != '\n' || (b.at() & QUICK_EOL_END) == 0) return false;
        b.count_line_feed();
        v->code = EQUALS_EQUALS_SUP;
        v->value = "=";
        v->has_value = true;
        return true;
    }

    // "name = value": a token that cannot be a keyword, "=", and a value that needs no escape (but the line
    // continuation) or quote.
    if (skips) {
        b.i = start_i;
        b.lineno = start_line;
        b.bias = start_bias;
        b.skip(QUICK_TOKEN_SKIP, QUICK_TOKEN_SKIP_LINE);
        v->line = b.lineno;
    }
    if (!b.is(QUICK_TOKEN_START) || b.peek() == '.') return false;
    const uint32_t name_at = b.i;
    const uint32_t name_length = b.run(QUICK_NAME_STORE);
    if (name_length == 0 || !b.is(QUICK_NAME_END) || !fits_store(name_length)) return false;
    b.skip(QUICK_WORD_SKIP, QUICK_WORD_SKIP_LINE);
    if (!b.more() || b.peek() != '=' || (b.at() & QUICK_WORD_END) == 0) return false;
    ++b.i;
    b.run(QUICK_LINE_SKIP);
    if (!b.more()) return false;
    const uint32_t start = b.at();
    v->has_value = !((start & QUICK_LINE_END) != 0 && b.peek() == '\n');
    if (!v->has_value) {
        // No value: the optional value is absent.
        b.count_line();
    } else if (!quick_value(b, c, start, &v->value)) {
        return false;
    }
    v->name = std::string_view(reinterpret_cast<const char*>(b.p + name_at), name_length);
    v->code = EQUALS_SUP;
    return true;
}

// What the short path below made of the reader's bytes.
enum plain_result : uint8_t {
    PLAIN_READ,   // an item, as quick_scan reads it
    PLAIN_OTHER,  // something else: quick_scan decides
    PLAIN_CUT,    // the bytes end before the item does, which quick_scan would meet too
};

// The commonest item on its own: "name = value" on one line, its name starting the item right where the reader
// stands, its value on the same line and needing no escape. The same result as quick_scan; for anything else the
// reader stays as it was. Only for a reader whose runs end in a NUL.
// With an expected name (and its slot), the name is compared with it whole first.
[[gnu::always_inline]] inline plain_result quick_plain_field(block_reader& b, const class_table& c, quick_view* v,
                                                             expected_name* expected = nullptr,
                                                             int expected_slot = MAXTAGS) {
    const uint32_t* const cls = b.cls;
    const unsigned char* const name = b.p + b.i;
    const unsigned char* const end = b.p + b.n;
    if (name == end) return PLAIN_CUT;
    uint32_t k = cls[*name];
    if ((k & ITEM_SKIPPED) != 0) return PLAIN_OTHER;
    if (*name == '=' && (k & QUICK_WORD_END) != 0) {
        // "==" and the line end.
        const unsigned char* q = name + 1;
        if (q == end) return PLAIN_CUT;
        if (*q != '=' || (cls[*q] & QUICK_HERE_END) == 0) return PLAIN_OTHER;
        do ++q;
        while ((cls[*q] & QUICK_EOL_SKIP) != 0);
        if (q == end) return PLAIN_CUT;
        if (*q != '\n' || (cls[*q] & QUICK_EOL_END) == 0) return PLAIN_OTHER;
        b.i = static_cast<uint32_t>(q - b.p);
        v->line = b.lineno;
        b.count_line_feed();
        v->code = EQUALS_EQUALS_SUP;
        v->value = "=";
        v->has_value = true;
        return PLAIN_READ;
    }
    const unsigned char* q = name;
    int slot = MAXTAGS;
    uint32_t name_length;
    const expected_match match = expected ? expected_at(*expected, name, end, cls) : NOT_EXPECTED;
    if (match == EXPECTED_PREFIX) {
        // The name, the '=' and the blanks as they were read last time: the value (or more blanks) follows.
        name_length = expected->name_length;
        if (!fits_store(name_length)) return PLAIN_OTHER;
        slot = expected_slot;
        q = name + expected->prefix_length;
        k = cls[*q];
        while ((k & QUICK_LINE_SKIP) != 0) k = cls[*++q];
    } else {
        if (match == EXPECTED_NAME) {
            q = name + expected->name_length;
            k = cls[*q];
            slot = expected_slot;
        } else {
            if ((k & QUICK_TOKEN_START) == 0 || *name == '.') return PLAIN_OTHER;
            while ((k & QUICK_NAME_STORE) != 0) k = cls[*++q];
            if (q == end) return PLAIN_CUT;
        }
        name_length = static_cast<uint32_t>(q - name);
        if (name_length == 0 || (k & QUICK_NAME_END) == 0 || !fits_store(name_length)) return PLAIN_OTHER;
        while ((k & QUICK_WORD_SKIP) != 0) k = cls[*++q];
        if (q == end) return PLAIN_CUT;
        if (*q != '=' || (k & QUICK_WORD_END) == 0) return PLAIN_OTHER;
        do k = cls[*++q];
        while ((k & QUICK_LINE_SKIP) != 0);
        if (match == EXPECTED_NAME) learn_prefix(*expected, name, static_cast<uint32_t>(q - name));
    }
    if (q == end) return PLAIN_CUT;
    const unsigned char* value = q;
    if ((k & QUICK_LINE_END) != 0 && *q == '\n') {
        v->has_value = false;
    } else {
        if ((k & QUICK_LINE_VALUE) == 0 || (k & QUICK_VALUE_STORE) == 0) return PLAIN_OTHER;
        q = b.p + value_run_end(b, c, static_cast<uint32_t>(q - b.p) + 1);
        if (q == end) return PLAIN_CUT;
        if (*q != '\n' || (cls[*q] & QUICK_VALUE_LINE_END) == 0) {
            // A value that goes on (a continuation) or that needs more: read as quick_scan reads it, by a copy
            // of the reader (the caller's stays out of memory: see quick_field).
            block_reader t = b;
            t.i = static_cast<uint32_t>(value - b.p);
            if (!quick_value(t, c, k, &v->value, static_cast<uint32_t>(q - b.p))) return PLAIN_OTHER;
            v->has_value = true;
            v->name = std::string_view(reinterpret_cast<const char*>(name), name_length);
            v->code = EQUALS_SUP;
            v->line = b.lineno;
            b.go_back(t.place());
            v->slot = slot;
            return PLAIN_READ;
        }
        const auto n = static_cast<uint32_t>(q - value);
        if (n >= store_room()) return PLAIN_OTHER;
        v->value = std::string_view(reinterpret_cast<const char*>(value), trimmed_length(value, n));
        v->has_value = true;
    }
    b.i = static_cast<uint32_t>(q - b.p) + 1;
    v->line = b.lineno++;
    b.bias = 0u - b.i;
    v->name = std::string_view(reinterpret_cast<const char*>(name), name_length);
    v->code = EQUALS_SUP;
    v->slot = slot;
    return PLAIN_READ;
}

#ifdef BRIMOX_MARK_BITS
// The runs of a line's value: a bit for each of the 32 bytes at q that ends the run (under stops_with_nul_feed)
// and a bit for each line feed. Where 32 bytes can be read at q.
struct run_marks {
    uint32_t stops, feeds;
};
[[gnu::always_inline]] inline run_marks marks_of_run(const class_table& c, const unsigned char* q) {
    bytes16 low, high;
    std::memcpy(&low, q, sizeof low);
    std::memcpy(&high, q + 16, sizeof high);
    return {marked_bits(c.stops_with_nul_feed(low)) | marked_bits(c.stops_with_nul_feed(high)) << 16,
            marked_bits(low == every16<'\n'>) | marked_bits(high == every16<'\n'>) << 16};
}

// A value of two lines as quick_value gathers it into the store, for the commonest form: the first line's run
// (from q) ends at run_end in a continuation ('\\' before the line end, or before blanks up to it), and the next
// line's run, after what the line start skips, ends the value at its line feed within 32 bytes. The value is set
// in *value and *after is where the reading goes on, two lines down. False, with nothing changed but the store's
// free bytes, for anything else (quick_value then reads it).
[[gnu::always_inline]] inline bool quick_two_lines(const block_reader& b, const class_table& c, const unsigned char* q,
                                                   const unsigned char* run_end, uint32_t room, std::string_view* value,
                                                   const unsigned char** after) {
    const uint32_t* const cls = b.cls;
    const unsigned char* const end = b.p + b.n;
    // (The first line's 32 bytes are copied whole: they must be there to read.)
    if (!b.padded && end - q < 32) return false;
    if (*run_end != '\\' || (cls['\\'] & QUICK_VALUE_ESCAPE) == 0) return false;
    const unsigned char* r = run_end + 1;
    if (r == end || (cls[*r] & QUICK_BACKSLASH_CONTINUES) == 0) return false;
    while (r < end && (*r == ' ' || *r == '\t') && (cls[*r] & QUICK_CONTINUATION_STORE) != 0) ++r;
    if (r == end || *r != '\n' || (cls['\n'] & QUICK_CONTINUATION_LINE) == 0) return false;
    // The run and the blanks after the '\\' are stored, and trimmed away with the run's own blanks.
    if (static_cast<uint32_t>(r - q) + 1 >= room) return false;
    const unsigned char* line = r + 1;
    while (line < end && (cls[*line] & QUICK_LINE_SKIP) != 0) ++line;
    if (line == end) return false;
    const uint32_t k = cls[*line];
    if ((k & QUICK_LINE_END) != 0 && *line == '\n') return false;  // an empty line: the value keeps its line feed
    if ((k & QUICK_LINE_VALUE) == 0 || (k & QUICK_VALUE_STORE) == 0 || (!b.padded && end - line < 32)) return false;
    const run_marks marks = marks_of_run(c, line);
    if ((marks.stops & (0u - marks.stops) & marks.feeds) == 0) return false;
    const auto second = static_cast<uint32_t>(std::countr_zero(marks.stops));
    unsigned char* const out = store_top();
    auto length = static_cast<uint32_t>(trimmed_length(q, static_cast<size_t>(run_end - q)));
    if (length + 1 + second >= room || length + 1 + 32 >= room) return false;
    std::memcpy(out, q, 32);
    out[length++] = '\n';
    std::memcpy(out + length, line, 32);
    length = static_cast<uint32_t>(trimmed_length(out, length + second));
    *value = std::string_view(reinterpret_cast<const char*>(out), length);
    *after = line + second + 1;
    return true;
}
#endif

// Fields one after the other, each under the name its slot is expected to have with the bytes that followed the
// name last time, its value on the same line as a plain run (or no value): set in the tag table as
// quick_plain_field reads them and sparse_quick_field's `take` sets them, with no view of each in between. Stops
// before anything else, which the caller reads as before; returns how many were set. Only for a reader whose runs
// end in a NUL, and only where a value of one short line can be taken from bit masks of its bytes (below: the
// stops and the line feed as the built-in tables have them, and room in the store for the longest name and such a
// value); otherwise the caller reads every field. With ASCII_UNMARKED (tag_fills_ascii_unmarked), a short value
// of ASCII alone leaves its slot unmarked.
template <bool ASCII_UNMARKED>
[[gnu::always_inline]] inline uint32_t quick_expected_fields(block_reader& b, const class_table& c, const char* list) {
#ifdef BRIMOX_MARK_BITS
    const uint32_t* const cls = b.cls;
    const unsigned char* const p = b.p;
    const unsigned char* const end = p + b.n;
    const uint32_t room = store_room();
    const uint64_t names = tag_names_changed;
    static_assert(MAX_EXPECTED_NAME < TEXT_BLOCK_MIN, "a name an entry holds fits where a short value does");
    static_assert(FILER_BUFFER_PADDING >= TEXT_BLOCK_MIN, "a short value's bytes can be read from its block's end");
    const bool padded = b.padded;
    if (!c.side_by_side || !c.nul_feed_stops || room <= TEXT_BLOCK_MIN || (cls['\n'] & QUICK_VALUE_LINE_END) == 0)
        return 0;
    uint32_t i = b.i;
    uint32_t lineno = b.lineno;
    uint32_t set = 0;
    // tag_following_slot as the loop's setters leave it, kept here (a load of it would wait for their store).
    int following = tag_following_slot;
    for (;;) {
        int slot = following;
        const expected_name* e = &expected_names[slot];
        if (e->seen != names) break;
        if (!e->named) {
            slot = tag_run_start;
            e = &expected_names[slot];
            if (e->seen != names) break;
        }
        const unsigned char* const name = p + i;
        // (A name compared past the block's end meets its NUL, which no name or prefix holds.)
        if (e->prefix_length == 0 || (!padded && end - name < static_cast<ptrdiff_t>(MAX_EXPECTED_NAME))) break;
        const byte_word first = load_word(name) ^ e->word[0], second = load_word(name + 8) ^ e->word[1];
        if (((first & e->prefix_mask[0]) | (second & e->prefix_mask[1])) != 0) break;
        const unsigned char* q = name + e->prefix_length;
        uint32_t k = cls[*q];
        while ((k & QUICK_LINE_SKIP) != 0) k = cls[*++q];
        if (q == end) break;
        const std::string_view* given = nullptr;
        std::string_view value;
        if ((k & QUICK_LINE_END) == 0 || *q != '\n') {
            if ((k & QUICK_LINE_VALUE) == 0 || (k & QUICK_VALUE_STORE) == 0) break;
            const unsigned char* run_end = nullptr;
            // A value whose run ends within the TEXT_BLOCK_MIN bytes at its start, where the block holds them: the
            // run's end from loads of sixteen; a run that ends the line (below TEXT_BLOCK_MIN bytes), whether it
            // is plain and its copy from the same loads. (Its first byte does not end the run: it is stored.)
            static_assert(TEXT_BLOCK_MIN == 32, "a short value is looked at as two times sixteen bytes");
            // (Past the block's end the NUL after it ends the run, at the end: the field is cut.)
            if (padded || end - q >= static_cast<ptrdiff_t>(TEXT_BLOCK_MIN)) {
                // Most runs end within the first sixteen: the second sixteen are looked at only when they do not.
                bytes16 low, high;
                std::memcpy(&low, q, sizeof low);
                uint32_t stops = marked_bits(c.stops_with_nul_feed(low));
                uint32_t feeds = marked_bits(low == every16<'\n'>);
                const bool past_low = stops == 0;
                if (past_low) {
                    std::memcpy(&high, q + 16, sizeof high);
                    stops = marked_bits(c.stops_with_nul_feed(high)) << 16;
                    feeds = marked_bits(high == every16<'\n'>) << 16;
                }
                if ((stops & (0u - stops) & feeds) != 0 && tags.a[slot].tagfill) {
                    const auto at = static_cast<uint32_t>(std::countr_zero(stops));
                    const auto n = static_cast<uint32_t>(trimmed_length(q, at));
                    uint32_t unplain = unplain_bits(low);
                    if (past_low) unplain |= unplain_bits(high) << 16;
                    const uint32_t value_bits = (1u << n) - 1;
                    const bool plain = (unplain & value_bits) == 0;
                    bool marked = true;
                    if constexpr (ASCII_UNMARKED)
                        marked = ((high_bits(low) | (past_low ? high_bits(high) << 16 : 0)) & value_bits) != 0;
                    const uint32_t line = lineno++;
                    i = static_cast<uint32_t>(q - p) + at + 1;
                    set_short_tagfill_at(slot, q, n, plain, marked);
                    if (!plain) [[unlikely]]
                        tag_fill_places[slot] = {list, line};
                    ++set;
                    following = following_slot_of(slot);
                    continue;
                }
                if (stops != 0) run_end = q + std::countr_zero(stops);
            }
            if (!run_end) run_end = p + value_run_end(b, c, static_cast<uint32_t>(q - p) + 1);
            if (run_end == end) break;
            if (*run_end != '\n' || (cls[*run_end] & QUICK_VALUE_LINE_END) == 0) {
                // A value of two lines in its commonest form, gathered at once; one below TEXT_BLOCK_MIN bytes is
                // copied as the store holds it (it holds a line feed: it is not plain).
                const unsigned char* after;
                if (run_end - q < 32 && quick_two_lines(b, c, q, run_end, room, &value, &after)) {
                    const uint32_t line = lineno;
                    lineno += 2;
                    i = static_cast<uint32_t>(after - p);
                    if (value.size() < TEXT_BLOCK_MIN && tags.a[slot].tagfill)
                        set_short_tagfill_at(slot, store_top(), value.size(), false);
                    else
                        set_tagfill_at(slot, &value);
                    tag_fill_places[slot] = {list, line};
                    ++set;
                    following = following_slot_of(slot);
                    continue;
                }
                // Anything else that goes on or needs more, read as quick_plain_field reads it.
                block_reader t = b;
                t.i = static_cast<uint32_t>(q - p);
                t.lineno = lineno;
                if (!quick_value(t, c, k, &value, static_cast<uint32_t>(run_end - p))) break;
                const uint32_t line = lineno;
                lineno = t.lineno;
                i = t.i;
                if (!set_tagfill_at(slot, &value)) [[likely]]
                    tag_fill_places[slot] = {list, line};
                ++set;
                following = following_slot_of(slot);
                continue;
            }
            const auto n = static_cast<uint32_t>(run_end - q);
            if (n >= room) break;
            value = std::string_view(reinterpret_cast<const char*>(q), trimmed_length(q, n));
            given = &value;
            q = run_end;
        }
        const uint32_t line = lineno++;
        i = static_cast<uint32_t>(q - p) + 1;
        if (!set_tagfill_at(slot, given)) [[unlikely]]
            tag_fill_places[slot] = {list, line};
        ++set;
        following = following_slot_of(slot);
    }
    if (set != 0) {
        b.i = i;
        b.lineno = lineno;
        b.bias = 0u - i;
    }
    return set;
#else
    (void)b;
    (void)c;
    (void)list;
    return 0;
#endif
}

// An item read from the reader's bytes, by the short path when it takes them; false, with the reader where it
// was and *cut telling whether the bytes stopped the reading at their end (or their last byte), as quick_scan
// stops. With `expect`, a field is first taken to be named as the slot next_tag_named tries first (and then has
// that slot). (The reader moves only when the item is read, so a caller reading one item after another keeps no
// place of its own.)
[[gnu::always_inline]] inline bool quick_field(block_reader& b, const class_table& c, quick_view* v, bool* cut,
                                               bool expect = false) {
    v->slot = MAXTAGS;
    if (b.runs_end_in_nul) {
        int slot = MAXTAGS;
        expected_name* expected = expect ? &expected_field(b.cls, &slot) : nullptr;
        switch (quick_plain_field(b, c, v, expected, slot)) {
        case PLAIN_READ: return true;
        case PLAIN_CUT: *cut = true; return false;
        case PLAIN_OTHER: break;
        }
    }
    // The helpers that are not inlined read a copy of the reader: a reader whose address is never taken is
    // kept in registers across a caller's loop, not stored and loaded again around every item.
    block_reader t = b;
    if (quick_scan(t, c, v)) {
        b.go_back(t.place());
        return true;
    }
    *cut = t.i + 1 >= t.n;
    return false;
}

// The item's code and texts as the alternatives hand them over.
void quick_texts(const quick_view& v, sparse_rec& r) {
    if (v.code == EQUALS_SUP) text_assign(r.tagname, v.name);
    if (v.has_value) text_assign(r.tagfill, v.value);
    else r.tagfill.reset();
    r.code = v.code;
}

// True when the bytes of a file's block that has another after it cut the item short (quick_field's *cut).
bool stopped_at_block_end(bool cut, const getter* g) { return cut && g->kind == FILER && !g->eof; }

// How much of the next block an item that runs on into it is first read from: most end within a short line.
constexpr uint32_t FIRST_PART = 128;

// An item that the end of a file's block cuts short, read from the rest of the block and the next block side by
// side; `use` takes the item while its bytes are at hand, before the getter moves past it. When it is not one of
// the two after all, the getter is put back where the item starts.
template <class Use>
bool quick_across_blocks(getter* g, const class_table& c, Use&& use, bool expect = false) {
    unsigned char span[2 * FILER_BLOCK_SIZE + 1];
    const uint32_t rest = g->count;
    if (rest > FILER_BLOCK_SIZE) return false;
    getter start;
    getter_save(g, &start);
    std::memcpy(span, g->curp, rest);
    g->curp += rest;
    g->count = 0;
    if (getter_getc(g) < 0 || g->count >= FILER_BLOCK_SIZE) {
        getter_restore(&start, g);
        return false;
    }
    unsigned char* const block = g->curp - 1;
    const uint32_t size = g->count + 1;
    // The next block's first part, then the whole block when the item goes on past that part.
    const uint32_t copied = size < FIRST_PART ? size : FIRST_PART;
    std::memcpy(span + rest, block, copied);
    span[rest + copied] = '\0';
    quick_view v;
    block_reader b(span, rest + copied, c, start.lineno, start.charno);
    bool cut = false;
    bool read = quick_field(b, c, &v, &cut, expect);
    if (!read && copied < size && cut) {
        std::memcpy(span + rest + copied, block + copied, size - copied);
        span[rest + size] = '\0';
        b = block_reader(span, rest + size, c, start.lineno, start.charno);
        read = quick_field(b, c, &v, &cut, expect);
    }
    if (!read) {
        getter_restore(&start, g);
        return false;
    }
    use(v);
    if (b.i <= rest) {
        // The item ended in the first block after all.
        getter_restore(&start, g);
        g->curp += b.i;
        g->count -= b.i;
    } else {
        g->curp = block + (b.i - rest);
        g->count = size - (b.i - rest);
    }
    g->lineno = b.lineno;
    g->charno = b.charno();
    return true;
}

bool quick_item(sparse_rec& r, uint8_t* code) {
    getter* g = r.getter_;
    if (!sparse_quick_items || diag_stream || g->_save != 0 || g->virtual_ != 0) return false;
    const class_table& c = current_classes();
    auto use = [&](const quick_view& v) {
        quick_texts(v, r);
        r.item_line = v.line;
        *code = v.code;
    };
    block_reader b(g, c);
    quick_view v;
    bool cut = false;
    if (quick_field(b, c, &v, &cut)) {
        use(v);
        b.finish(g);
        return true;
    }
    // Stopped by the block's end: the item may go on in the next block.
    return stopped_at_block_end(cut, g) && quick_across_blocks(g, c, use);
}

// The line where the item at the getter begins: past the blanks and line ends before it, which every
// alternative skips. The getter is left as it was.
uint32_t item_start_line(getter* g) {
    const uint32_t* const cls = current_classes().slots + 1;
    getter start;
    getter_save(g, &start);
    uint32_t line = g->lineno;
    uint16_t no_new_line = g->virtual_;
    for (int c; (c = getter_getc(g)) >= 0 && (cls[c] & (QUICK_WORD_SKIP | QUICK_WORD_SKIP_LINE)) != 0;) {
        if ((cls[c] & QUICK_WORD_SKIP_LINE) == 0) continue;
        if (no_new_line > 0) --no_new_line;
        else ++line;
    }
    getter_restore(&start, g);
    return line;
}

uint8_t classify(sparse_rec& r) {
    uint8_t quick;
    if (quick_item(r, &quick)) return quick;
    getter* g = r.getter_;
    r.item_line = item_start_line(g);
    getter start;
    getter_save(g, &start);
    owned_text scratch;

    // An item that begins with a letter, a digit, '$' or '_' can only be a named field or a bare token: the
    // keyword and "=" alternatives read a first word that is "=" or begins with '.', so without a trace to
    // write they are skipped (they would fail and leave the getter where it is now).
    if (diag_stream || !starts_plain_word(g)) {
        if (next(g, "<=b>", r.tagfill)) return EQUALS_SUP;
        getter_restore(&start, g);
        if (next(g, "=", scratch) && next(g, "!=", scratch) && next(g, ";", scratch)) return EQUALS_EQUALS_SUP;
        getter_restore(&start, g);
        bool pick = next(g, ".pick.", scratch);
        if (!pick) {
            getter_restore(&start, g);
            pick = next(g, ".sendto.", scratch);
        }
        if (pick && next(g, "<filename_line>?", r.tagname) && next(g, "<token_line>?", r.tagfill) &&
            next(g, ";", scratch))
            return PICK_SUP;
        getter_restore(&start, g);
        if (keyword_line(g, ".define.", scratch)) return DEFINE_SUP;
        getter_restore(&start, g);
        if (keyword_line(g, ".tagname.", scratch)) return TAGNAME_SUP;
        getter_restore(&start, g);
        if (keyword_line(g, ".tagfill.", scratch)) return TAGFILL_SUP;
        getter_restore(&start, g);
    }
    owned_text token;
    if (next(g, "<token_file>", token)) {
        getter after_token;
        getter_save(g, &after_token);
        if (next(g, "=", scratch) && next(g, "<tagfill_line>?", r.tagfill)) {
            r.tagname = std::move(token);
            return EQUALS_SUP;
        }
        getter_restore(&after_token, g);
        r.tagname = std::move(token);
        return TOKEN_SUP;
    }
    getter_restore(&start, g);
    if (next(g, "EOF", scratch)) return EOF_SUP;
    if (diag_stream) ts_printf(diag_stream, "--------------< LINE= (%s) >--------------------------\n", "");
    report_syntax_error(g, ".?.");
}

}  // namespace

bool sparse_quick_items = true;

// For the tests (tests/sparse_internals.h).
const uint32_t* quick_classes();
const uint32_t* quick_classes() { return current_classes().slots; }

bool sparse_quick_field(sparse_rec& r) {
    getter* g = r.getter_;
    if (r.again || suptabs.a[r.suptab][EQUALS_SUP] != FREE_FIELD_SUPCASE || !sparse_quick_items || diag_stream ||
        g->_save != 0 || g->virtual_ != 0)
        return false;
    const class_table& c = current_classes();
    const char* const list = g->kind == FILER ? g->file.filename : nullptr;
    bool set = false;
    bool other = false;  // an item read that is not a field to set here
    // As the item's texts are when the table has taken them over.
    auto mark_set = [&] {
        r.code = EQUALS_SUP;
        if (r.tagname) text_give_up(r.tagname);
        if (r.tagfill) text_give_up(r.tagfill);
        set = true;
    };
    // A field under the next slot's name goes into the tag table at once; another item, or a field under another
    // name, gets its texts as sparse_item gives them, and sparse_item takes it as read.
    auto take = [&](const quick_view& v) __attribute__((always_inline)) {
        const std::string_view* const value = v.has_value ? &v.value : nullptr;
        int slot = v.slot;
        bool plain = false;
        if (v.code != EQUALS_SUP) slot = MAXTAGS;
        else if (slot != MAXTAGS) plain = set_tagfill_at(slot, value);
        else slot = set_tagfill_next(v.name, value, &plain);
        if (slot == MAXTAGS) {
            quick_texts(v, r);
            r.item_line = v.line;
            r.again = 1;
            other = true;
            return;
        }
        // Only a value that is not plain can hold a reference to resolve later.
        if (!plain) [[unlikely]]
            tag_fill_places[slot] = {list, v.line};
        if (!set) mark_set();
    };
    while (!other) {
        block_reader b(g, c);
        quick_view v;
        // The tag table does not look at the getter: it takes the reader's place when the reader stops, after
        // the last item read (an item not read leaves the reader where it began).
        bool cut = false;
        for (;;) {
            if (b.runs_end_in_nul &&
                (tag_fills_ascii_unmarked ? quick_expected_fields<true>(b, c, list)
                                          : quick_expected_fields<false>(b, c, list)) != 0 &&
                !set)
                mark_set();
            if (!quick_field(b, c, &v, &cut, true)) break;
            take(v);
            if (other) break;
        }
        b.finish(g);
        if (other) break;
        // Stopped by the block's end: the item may go on in the next block.
        if (!stopped_at_block_end(cut, g) || !quick_across_blocks(g, c, take, true)) break;
    }
    return set;
}

void sparse_item(sparse_rec& r) {
    if (r.again) {
        r.again = 0;
    } else {
        r.code = classify(r);
    }
    if (diag_stream) ts_printf(diag_stream, "--------------< %d: %s >----------------\n\n", r.code, sup_name(r.code));
}
