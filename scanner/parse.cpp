// The 31 parse tables, the scanner engine with all its actions, the escapes, number readers and date text.
#include "scanner/parse.h"

#include "platform/chartype.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/textout.h"
#include "platform/utf8.h"
#include "scanner/maketabs.h"
#include "scanner/tags.h"
#include "scanner/xfer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Turns input characters into text through tables that give every character an action code.
// make_tables builds the tables from the lists below and must run before the first scan; parse
// then looks each character up in the table on top of the stack and stores, skips, pushes back,
// changes tables or finishes. Escapes, comments and tag names push a table over the grammar in use
// and pop it afterwards. Scans nest (numbers, prompts, tag values) and share one store and one
// table stack, so each works above the marks it took at its start.
constexpr const char* kModule = "parse";


// ---- scanner helpers --------------------------------------------------------------------------------------

inline void advance(getter* g) { position_chars(g, 1); }
inline void count(getter* g, int ch) { position_count(g, ch); }
inline void count_line(getter* g) { position_line(g); }
// Push-back as the scanner does it: a NUL comes back as NUL_STANDIN.
inline void push_back(getter* g, int ch) { getter_ungetc(g, ch == 0 ? NUL_STANDIN : ch); }

inline int finish(const store_mark* scan, owned_text& text, int status) {
    store_transfer(scan, text);
    return status;
}
inline int non_empty(const owned_text& text) { return text.get()[0] != '\0' ? 1 : 0; }

// Pops the top table; true when that took away the scan's own starting table. Only a scan begun in one of the
// inner tables (an escape, comment, continuation, erase or tag-name table) gets there; it has no grammar left
// beneath, so it ends with what it has kept.
inline bool pop_own(const store_mark* scan) {
    poptable();
    return table_stack.k <= scan->depth;
}
// Ends the scan with what it has kept: the text, and the status 1 when that is not empty.
inline int end_with_kept(const store_mark* scan, owned_text& text) {
    store_transfer(scan, text);
    return non_empty(text);
}

// A date, a prompt answer or any text that replaces everything the scan kept.
int finish_with(const store_mark* scan, owned_text& text, const char* result, int status) {
    restore_mark(scan);
    text = text_copy(result);
    return status;
}

// Reads at most budget digits. When fewer are there, the first pass has had to read the character
// behind them, so the getter is put back and exactly the digits found are read again: that pass
// ends on its budget and never touches the next character. For "12x" with budget 3, the second
// pass has budget 2. Without any digit the getter stays where it was and the result is 0.
uint32_t read_number(getter* g, uint16_t budget, tableno table, uint32_t radix) {
    // parse counts the budget down before testing it, so a 0 would wrap to 65535 instead of
    // meaning no digits.
    if (budget == 0) return 0;
    getter saved;
    getter_save(g, &saved);
    owned_text digits;
    parse(g, table, budget, digits);
    size_t kept = std::strlen(digits.get());
    if (kept < budget) {
        getter_restore(&saved, g);
        if (kept > 0) parse(g, table, static_cast<uint16_t>(kept), digits);
    }
    uint32_t value = 0;
    for (const char* p = digits.get(); *p; ++p) {
        // The digits are those the radix's table took: '0'..'9', then 'a'..'f' in either case.
        const char c = *p;
        const uint32_t d = is_ascii_digit(static_cast<unsigned char>(c))
                               ? static_cast<uint32_t>(c - '0')
                               : static_cast<uint32_t>(ascii_lower(c) - 'a' + 10);
        value = value * radix + d;
    }
    return value;
}

// \c<column>: pad or cut what the scan has collected so that the next character lands in that column.
void column_escape(getter* g, const store_mark* scan) {
    advance(g);
    uint32_t v = read_decimal(g, 3);
    // No digits and "\c0" both come back as 0 and end here; three digits limit the column to 999.
    if (v == 0) FATAL("c<column-number> must be 1..999");
    store_to_column(scan, v);
}

