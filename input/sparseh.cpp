// Classifying the next item of an address list or search file into a SUP code.
#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/chartype.h"
#include "platform/textout.h"
#include "scanner/next.h"
#include "scanner/parse.h"
#include "scanner/tags.h"
#include "scanner/xfer.h"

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

// The getter's block from its current character, with the counting the scanner does while it reads.
struct block_reader {
    const unsigned char* p;
    uint32_t n;
    uint32_t i = 0;
    uint32_t lineno;
    uint16_t charno;

    explicit block_reader(const getter* g) : p(g->curp), n(g->count), lineno(g->lineno), charno(g->charno) {}
    block_reader(const unsigned char* bytes, uint32_t length, uint32_t line, uint16_t character)
        : p(bytes), n(length), lineno(line), charno(character) {}
    bool more() const { return i < n; }
    int peek() const { return p[i]; }
    unsigned code(tableno t) const { return table_code(t, p[i]); }
    void advance() {  // a character taken on the line
        position_chars(this, 1);
        ++i;
    }
    // The quick items start only where no '\n' escape is pending and read none, so every line feed starts a line.
    void count_line() {  // a line feed taken as the end of a line
        position_next_line(this);
        position_chars(this, 1);
        ++i;
    }
    void count_line_feed() {  // a line feed stored as the last character of a scan
        position_chars(this, 1);
        position_next_line(this);
        ++i;
    }
    // Blanks and line ends that the table skips.
    void skip(tableno t) {
        while (more()) {
            unsigned k = code(t);
            if (k == SKIP_CASE) advance();
            else if (k == SKIP_LINE_CASE) count_line();
            else return;
        }
    }
    // Characters the table stores, up to the first it does not.
    uint32_t run(tableno t) {
        const unsigned char* codes = parsetabs.a[t] + 1;
        const unsigned char* const from = p + i;
        const unsigned char* const end = p + n;
        const unsigned char* q = from;
        while (q < end && codes[*q] == STORE_CASE) ++q;
        const auto taken = static_cast<uint32_t>(q - from);
        i += taken;
        position_chars(this, taken);
        return taken;
    }
    void finish(getter* g) const {
        g->curp += i;
        g->count -= i;
        g->lineno = lineno;
        g->charno = charno;
    }
};

bool fits_store(uint32_t n) { return n < store_room(); }

// A '\' that continues the value on the next line: right before the line feed, or followed by blanks up to it
// (the blanks are stored, as the scan stores them, and trimmed away with the rest of the line). False when
// anything else follows the '\' or the store could fill up.
bool quick_continuation(block_reader& b, unsigned char* out, uint32_t* length, uint32_t room) {
    if (b.i + 1 >= b.n || table_code(BACKSLASH_TABLENO, b.p[b.i + 1]) != CONTINUATION_CASE) return false;
    b.advance();
    while (b.more() && (b.peek() == ' ' || b.peek() == '\t') && b.code(CONTINUATION_TABLENO) == STORE_CASE) {
        if (*length + 1 >= room) return false;
        out[(*length)++] = static_cast<unsigned char>(b.peek());
        b.advance();
    }
    if (!b.more() || b.peek() != '\n' || b.code(CONTINUATION_TABLENO) != CONTINUED_LINE_CASE) return false;
    b.count_line();
    return true;
}

