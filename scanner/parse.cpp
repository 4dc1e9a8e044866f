// The 31 parse tables, the scanner engine with all its actions, the escapes, number readers and date text.
#include "scanner/parse.h"

#include "platform/console.h"
#include "platform/host.h"
#include "platform/textout.h"
#include "scanner/tags.h"
#include "scanner/xfer.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kModule = "parse";

// ---- make lists -----------------------------------------------------------------------------------------
// Characters stand as themselves; EOF is the end-of-input slot; codes are the make codes.
constexpr int16_t EOF_ = -1, NUL = 0, TAB = 9, LF = 10, FF = 12, SP = 32, B255 = 255;
constexpr int16_t FILL = MAKE_FILL, RANGES = MAKE_RANGES, CHARS = MAKE_CHARS, END = MAKE_END, COPY = MAKE_COPY;

constexpr int16_t L_CHARACTER_SEARCH[] = {FILL, 1, CHARS, EOF_, 15, END};
constexpr int16_t L_FLAGS[] = {FILL, 34, END};
constexpr int16_t L_OVERWRITE_FLAGS[] = {FILL, 12, CHARS, SP, 13, TAB, 13, '+', 20, '-', 20, END};
constexpr int16_t L_TAGFILL_LINE[] = {FILL, 28, CHARS, NUL, 15, B255, 15, '\\', 0, SP, 13, TAB, 13, '"', 18,
                                      LF, 17, EOF_, 16, END};
constexpr int16_t L_COLLECT_TAGFILL[] = {FILL, 32, CHARS, NUL, 15, B255, 15, SP, 32, TAB, 32, '\\', 0, LF, 19,
                                         EOF_, 11, END};
constexpr int16_t L_CONTINUATION[] = {COPY, 4, CHARS, LF, 4, EOF_, 15, END};
constexpr int16_t L_TOKEN_BACKSLASH[] = {FILL, 22, RANGES, SP, '~', 22, '0', '7', 5,
                                         CHARS, EOF_, 15, '\\', 40, '<', 40, '/', 24, 'B', 5, 'o', 5, 'd', 5,
                                         'x', 5, 'a', 37, 'b', 37, 'e', 37, 'f', 37, 'n', 37, 'r', 37, 't', 37,
                                         'v', 37, 'c', 3, 'P', 21, 'D', 7, 'W', 38, END};
constexpr int16_t L_BACKSLASH[] = {COPY, 24, CHARS, SP, 25, TAB, 25, LF, 25, END};
constexpr int16_t L_COMMENT[] = {FILL, 13, CHARS, LF, 9, EOF_, 9, END};
constexpr int16_t L_TOKEN_HERE[] = {FILL, 15, RANGES, '0', '9', 29, 'A', 'Z', 29, 'a', 'z', 29,
                                    CHARS, '$', 29, '_', 29, '-', 29, '.', 29, '?', 29, '*', 29,
                                    SP, 15, TAB, 15, LF, 15, EOF_, 15, END};
constexpr int16_t L_TOKEN_LINE[] = {COPY, 26, CHARS, SP, 13, TAB, 13, '\\', 36, END};
constexpr int16_t L_TOKEN_FILE[] = {COPY, 27, CHARS, LF, 14, END};
constexpr int16_t L_COLLECT_TOKEN[] = {FILL, 12, RANGES, '0', '9', 32, 'A', 'Z', 32, 'a', 'z', 32,
                                       CHARS, '$', 32, '_', 32, '-', 32, '.', 32, '?', 32, '*', 32,
                                       SP, 12, TAB, 12, LF, 12, EOF_, 12, END};
constexpr int16_t L_FILENAME_HERE[] = {FILL, 12, RANGES, '0', '9', 32, 'A', 'Z', 32, 'a', 'z', 32,
                                       CHARS, '$', 32, '\\', 32, '.', 32, '_', 32, ':', 32,
                                       SP, 12, TAB, 12, LF, 12, EOF_, 12, END};
constexpr int16_t L_FILENAME_LINE[] = {FILL, 15, RANGES, '0', '9', 26, 'A', 'Z', 26, 'a', 'z', 26,
                                       CHARS, '$', 26, '\\', 26, '.', 26, '_', 26, ':', 26,
                                       SP, 13, TAB, 13, LF, 15, EOF_, 15, END};