// An octal escape has no letter in front, so its first digit goes back to be read as part of the
// number; for the others the letter is counted and dropped. The resulting character is pushed back
// and read again by the table beneath, which may give it a meaning: a '<' written as a number
// still opens a reference there.
void number_escape(getter* g, int ch) {
    uint32_t v;
    if (ch >= '0' && ch <= '7') {
        getter_ungetc(g, ch);
        v = read_octal(g, 3);
    } else {
        advance(g);
        switch (ch) {
        case 'o': v = read_octal(g, 3); break;
        case 'd': v = read_decimal(g, 3); break;
        case 'x': v = read_hex(g, 2); break;
        default: v = read_binary(g, 8); break;
        }
    }
    // Only the low eight bits count: "\d300" gives 44.
    v &= 0xFF;
    getter_ungetc(g, v == 0 ? NUL_STANDIN : static_cast<int>(v));
    // The character pushed back is counted once more when it is read, so one is taken off here.
    // "\101" counts 1 for the backslash and 3 for the digits, less 1, plus 1 for the 'A': the 4
    // characters of the input.
    --g->charno;
}

// The letter is not counted here, because the character put in its place is counted when the table
// beneath reads it. A line feed made this way is no line end of the input, and virtual_ goes up by
// one for it.
void named_escape(getter* g, int ch) {
    if (ch == 'n') ++g->virtual_;
    getter_ungetc(g, named_escape_char(ch));
}

// After a stored character: the characters that follow in the block and that the current table stores too
// are taken at once, as far as the store has room (the character that does not fit is left to the scan,
// which reports the overflow).
void store_run(getter* g) {
    const unsigned char* table = current_table;
    const unsigned char* p = g->curp;
    const unsigned char* end = p + g->count;
    const unsigned char* q = p;
    // Four characters at a time while all are plain. Any other action code, a NUL's included, ends
    // the run and leaves that character to parse, so the table on top cannot change within a run.
    while (end - q >= 4 && table[q[0] + 1] == STORE_CASE && table[q[1] + 1] == STORE_CASE &&
           table[q[2] + 1] == STORE_CASE && table[q[3] + 1] == STORE_CASE)
        q += 4;
    while (q < end && table[*q + 1] == STORE_CASE) ++q;
    const uint32_t run = store_bytes_fitting(p, static_cast<uint32_t>(q - p));
    if (run == 0) return;
    // Pointer, remaining count and position must move by the same number, or the getter would read
    // characters twice or report wrong places.
    g->curp += run;
    g->count -= run;
    position_chars(g, run);
}

[[noreturn]] void unknown_make(getter* g, int ch, unsigned code, const store_mark* scan, owned_text& text) {
    advance(g);
    text_stream* out = ts_stdout();
    ts_puts(out, "\n---------- OOPS -------------\n");
    // Taken before store_transfer closes the scan, so that the report names the table in which the
    // code was met.
    tableno noted = toptable();
    store_transfer(scan, text);
    show_blanks(text.get());
    ts_printf(out, "%s\n", text.get());
    ts_printf(out, "ch= %x, tableno= %x, k= %d, make= %x, zout= %s\n", static_cast<unsigned>(ch), noted,
              table_stack.k, code, text.get());
    FATAL("OOPS! unrecognized case= %x", code);
}

}  // namespace

uint64_t resolved_characters = 0;

namespace {

uint64_t key_excess = 0;  // what the keys of the run have gone through beyond their allowance

// Adds what the scan just finished went through beyond its allowance and sets the count back to 0, so that a line
// handed out without a scan does not count the one before it again; true when the sum passes the limit.
bool beyond_allowance(uint64_t& excess, size_t length) {
    const uint64_t allowed = RESOLVED_PER_LINE + uint64_t{RESOLVED_PER_BYTE} * length;
    const uint64_t gone_through = resolved_characters;
    resolved_characters = 0;
    if (gone_through <= allowed) return false;
    excess += gone_through - allowed;
    return excess > MAX_RESOLVED_EXCESS;
}

}  // namespace

uint64_t resolved_letter_excess = 0;

void resolved_run_begin() { key_excess = 0; }

void resolved_line_made(size_t length) {
    if (beyond_allowance(resolved_letter_excess, length))
        FATAL("Tag references in one letter expand too much .. Only %d characters of values allowed beyond "
              "what its lines hold",
              static_cast<int>(MAX_RESOLVED_EXCESS));
}