// The value of a named field, from its first character (of the code start in TAGFILL_LINE_TABLENO): its lines
// up to a line feed, each but the last ending in a continuation (above); the next line's leading blanks are
// skipped and a line that holds nothing else ends the value. Gathered where the scan would store it, trimmed as the scan
// trims it. False when the value needs more than this (an escape, a quote, a NUL, the block's end, a store that
// could fill up).
bool quick_value(block_reader& b, unsigned start, std::string_view* value) {
    unsigned char* const out = store_top();
    const uint32_t room = store_room();
    uint32_t length = 0;
    for (;;) {
        if (start != TAGFILL_START_CASE || b.code(COLLECT_TAGFILL_TABLENO) != STORE_CASE) return false;
        const uint32_t from = b.i;
        const uint32_t n = b.run(COLLECT_TAGFILL_TABLENO);
        if (!b.more() || length + n >= room) return false;
        const unsigned end = b.code(COLLECT_TAGFILL_TABLENO);
        if (end == TAGFILL_LINE_END_CASE && b.peek() == '\n' && length == 0) {
            // A value of one line is taken from the block as it stands.
            b.count_line();
            *value = std::string_view(reinterpret_cast<const char*>(b.p + from), trimmed_length(b.p + from, n));
            return true;
        }
        std::memcpy(out + length, b.p + from, n);
        length += n;
        if (end == TAGFILL_LINE_END_CASE && b.peek() == '\n') {
            b.count_line();
            length = static_cast<uint32_t>(trimmed_length(out, length));
            break;
        }
        if (end != ESCAPE_CASE || !quick_continuation(b, out, &length, room)) return false;
        length = static_cast<uint32_t>(trimmed_length(out, length));
        if (length + 1 >= room) return false;
        out[length++] = '\n';
        while (b.more() && b.code(TAGFILL_LINE_TABLENO) == SKIP_CASE) b.advance();
        if (!b.more()) return false;
        start = b.code(TAGFILL_LINE_TABLENO);
        if (start == LINE_END_CASE && b.peek() == '\n') {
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
};

// An item read from the reader's bytes; false when it is not one of the two or the bytes end first.
bool quick_scan(block_reader& b, quick_view* v) {
    const uint32_t start_i = b.i;
    const uint32_t start_line = b.lineno;
    const uint16_t start_char = b.charno;

    // "==": the word "=" (after blanks and line ends), "=" right after it, then the line end. The "<=b>"
    // alternative tried first reads the second '=' as a value and leaves it in .tagfill.
    b.skip(WORD_FILE_TABLENO);
    if (b.more() && b.peek() == '=' && b.code(WORD_FILE_TABLENO) == STORE_END_CASE) {
        b.advance();
        if (!b.more() || b.peek() != '=' || b.code(WORD_HERE_TABLENO) != STORE_END_CASE) return false;
        b.advance();
        while (b.more() && b.code(EOL_TABLENO) == SKIP_CASE) b.advance();
        if (!b.more() || b.peek() != '\n' || b.code(EOL_TABLENO) != STORE_END_CASE) return false;
        b.count_line_feed();
        v->code = EQUALS_EQUALS_SUP;
        v->value = "=";
        v->has_value = true;
        return true;
    }

    // "name = value": a token that cannot be a keyword, "=", and a value that needs no escape (but the line
    // continuation) or quote.
    b.i = start_i;
    b.lineno = start_line;
    b.charno = start_char;
    b.skip(TOKEN_FILE_TABLENO);
    if (!b.more() || b.code(TOKEN_FILE_TABLENO) != TOKEN_START_CASE || b.peek() == '.') return false;
    const uint32_t name_at = b.i;
    const uint32_t name_length = b.run(COLLECT_TOKEN_TABLENO);
    if (name_length == 0 || !b.more() || b.code(COLLECT_TOKEN_TABLENO) != COLLECT_END_CASE ||
        !fits_store(name_length))
        return false;
    b.skip(WORD_FILE_TABLENO);
    if (!b.more() || b.peek() != '=' || b.code(WORD_FILE_TABLENO) != STORE_END_CASE) return false;
    b.advance();
    while (b.more() && b.code(TAGFILL_LINE_TABLENO) == SKIP_CASE) b.advance();
    if (!b.more()) return false;
    const unsigned start = b.code(TAGFILL_LINE_TABLENO);
    v->has_value = !(start == LINE_END_CASE && b.peek() == '\n');
    if (!v->has_value) {
        // No value: the optional value is absent.
        b.count_line();
    } else if (!quick_value(b, start, &v->value)) {
        return false;
    }
    v->name = std::string_view(reinterpret_cast<const char*>(b.p + name_at), name_length);
    v->code = EQUALS_SUP;
    return true;
}

// The item's code and texts as the alternatives hand them over.
void quick_texts(const quick_view& v, sparse_rec& r) {
    if (v.code == EQUALS_SUP) text_assign(r.tagname, v.name);
    if (v.has_value) text_assign(r.tagfill, v.value);
    else r.tagfill.reset();
    r.code = v.code;
}

bool quick_parse(block_reader& b, sparse_rec& r, uint8_t* code) {
    quick_view v;
    if (!quick_scan(b, &v)) return false;
    quick_texts(v, r);
    *code = v.code;
    return true;
}

// An item that the end of a file's block cuts short, read from the rest of the block and the next block side by
// side; `use` takes the item while its bytes are at hand, before the getter moves past it. When it is not one of
// the two after all, the getter is put back where the item starts.
template <class Use>
bool quick_across_blocks(getter* g, Use&& use) {
    unsigned char span[2 * FILER_BLOCK_SIZE];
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
    std::memcpy(span + rest, block, size);
    block_reader b(span, rest + size, start.lineno, start.charno);
    quick_view v;
    if (!quick_scan(b, &v)) {
        getter_restore(&start, g);
        return false;
    }
    use(v);
    if (b.i <= rest) {
        // The item ended in the first block after all.
        getter_restore(&start, g);
        b.finish(g);
        return true;
    }
    g->curp = block;
    g->count = size;
    b.i -= rest;
    b.finish(g);
    return true;
}

// True when the reader stopped at the end of a file's block that has another after it.
bool stopped_at_block_end(const block_reader& b, const getter* g) {
    return b.i + 1 >= b.n && g->kind == FILER && !g->eof;
}

bool quick_item(sparse_rec& r, uint8_t* code) {
    getter* g = r.getter_;
    if (!sparse_quick_items || diag_stream || g->_save != 0 || g->virtual_ != 0) return false;
    block_reader b(g);
    if (quick_parse(b, r, code)) {
        b.finish(g);
        return true;
    }
    // Stopped by the block's end: the item may go on in the next block.
    if (!stopped_at_block_end(b, g)) return false;
    return quick_across_blocks(g, [&](const quick_view& v) {
        quick_texts(v, r);
        *code = v.code;
    });
}

uint8_t classify(sparse_rec& r) {
    uint8_t quick;
    if (quick_item(r, &quick)) return quick;
    getter* g = r.getter_;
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

bool sparse_quick_field(sparse_rec& r) {
    getter* g = r.getter_;
    if (r.again || suptabs.a[r.suptab][EQUALS_SUP] != FREE_FIELD_SUPCASE || !sparse_quick_items || diag_stream ||
        g->_save != 0 || g->virtual_ != 0)
        return false;
    bool set = false;
    // A field under the next slot's name goes into the tag table at once; another item, or a field under another
    // name, gets its texts as sparse_item gives them, and sparse_item takes it as read.
    auto take = [&](const quick_view& v) {
        const int slot = v.code == EQUALS_SUP ? next_tag_named(v.name) : MAXTAGS;
        if (slot == MAXTAGS) {
            quick_texts(v, r);
            r.again = 1;
            return;
        }
        set_tagfill_at(slot, v.has_value ? &v.value : nullptr);
        set = true;
    };
    block_reader b(g);
    quick_view v;
    if (quick_scan(b, &v)) {
        take(v);
        b.finish(g);
    } else if (!stopped_at_block_end(b, g) || !quick_across_blocks(g, take)) {
        return false;
    }
    if (!set) return false;
    // As the item's texts are when the table has taken them over.
    r.code = EQUALS_SUP;
    if (r.tagname) text_give_up(r.tagname);
    if (r.tagfill) text_give_up(r.tagfill);
    return true;
}

void sparse_item(sparse_rec& r) {
    if (r.again) {
        r.again = 0;
    } else {
        r.code = classify(r);
    }
    if (diag_stream) ts_printf(diag_stream, "--------------< %d: %s >----------------\n\n", r.code, sup_name(r.code));
}