constexpr int16_t L_FILENAME_FILE[] = {COPY, 15, CHARS, LF, 14, END};
constexpr int16_t L_BINARY[] = {FILL, 8, RANGES, '0', '1', 2, END};
constexpr int16_t L_OCTAL[] = {FILL, 8, RANGES, '0', '7', 2, END};
constexpr int16_t L_DECIMAL[] = {FILL, 8, RANGES, '0', '9', 2, END};
constexpr int16_t L_HEX[] = {FILL, 8, RANGES, '0', '9', 2, 'a', 'f', 2, 'A', 'F', 2, END};
constexpr int16_t L_RESOLVE_TAGFILL[] = {FILL, 32, CHARS, '<', 27, EOF_, 39, END};
constexpr int16_t L_LETTER_LINE[] = {COPY, 22, CHARS, FF, 35, LF, 35, '\\', 36, EOF_, 15, END};
constexpr int16_t L_ERASE_LETTER_LINE[] = {FILL, 13, CHARS, FF, 23, LF, 23, EOF_, 15, END};
constexpr int16_t L_MACRO[] = {FILL, 31, RANGES, '0', '9', 32, 'A', 'Z', 32, 'a', 'z', 32,
                               CHARS, '$', 32, '-', 32, '_', 32, '>', 10, '?', 32, EOF_, 31, END};
constexpr int16_t L_EOL[] = {FILL, 15, CHARS, SP, 13, TAB, 13, LF, 35, '\\', 36, EOF_, 39, END};
constexpr int16_t L_EOF[] = {FILL, 15, CHARS, SP, 13, TAB, 13, LF, 14, EOF_, 39, END};
constexpr int16_t L_WORD_HERE[] = {FILL, 15, RANGES, SP, '~', 35, '0', '9', 30, 'A', 'Z', 30, 'a', 'z', 30,
                                   CHARS, '$', 30, '_', 30, '.', 30, SP, 15, TAB, 15, LF, 15, EOF_, 15, END};
constexpr int16_t L_WORD_LINE[] = {COPY, 29, CHARS, SP, 13, TAB, 13, '\\', 36, END};
constexpr int16_t L_WORD_FILE[] = {COPY, 30, CHARS, LF, 14, END};
constexpr int16_t L_COLLECT_WORD[] = {FILL, 12, RANGES, SP, '~', 12, '0', '9', 32, 'A', 'Z', 32, 'a', 'z', 32,
                                      CHARS, '$', 32, '_', 32, '.', 32, SP, 12, TAB, 12, LF, 12, EOF_, 12, END};
constexpr int16_t L_CHARACTER[] = {FILL, 35, CHARS, EOF_, 15, END};

struct table_build {
    tableno number;
    const int16_t* list;
};

// The fixed build order: every copied table is built before the tables copied from it.
constexpr table_build BUILD_ORDER[] = {
    {CHARACTER_SEARCH_TABLENO, L_CHARACTER_SEARCH},
    {FLAGS_TABLENO, L_FLAGS},
    {OVERWRITE_FLAGS_TABLENO, L_OVERWRITE_FLAGS},
    {TAGFILL_LINE_TABLENO, L_TAGFILL_LINE},
    {COLLECT_TAGFILL_TABLENO, L_COLLECT_TAGFILL},
    {CONTINUATION_TABLENO, L_CONTINUATION},
    {TOKEN_BACKSLASH_TABLENO, L_TOKEN_BACKSLASH},
    {BACKSLASH_TABLENO, L_BACKSLASH},
    {COMMENT_TABLENO, L_COMMENT},
    {TOKEN_HERE_TABLENO, L_TOKEN_HERE},
    {TOKEN_LINE_TABLENO, L_TOKEN_LINE},
    {TOKEN_FILE_TABLENO, L_TOKEN_FILE},
    {COLLECT_TOKEN_TABLENO, L_COLLECT_TOKEN},
    {FILENAME_HERE_TABLENO, L_FILENAME_HERE},
    {FILENAME_LINE_TABLENO, L_FILENAME_LINE},
    {FILENAME_FILE_TABLENO, L_FILENAME_FILE},
    {BINARY_TABLENO, L_BINARY},
    {OCTAL_TABLENO, L_OCTAL},
    {DECIMAL_TABLENO, L_DECIMAL},
    {HEX_TABLENO, L_HEX},
    {RESOLVE_TAGFILL_TABLENO, L_RESOLVE_TAGFILL},
    {LETTER_LINE_TABLENO, L_LETTER_LINE},
    {ERASE_LETTER_LINE_TABLENO, L_ERASE_LETTER_LINE},
    {MACRO_TABLENO, L_MACRO},
    {EOL_TABLENO, L_EOL},
    {EOF_TABLENO, L_EOF},
    {WORD_HERE_TABLENO, L_WORD_HERE},
    {WORD_LINE_TABLENO, L_WORD_LINE},
    {WORD_FILE_TABLENO, L_WORD_FILE},
    {COLLECT_WORD_TABLENO, L_COLLECT_WORD},
    {CHARACTER_TABLENO, L_CHARACTER},
};
static_assert(sizeof BUILD_ORDER / sizeof BUILD_ORDER[0] == NUM_PARSE_TABLES);