void resolved_key_made(size_t length) {
    if (beyond_allowance(key_excess, length))
        FATAL("Tag references in the keys expand too much .. Only %d characters of values allowed beyond what "
              "the keys hold",
              static_cast<int>(MAX_RESOLVED_EXCESS));
}

bool display_columns = false;

namespace {

// The store's bytes from i to its end, as text.
std::string_view stored_from(uint16_t i) {
    return {reinterpret_cast<const char*>(store.a + i), static_cast<size_t>(store.k - i)};
}

// The end of a column escape: the text cut after the byte before i, which stands at col; when a tab there went
// past the target, the tab removed (the text then stands at last); blanks up to the target.
void cut_and_pad(uint16_t i, uint32_t col, uint32_t last, uint32_t target) {
    store_cut(i);
    if (col > target) {
        col = last;
        store_drop_last();
    }
    for (; col < target; ++col) store_byte(' ');
}

// store_to_column by display columns: a character that would stand across the column is removed as a tab is, and
// the marks of no width after the last character kept stay with it.
void store_to_display_column(const store_mark* scan, uint32_t target) {
    uint32_t col = 0, last = 0;
    uint16_t i = scan->k;
    bool across = false;
    while (col < target && i < store.k) {
        const unsigned char b = store.a[i];
        if (b == '\t') {
            last = col;
            col = col + 8 - col % 8;
            ++i;
            continue;
        }
        const std::string_view rest = stored_from(i);
        const size_t n = b < 0x80 ? 1 : utf8_length_at(rest, 0);
        size_t at = 0;
        const uint32_t w = n <= 1 ? 1 : static_cast<uint32_t>(display_width(utf8_next(rest, &at)));
        if (col + w > target) {
            across = true;
            break;
        }
        col += w;
        i = static_cast<uint16_t>(i + (n == 0 ? 1 : n));
    }
    while (!across && i < store.k && store.a[i] >= 0x80) {
        const std::string_view rest = stored_from(i);
        const size_t n = utf8_length_at(rest, 0);
        size_t at = 0;
        if (n == 0 || display_width(utf8_next(rest, &at)) != 0) break;
        i = static_cast<uint16_t>(i + n);
    }
    cut_and_pad(i, col, last, target);
}

// The indentation under the first `before` bytes of the store, by display columns: blanks for what shows, the
// controls (tabs) as they are.
void store_display_indent(uint16_t before) {
    const std::string_view line(reinterpret_cast<const char*>(store.a), before);
    for (size_t i = 0; i < line.size();) {
        const auto b = static_cast<unsigned char>(line[i]);
        const size_t n = b < 0x80 ? 1 : utf8_length_at(line, i);
        if (n <= 1) {
            store_byte(b >= 32 && b <= 126 ? ' ' : b);
            ++i;
            continue;
        }
        size_t at = i;
        for (int w = display_width(utf8_next(line, &at)); w > 0; --w) store_byte(' ');
        i = at;
    }
}

}  // namespace

void store_to_column(const store_mark* scan, uint32_t column) {
    if (display_columns) return store_to_display_column(scan, column - 1);
    uint32_t target = column - 1, col = 0, last = 0;
    uint16_t i = scan->k;
    while (col < target && i < store.k) {
        unsigned char b = store.a[i];
        if ((b & 0x7F) == '\t') {
            last = col;
            col = col + 8 - col % 8;
        } else {
            ++col;
        }
        ++i;
    }
    cut_and_pad(i, col, last, target);
}

int named_escape_char(int ch) {
    switch (ch) {
    case 'a': return 7;
    case 'b': return 8;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    // Stands for 'v', and for any other character too; the scanner comes here only with the
    // letters its table marks as named escapes.
    default: return 11;
    }
}

namespace {

// A tag value that holds references, resolved once in a scope of resolved_values_scope. Where it is resolved
// again, only two things can differ: the indent of a line break of a value inserted into it, which copies the
// store before it (a value whose resolving made one is not kept), and whether the store and the table stack have
// room for the work; that is what the two needs say, measured as it was resolved.
struct resolved_value {
    uint64_t scope = 0;           // the scope it was resolved in (0: none)
    const char* value = nullptr;  // the tag's value it stands for
    owned_text text;              // the value resolved
    uint32_t length = 0;
    bool breaks = false;          // the text holds a line feed or a form feed
    uint32_t store_need = 0;      // the store bytes it took beyond where it began, a terminator included
    uint32_t stack_need = 0;      // the table-stack entries it took beyond the depth it began at
};
resolved_value resolved_values[MAXTAGS];  // by the slot of the tag
uint64_t value_indents = 0;  // line breaks of values indented so far
// The most store bytes and table-stack entries that the resolving in progress has taken: every place where the
// store is cut back or a scan finishes comes after one that notes its highest mark.
uint32_t store_need_seen = 0;
uint32_t stack_need_seen = 0;

inline void note_store_need(uint32_t k) {
    if (k > store_need_seen) store_need_seen = k;
}
inline void note_stack_need(uint32_t depth) {
    if (depth > stack_need_seen) stack_need_seen = depth;
}

// The slot of the tag whose value this is, or MAXTAGS.
int slot_of_value(const char* value) {
    for (int i = 0; i < MAXTAGS; ++i)
        if (tags.a[i].tagfill.get() == value) return i;
    return MAXTAGS;
}

// The value resolved in this scope, when it is there and resolving it again here would have the room it took.
const resolved_value* reusable(const char* value) {
    if (resolved_scope == 0) return nullptr;
    const int i = slot_of_value(value);
    if (i == MAXTAGS) return nullptr;
    const resolved_value& r = resolved_values[i];
    if (r.scope != resolved_scope || r.value != value) return nullptr;
    if (store.k + r.store_need > store.len || table_stack.k + r.stack_need > table_stack.len) return nullptr;
    return &r;
}

void keep_resolved(const char* value, const char* text, uint32_t length, bool breaks) {
    const int i = slot_of_value(value);
    if (i == MAXTAGS) return;
    resolved_value& r = resolved_values[i];
    text_assign(r.text, std::string_view(text, length));
    r.scope = resolved_scope;
    r.value = value;
    r.length = length;
    r.breaks = breaks;
    r.store_need = store_need_seen - store.k;
    r.stack_need = stack_need_seen - table_stack.k;
}

}  // namespace

uint64_t resolved_scope = 0;
uint64_t resolved_scopes_made = 0;

bool store_tag_value(const char* value, const store_mark* tag) {
    // One look at the value: its length, and whether it holds a reference or a line break.
    // A value with none of them is found with one call.
    unsigned seen = 0;
    const char* end = value + std::strcspn(value, "<\n\f");
    for (unsigned k; (k = VALUE_BYTE[static_cast<unsigned char>(*end)]) != VALUE_END; ++end) seen |= k;
    size_t length = static_cast<size_t>(end - value);
    // Values that refer to several others can multiply without end within the depth of the table stack: the
    // work of one line is bounded by the characters of the values it goes through (a value reused counts its
    // own characters only).
    resolved_characters += length + 1;
    if (resolved_characters > MAX_RESOLVED_CHARACTERS)
        FATAL("Tag references in one line expand too much .. Only %d characters of values allowed",
              static_cast<int>(MAX_RESOLVED_CHARACTERS));
    // A value without a '<' resolves to itself: it is scanned only when it holds references, or when it would
    // not fit the store (the scan then makes the overflow report).
    const char* expanded = value;
    owned_text expansion;
    const bool references = seen & VALUE_REFERENCE;
    if (const resolved_value* kept = references ? reusable(value) : nullptr) {
        expanded = kept->text.get();
        length = kept->length;
        seen = kept->breaks ? VALUE_BREAK : 0;
        note_store_need(store.k + kept->store_need);
        note_stack_need(table_stack.k + kept->stack_need);
    } else if (references || tag->k + length >= store.len) {
        const uint32_t outer_store_need = store_need_seen, outer_stack_need = stack_need_seen;
        const uint64_t indents = value_indents;
        store_need_seen = store.k;
        stack_need_seen = table_stack.k;
        getter_ptr source(getter_open_string(value));
        parse(source.get(), RESOLVE_TAGFILL_TABLENO, 0, expansion);
        expanded = expansion.get();
        length = std::strlen(expanded);
        seen = std::strpbrk(expanded, "\n\f") ? VALUE_BREAK : 0;
        note_store_need(store.k + static_cast<uint32_t>(length) + 1);  // the scan's terminator
        if (references && resolved_scope != 0 && value_indents == indents)
            keep_resolved(value, expanded, static_cast<uint32_t>(length), seen != 0);
        note_store_need(outer_store_need);
        note_stack_need(outer_stack_need);
    }
    bool broken = false;
    // A value of one line that fits is stored at once; otherwise byte by byte, with the indentation after every
    // line break (and the overflow report where the store fills up).
    if (store.k + length <= store.len && !(seen & VALUE_BREAK)) {
        store_bytes(reinterpret_cast<const unsigned char*>(expanded), static_cast<uint32_t>(length));
        expanded += length;
    }
    for (const char* p = expanded; *p;) {
        const size_t run = std::strcspn(p, "\n\f");
        store_bytes(reinterpret_cast<const unsigned char*>(p), static_cast<uint32_t>(run));
        p += run;
        if (!*p) break;
        store_byte(static_cast<unsigned char>(*p++));
        broken = true;
        ++value_indents;
        resolved_characters += tag->k;
        if (display_columns) {
            store_display_indent(tag->k);
            continue;
        }
        for (uint16_t i = 0; i < tag->k; ++i) {
            unsigned char s = store.a[i];
            store_byte(s >= 32 && s <= 126 ? ' ' : s);
        }
    }
    // One more than the value took: where it ends the store, resolving it again at the same place scans it (and
    // wants a terminator after it).
    note_store_need(store.k + 1u);
    return broken;
}