bool is_operand(int16_t w) { return w >= -1 && w <= 255; }

// ---- scanner helpers --------------------------------------------------------------------------------------

inline void line_step(getter* g) {
    if (g->virtual_ > 0) {
        --g->virtual_;
    } else {
        ++g->lineno;
        g->charno = 0xFFFF;
    }
}
inline void advance(getter* g) { ++g->charno; }
inline void count(getter* g, int ch) {
    ++g->charno;
    if (ch == '\n') line_step(g);
}
inline void count_line(getter* g) {
    line_step(g);
    ++g->charno;
}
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
inline int own_table_gone(const store_mark* scan, owned_text& text) {
    store_transfer(scan, text);
    return non_empty(text);
}

// A date, a prompt answer or any text that replaces everything the scan kept.
int finish_with(const store_mark* scan, owned_text& text, const char* result, int status) {
    restore_mark(scan);
    text = text_copy(result);
    return status;
}

uint32_t read_number(getter* g, uint16_t budget, tableno table, uint32_t radix) {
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
        char c = *p;
        uint32_t d = (c >= '0' && c <= '9') ? static_cast<uint32_t>(c - '0')
                     : (c >= 'a' && c <= 'f') ? static_cast<uint32_t>(c - 'a' + 10)
                                              : static_cast<uint32_t>(c - 'A' + 10);
        value = value * radix + d;
    }
    return value;
}

// \c<column>: pad or cut what the scan has collected so that the next character lands in that column.
void column_escape(getter* g, const store_mark* scan) {
    advance(g);
    uint32_t v = read_decimal(g, 3);
    if (v == 0) FATAL("c<column-number> must be 1..999");
    store_to_column(scan, v);
}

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
    v &= 0xFF;
    getter_ungetc(g, v == 0 ? NUL_STANDIN : static_cast<int>(v));
    --g->charno;
}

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
    while (end - q >= 4 && table[q[0] + 1] == STORE_CASE && table[q[1] + 1] == STORE_CASE &&
           table[q[2] + 1] == STORE_CASE && table[q[3] + 1] == STORE_CASE)
        q += 4;
    while (q < end && table[*q + 1] == STORE_CASE) ++q;
    size_t run = static_cast<size_t>(q - p);
    size_t room = static_cast<size_t>(store.len - store.k);
    if (run > room) run = room;
    if (run == 0) return;
    std::memcpy(store.a + store.k, p, run);
    store.k = static_cast<uint16_t>(store.k + run);
    g->curp += run;
    g->count -= static_cast<uint32_t>(run);
    g->charno = static_cast<uint16_t>(g->charno + run);
}

// What store_tag_value looks for in a value.
enum : uint8_t { VALUE_PLAIN = 0, VALUE_REFERENCE = 1, VALUE_BREAK = 2, VALUE_END = 4 };
constexpr auto VALUE_BYTE = [] {
    std::array<uint8_t, 256> t{};
    t['\0'] = VALUE_END;
    t['<'] = VALUE_REFERENCE;
    t['\n'] = VALUE_BREAK;
    t['\f'] = VALUE_BREAK;
    return t;
}();

[[noreturn]] void unknown_make(getter* g, int ch, unsigned code, const store_mark* scan, owned_text& text) {
    advance(g);
    text_stream* out = ts_stdout();
    ts_puts(out, "\n---------- OOPS -------------\n");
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

void store_to_column(const store_mark* scan, uint32_t column) {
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
    store.k = i;
    if (col > target) {
        col = last;
        --store.k;
    }
    for (; col < target; ++col) store_byte(' ');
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
    default: return 11;
    }
}

bool store_tag_value(const char* value, const store_mark* tag) {
    // One look at the value: its length, and whether it holds a reference or a line break.
    // A value with none of them is found with one call.
    unsigned seen = 0;
    const char* end = value + std::strcspn(value, "<\n\f");
    for (unsigned k; (k = VALUE_BYTE[static_cast<unsigned char>(*end)]) != VALUE_END; ++end) seen |= k;
    size_t length = static_cast<size_t>(end - value);
    // Values that refer to several others can multiply without end within the depth of the table stack: the
    // work of one line is bounded by the characters of the values it goes through.
    resolved_characters += length + 1;
    if (resolved_characters > MAX_RESOLVED_CHARACTERS)
        FATAL("Tag references in one line expand too much .. Only %d characters of values allowed",
              static_cast<int>(MAX_RESOLVED_CHARACTERS));
    // A value without a '<' resolves to itself: it is scanned only when it holds references, or when it would
    // not fit the store (the scan then makes the overflow report).
    const char* expanded = value;
    owned_text expansion;
    if ((seen & VALUE_REFERENCE) || tag->k + length >= store.len) {
        getter_ptr source(getter_open_string(value));
        parse(source.get(), RESOLVE_TAGFILL_TABLENO, 0, expansion);
        expanded = expansion.get();
        length = std::strlen(expanded);
        seen = std::strpbrk(expanded, "\n\f") ? VALUE_BREAK : 0;
    }
    bool broken = false;
    // A value of one line that fits is stored at once; otherwise byte by byte, with the indentation after every
    // line break (and the overflow report where the store fills up).
    if (store.k + length <= store.len && !(seen & VALUE_BREAK)) {
        std::memcpy(store.a + store.k, expanded, length);
        store.k = static_cast<uint16_t>(store.k + length);
        expanded += length;
    }
    for (const char* p = expanded; *p;) {
        const size_t run = std::strcspn(p, "\n\f");
        store_bytes(reinterpret_cast<const unsigned char*>(p), static_cast<uint32_t>(run));
        p += run;
        if (!*p) break;
        store_byte(static_cast<unsigned char>(*p++));
        broken = true;
        for (uint16_t i = 0; i < tag->k; ++i) {
            unsigned char s = store.a[i];
            store_byte(s >= 32 && s <= 126 ? ' ' : s);
        }
    }
    return broken;
}

void make_table(tableno t, const int16_t* list) {
    std::free(parsetabs.a[t]);
    parsetabs.a[t] = nullptr;
    auto* table = static_cast<unsigned char*>(std::malloc(TABLE_SLOTS));
    if (!table) FATAL("OOPS! Out of memory");
    parsetabs.a[t] = table;
    for (;;) {
        int16_t op = *list++;
        switch (op) {
        case MAKE_FILL:
            std::memset(table, static_cast<unsigned char>(*list++), TABLE_SLOTS);
            table[0 + 1] = NUL_CASE;
            break;
        case MAKE_RANGES:
            while (is_operand(*list)) {
                int lo = list[0], hi = list[1];
                auto code = static_cast<unsigned char>(list[2]);
                list += 3;
                for (int c = lo; c <= hi; ++c) table[c + 1] = code;
            }
            break;
        case MAKE_CHARS:
            while (is_operand(*list)) {
                table[list[0] + 1] = static_cast<unsigned char>(list[1]);
                list += 2;
            }
            break;
        case MAKE_END: return;
        case MAKE_COPY: std::memcpy(table, parsetabs.a[*list++], TABLE_SLOTS); break;
        default: FATAL("OOPS! unrecognized make= %d", op);
        }
    }
}

void make_tables() {
    for (const table_build& b : BUILD_ORDER) make_table(b.number, b.list);
}

uint32_t read_binary(getter* g, uint16_t budget) { return read_number(g, budget, BINARY_TABLENO, 2); }
uint32_t read_octal(getter* g, uint16_t budget) { return read_number(g, budget, OCTAL_TABLENO, 8); }
uint32_t read_decimal(getter* g, uint16_t budget) { return read_number(g, budget, DECIMAL_TABLENO, 10); }
uint32_t read_hex(getter* g, uint16_t budget) { return read_number(g, budget, HEX_TABLENO, 16); }