uint32_t tables_made = 0;

namespace {

bool built_in(const unsigned char* table) {
    return table >= BUILT_PARSE_TABLES.a[0] && table < BUILT_PARSE_TABLES.a[0] + sizeof BUILT_PARSE_TABLES.a;
}

}  // namespace

void release_table(tableno t) {
    if (!built_in(parsetabs.a[t])) std::free(const_cast<unsigned char*>(parsetabs.a[t]));
    parsetabs.a[t] = nullptr;
}

void make_table(tableno t, const int16_t* list) {
    ++tables_made;
    release_table(t);
    auto* table = static_cast<unsigned char*>(std::malloc(TABLE_SLOTS));
    NEED_MEMORY(table);
    parsetabs.a[t] = table;
    // Operand -1 is the end-of-input slot before character 0; a fill keeps NUL apart; tables copy built ones.
    const make_rules rules = {TABLE_SLOTS, -1, 1, NUL_CASE, parsetabs.a};
    int16_t bad = 0;
    if (!run_make_list(rules, table, list, &bad)) FATAL("OOPS! unrecognized make= %d", bad);
}

uint32_t tables_built_in = ~0u;

void make_tables() {
    for (tableno t = 0; t < NUM_PARSE_TABLES; ++t) {
        ++tables_made;
        release_table(t);
        parsetabs.a[t] = BUILT_PARSE_TABLES.a[t];
    }
    tables_built_in = tables_made;
}

uint32_t read_binary(getter* g, uint16_t budget) { return read_number(g, budget, BINARY_TABLENO, 2); }
uint32_t read_octal(getter* g, uint16_t budget) { return read_number(g, budget, OCTAL_TABLENO, 8); }
uint32_t read_decimal(getter* g, uint16_t budget) { return read_number(g, budget, DECIMAL_TABLENO, 10); }
uint32_t read_hex(getter* g, uint16_t budget) { return read_number(g, budget, HEX_TABLENO, 16); }

const char* choose_text(int code, std::span<const code_text> pairs, const char* default_text) {
    for (const code_text& p : pairs)
        if (p.code == code) return p.text;
    return default_text;
}