const char* choose_text(int code, int npairs, const code_text* pairs, const char* default_text) {
    for (int i = 0; i < npairs; ++i)
        if (pairs[i].code == code) return pairs[i].text;
    return default_text;
}

const char* date_text_for(date_form form, int weekday, int month, int day, int years_since_1900) {
    static constexpr code_text DAYS[] = {{0, "Sunday"},   {1, "Monday"}, {2, "Tuesday"}, {3, "Wednesday"},
                                         {4, "Thursday"}, {5, "Friday"}, {6, "Saturday"}};
    static constexpr code_text MONTHS[] = {{0, "January"}, {1, "February"}, {2, "March"},     {3, "April"},
                                           {4, "May"},     {5, "June"},     {6, "July"},      {7, "August"},
                                           {8, "September"}, {9, "October"}, {10, "November"}, {11, "December"}};
    static char buffer[96];
    const char* wday = choose_text(weekday, 7, DAYS, "OOPS-YO-DAY-DONT-WORK");
    const char* mon = choose_text(month, 12, MONTHS, "OOPS-YO-MONTH-DONT-WORK");
    int year = years_since_1900 + 1900;
    if (form == LONG_DATE)
        std::snprintf(buffer, sizeof buffer, "%s, %s %d, %d", wday, mon, day, year);
    else
        std::snprintf(buffer, sizeof buffer, "%s %d, %d", mon, day, year);
    return buffer;
}

const char* date_text(date_form form) {
    const std::tm local = local_time(std::time(nullptr));
    return date_text_for(form, local.tm_wday, local.tm_mon, local.tm_mday, local.tm_year);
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
            if (pop_own(&scan)) return own_table_gone(&scan, text);
            break;
        case CONTINUED_LINE_CASE:
            count_line(g);
            if (pop_own(&scan)) return own_table_gone(&scan, text);
            swaptable(TAGFILL_LINE_TABLENO);
            trim_blanks(&scan);
            store_byte(ch);
            break;
        case NUMBER_ESCAPE_CASE:
            number_escape(g, ch);
            if (pop_own(&scan)) return own_table_gone(&scan, text);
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
            if (pop_own(&scan)) return own_table_gone(&scan, text);
            if (toptable() == LETTER_LINE_TABLENO && trim_blanks(&scan) == 0) pushtable(ERASE_LETTER_LINE_TABLENO);
            break;
        case TAGREF_END_CASE: {
            advance(g);
            bool optional = store.k > name_start && store.a[store.k - 1] == '?';
            if (optional) --store.k;
            store_byte(0);
            const char* value = tag_value(reinterpret_cast<const char*>(store.a + name_start));
            if (!value && !optional) {
                store.a[store.k - 1] = '>';
                if (pop_own(&scan)) return own_table_gone(&scan, text);
                break;
            }
            if (!value) {
                store.k = scan.k;
                swaptable(ERASE_LETTER_LINE_TABLENO);
                break;
            }
            restore_mark(&tag);
            bool broken = store_tag_value(value, &tag);
            if (table_stack.k <= scan.depth) return own_table_gone(&scan, text);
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
            if (store.k > scan.k) store.a[store.k - 1] = static_cast<unsigned char>(ch);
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
            if (pop_own(&scan)) return own_table_gone(&scan, text);
            break;
        case ERASE_END_CASE:
            count(g, ch);
            if (pop_own(&scan)) return own_table_gone(&scan, text);
            break;
        case COMMENT_CASE:
            advance(g);
            swaptable(COMMENT_TABLENO);
            break;
        case CONTINUATION_CASE:
            push_back(g, ch);
            if (pop_own(&scan)) return own_table_gone(&scan, text);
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
            if (pop_own(&scan)) return own_table_gone(&scan, text);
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
            if (pop_own(&scan)) return own_table_gone(&scan, text);
            break;
        case END_CASE: advance(g); return finish(&scan, text, 1);
        case LITERAL_CASE:
            count(g, ch);
            store_byte(ch);
            if (pop_own(&scan)) return own_table_gone(&scan, text);
            break;
        default: unknown_make(g, ch, code, &scan, text);
        }
    }
}