// weekday counts from 0 for Sunday and month from 0 for January. The text lies in one static
// buffer and is overwritten by the next call.
const char* date_text_for(date_form form, int weekday, int month, int day, int years_since_1900) {
    static constexpr code_text DAYS[] = {{0, "Sunday"},   {1, "Monday"}, {2, "Tuesday"}, {3, "Wednesday"},
                                         {4, "Thursday"}, {5, "Friday"}, {6, "Saturday"}};
    static constexpr code_text MONTHS[] = {{0, "January"}, {1, "February"}, {2, "March"},     {3, "April"},
                                           {4, "May"},     {5, "June"},     {6, "July"},      {7, "August"},
                                           {8, "September"}, {9, "October"}, {10, "November"}, {11, "December"}};
    static char buffer[96];
    const char* wday = choose_text(weekday, DAYS, "OOPS-YO-DAY-DONT-WORK");
    const char* mon = choose_text(month, MONTHS, "OOPS-YO-MONTH-DONT-WORK");
    int year = years_since_1900 + 1900;
    if (form == LONG_DATE)
        std::snprintf(buffer, sizeof buffer, "%s, %s %d, %d", wday, mon, day, year);
    else
        std::snprintf(buffer, sizeof buffer, "%s %d, %d", mon, day, year);
    return buffer;
}

const char* date_text(date_form form) {
    // A letter asks for the date at each of its date lines: within one second each form's text is the one made
    // last (the C library reads the time zone once, so the same moment gives the same date).
    struct made_date {
        std::time_t moment = -1;
        char text[96];
    };
    static made_date made[2];
    made_date& m = made[form == LONG_DATE ? 1 : 0];
    const std::time_t now = std::time(nullptr);
    if (now != m.moment || now == -1) {
        const std::tm local = local_time(now);
        const char* text = date_text_for(form, local.tm_wday, local.tm_mon, local.tm_mday, local.tm_year);
        std::snprintf(m.text, sizeof m.text, "%s", text);
        m.moment = now;
    }
    return m.text;
}

int parse(getter* g, tableno t, uint16_t budget, owned_text& text) {
    if (table_stack.k == 0) resolved_characters = 0;
    store_mark scan;
    save_mark(&scan);
    pushtable(t);
    store_mark tag = scan;  // the last '<' of this scan (a scan begun under MACRO_TABLENO has none)
    uint16_t name_start = scan.k;

    for (;;) {
        int ch = getter_getc(g);
        unsigned code = current_table[ch + 1];
        switch (code) {
        case ESCAPE_CASE:
            advance(g);
            pushtable(BACKSLASH_TABLENO);
            break;
        case SEARCH_CASE:
            if (text && ch == static_cast<unsigned char>(text.get()[0])) {
                push_back(g, ch);
                store_byte(ch);
                return finish(&scan, text, 1);
            }
            count(g, ch);
            break;
        case DIGIT_CASE:
            advance(g);
            store_byte(ch);
            if (--budget == 0) return finish(&scan, text, 1);
            break;
        case COLUMN_CASE:
            column_escape(g, &scan);
            if (pop_own(&scan)) return end_with_kept(&scan, text);
            break;
        case CONTINUED_LINE_CASE:
            count_line(g);
            if (pop_own(&scan)) return end_with_kept(&scan, text);
            swaptable(TAGFILL_LINE_TABLENO);
            trim_blanks(&scan);
            store_byte(ch);
            break;
        case NUMBER_ESCAPE_CASE:
            number_escape(g, ch);
            if (pop_own(&scan)) return end_with_kept(&scan, text);
            break;
        case NUL_CASE: getter_ungetc(g, NUL_STANDIN); break;
        case DATE_CASE:
        case LONG_DATE_CASE:
            advance(g);
            return finish_with(&scan, text, date_text(code == DATE_CASE ? SHORT_DATE : LONG_DATE), 1);
        case NUMBER_END_CASE:
        case COLLECT_END_CASE: push_back(g, ch); return finish(&scan, text, 1);
        case COMMENT_END_CASE:
            push_back(g, ch);
            if (pop_own(&scan)) return end_with_kept(&scan, text);
            if (toptable() == LETTER_LINE_TABLENO && trim_blanks(&scan) == 0) pushtable(ERASE_LETTER_LINE_TABLENO);
            break;
        case TAGREF_END_CASE: {
            advance(g);
            bool optional = store.k > name_start && store.a[store.k - 1] == '?';
            if (optional) store_drop_last();
            store_byte(0);
            note_store_need(store.k);
            const char* value = tag_value(reinterpret_cast<const char*>(store.a + name_start));
            if (!value && !optional) {
                store_replace_last('>');
                if (pop_own(&scan)) return end_with_kept(&scan, text);
                break;
            }
            if (!value) {
                store_cut(scan.k);
                swaptable(ERASE_LETTER_LINE_TABLENO);
                break;
            }
            restore_mark(&tag);
            bool broken = store_tag_value(value, &tag);
            if (table_stack.k <= scan.depth) return end_with_kept(&scan, text);
            if (broken && toptable() == LETTER_LINE_TABLENO) {
                trim_blanks(&scan);
                return finish(&scan, text, 1);
            }
            break;
        }
        case TAGFILL_EOF_CASE:
            advance(g);
            trim_blanks(&scan);
            return finish(&scan, text, 1);
        case SKIP_CASE: advance(g); break;
        case SKIP_LINE_CASE: count_line(g); break;
        case STOP_CASE: push_back(g, ch); return finish(&scan, text, 0);
        case EOF_END_CASE: store_transfer(&scan, text); return non_empty(text);
        case LINE_END_CASE:
            count_line(g);
            store_transfer(&scan, text);
            return non_empty(text);
        case QUOTE_CASE:
            advance(g);
            swaptable(COLLECT_TAGFILL_TABLENO);
            break;
        case TAGFILL_LINE_END_CASE:
            count_line(g);
            trim_blanks(&scan);
            return finish(&scan, text, 1);
        case SIGN_CASE:
            advance(g);
            if (store.k > scan.k) store_replace_last(ch);
            break;
        case PROMPT_CASE: {
            advance(g);
            owned_text prompt;
            parse(g, TAGFILL_LINE_TABLENO, 0, prompt);
            const char* answer = ask_line(prompt.get());
            prompt.reset();
            return finish_with(&scan, text, answer, answer[0] != '\0' ? 1 : 0);
        }
        case UNESCAPE_CASE:
            push_back(g, ch);
            if (pop_own(&scan)) return end_with_kept(&scan, text);
            break;
        case ERASE_END_CASE:
            count(g, ch);
            if (pop_own(&scan)) return end_with_kept(&scan, text);
            break;
        case COMMENT_CASE:
            advance(g);
            swaptable(COMMENT_TABLENO);
            break;
        case CONTINUATION_CASE:
            push_back(g, ch);
            if (pop_own(&scan)) return end_with_kept(&scan, text);
            if (toptable() != CONTINUATION_TABLENO) pushtable(CONTINUATION_TABLENO);
            break;
        case FILENAME_START_CASE:
            push_back(g, ch);
            swaptable(FILENAME_HERE_TABLENO);
            break;
        case TAGREF_CASE:
            advance(g);
            save_mark(&tag);
            store_byte('<');
            name_start = store.k;
            pushtable(MACRO_TABLENO);
            note_stack_need(table_stack.k);
            break;
        case TAGFILL_START_CASE:
            push_back(g, ch);
            swaptable(COLLECT_TAGFILL_TABLENO);
            break;
        case TOKEN_START_CASE:
            push_back(g, ch);
            swaptable(COLLECT_TOKEN_TABLENO);
            break;
        case WORD_START_CASE:
            push_back(g, ch);
            swaptable(COLLECT_WORD_TABLENO);
            break;
        case TAGREF_ABANDON_CASE:
            push_back(g, ch);
            if (pop_own(&scan)) return end_with_kept(&scan, text);
            break;
        case STORE_CASE:
            advance(g);
            store_byte(ch);
            store_run(g);
            break;
        case FLAGS_CASE:
            push_back(g, ch);
            store_byte('+');
            swaptable(OVERWRITE_FLAGS_TABLENO);
            break;
        case STORE_END_CASE:
            count(g, ch);
            store_byte(ch);
            return finish(&scan, text, 1);
        case TOKEN_ESCAPE_CASE:
            advance(g);
            pushtable(TOKEN_BACKSLASH_TABLENO);
            break;
        case NAMED_ESCAPE_CASE:
            named_escape(g, ch);
            if (pop_own(&scan)) return end_with_kept(&scan, text);
            break;
        case END_CASE: advance(g); return finish(&scan, text, 1);
        case LITERAL_CASE:
            count(g, ch);
            store_byte(ch);
            if (pop_own(&scan)) return end_with_kept(&scan, text);
            break;
        default: unknown_make(g, ch, code, &scan, text);
        }
    }
}
