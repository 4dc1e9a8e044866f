// Letter templates read once into text runs, references, escapes and line ends; letter lines made from them.
//
// Scanning a template line by line under LETTER_LINE_TABLENO does the same work for every letter: the characters
// and the escapes are the same each time, only the tag values differ. form_build walks the template once under
// the same parse tables and keeps what each part of it does; form_line then stores the pieces of one line the way
// the scanner would (the same store, the same table stack, the same reports when the store fills up), looking up
// only the references. A template whose behaviour depends on more than the tag values (a prompt, a number
// escape) is not read into pieces and is scanned for every letter.
//
// The contract: for every template form_build accepts, the lines form_line makes (their texts and statuses, the
// store and table stack they use, the reports when those fill up) are those that parse() makes under
// LETTER_LINE_TABLENO from the template, for any tag values. form_build declines (returns false, and the caller
// scans) for the make codes that FORM_CODE_RULES lists as FORM_DECLINES, a '\c' without a column, a form feed
// inside a comment, an erase that does not end at a raw line end, and a template over MAX_FORM_CHARACTERS. Held
// equal by tests/form_test.cpp (the scanned and the built lines side by side over tables of templates and values;
// FormCodeRules for the list of codes) and by the fuzz target tests/fuzz/letter_fuzz.cpp (each template and set
// of values both ways).
#include "scanner/form.h"

#include "scanner/parse.h"
#include "scanner/tags.h"
#include "scanner/xfer.h"

#include <cstring>
#include <utility>

namespace {

constexpr int END_OF_DATA = -1;
constexpr uint32_t NOWHERE = UINT32_MAX;

// One pass over the template's characters, as the scanner would read them.
struct form_builder {
    explicit form_builder(letter_form& form) : f(form) {}

    letter_form& f;
    std::vector<unsigned char> raw;  // the template as the getter delivers it
    uint32_t next = 0;               // the next raw character
    bool has_pending = false;        // a character to be read again (or one an escape made) before raw[next]
    int pending = 0;
    uint32_t pending_at = NOWHERE;   // its raw position, or NOWHERE for a character an escape made
    uint32_t text_from = NOWHERE;    // where the open text run began in f.bytes
    uint32_t line = 1;               // the template line of raw[next]
    uint32_t taken_line = 1;         // the template line of the character taken last
    uint32_t pending_line = 1;       // the template line of the pending character
    uint32_t text_line = 1;          // the template line of the open text run
    std::vector<std::pair<uint32_t, uint32_t>> line_ends;  // (raw position, piece) of every raw line end
    std::vector<std::pair<uint32_t, uint32_t>> erases;     // (piece, raw position where its erase begins)

    // The next character and its raw position.
    int take(uint32_t* at) {
        if (has_pending) {
            has_pending = false;
            *at = pending_at;
            taken_line = pending_line;
            return pending;
        }
        taken_line = line;
        if (next < raw.size()) {
            *at = next;
            if (raw[next] == '\n') ++line;
            return raw[next++];
        }
        *at = NOWHERE;
        return END_OF_DATA;
    }
    void give_back(int c, uint32_t at) {
        has_pending = true;
        pending = c;
        pending_at = at;
        pending_line = taken_line;
    }
    // The make code of c in the table; a NUL is read as NUL_STANDIN, as every table's NUL case does.
    static unsigned code(tableno t, int& c) {
        unsigned k = table_code(t, c);
        if (k == NUL_CASE) {
            c = NUL_STANDIN;
            k = table_code(t, c);
        }
        return k;
    }

    void text_byte(int c) {
        if (text_from == NOWHERE) {
            text_from = static_cast<uint32_t>(f.bytes.size());
            text_line = taken_line;
        }
        f.bytes.push_back(static_cast<unsigned char>(c));
    }
    void end_text() {
        if (text_from == NOWHERE) return;
        f.pieces.push_back({.kind = TEXT_PIECE,
                            .at = text_from,
                            .length = static_cast<uint32_t>(f.bytes.size() - text_from),
                            .resume = NOWHERE,
                            .line = text_line});
        text_from = NOWHERE;
    }
    form_piece& piece(form_piece_kind kind) {
        end_text();
        f.pieces.push_back({.kind = kind, .resume = NOWHERE, .line = taken_line});
        return f.pieces.back();
    }

    // After '<': the name up to '>' is a reference; anything else abandons it, and the '<' and the name are text.
    bool reference() {
        end_text();
        const auto from = static_cast<uint32_t>(f.bytes.size());
        f.bytes.push_back('<');
        for (;;) {
            uint32_t at;
            int c = take(&at);
            unsigned k = code(MACRO_TABLENO, c);
            if (k == STORE_CASE && c >= 0) {
                f.bytes.push_back(static_cast<unsigned char>(c));
            } else if (k == TAGREF_END_CASE && at != NOWHERE) {
                const auto length = static_cast<uint32_t>(f.bytes.size() - from);
                if (length > 1 && f.bytes.back() == '?')
                    erases.emplace_back(static_cast<uint32_t>(f.pieces.size()), at + 1);
                f.pieces.push_back(
                    {.kind = TAG_PIECE, .at = from, .length = length, .resume = NOWHERE, .line = taken_line});
                return true;
            } else if (k == TAGREF_ABANDON_CASE) {
                text_from = from;
                text_line = taken_line;  // the '<' and the name stand on the line of what abandons them
                give_back(c, at);
                return true;
            } else {
                return false;
            }
        }
    }

    // After '\': what the escape table does with the next character.
    bool escape() {
        uint32_t at;
        int c = take(&at);
        switch (code(TOKEN_BACKSLASH_TABLENO, c)) {
        case UNESCAPE_CASE: give_back(c, at); return true;
        case LITERAL_CASE:
            if (c < 0) return false;
            text_byte(c);
            return true;
        case NAMED_ESCAPE_CASE: give_back(named_escape_char(c), NOWHERE); return true;
        case COMMENT_CASE: return comment();
        case COLUMN_CASE: return column();
        case DATE_CASE: piece(DATE_PIECE); return true;
        case LONG_DATE_CASE: piece(LONG_DATE_PIECE); return true;
        case STOP_CASE:  // a '\' at the very end ends the template as its end does
            if (c != END_OF_DATA) return false;
            give_back(c, at);
            return true;
        case NUMBER_ESCAPE_CASE:
        case PROMPT_CASE: return false;  // declined on purpose (FORM_CODE_RULES)
        default: return false;
        }
    }

    // After "\/": skipped to the line feed or the end, which is then read again.
    bool comment() {
        for (;;) {
            uint32_t at;
            int c = take(&at);
            unsigned k = code(COMMENT_TABLENO, c);
            if (k == SKIP_CASE) {
                // An erase stops at a form feed even inside a comment, where no piece begins.
                if (c >= 0 && table_code(ERASE_LETTER_LINE_TABLENO, c) == ERASE_END_CASE) return false;
                continue;
            }
            if (k != COMMENT_END_CASE) return false;
            piece(COMMENT_PIECE);
            erases.emplace_back(static_cast<uint32_t>(f.pieces.size() - 1),
                                at == NOWHERE ? static_cast<uint32_t>(raw.size()) : at);
            give_back(c, at);
            return true;
        }
    }

    // After "\c": up to three digits; no column (or column 0) is the scanner's fatal report.
    bool column() {
        const size_t first = next;
        uint32_t value = 0;
        for (int digits = 0; digits < 3 && next < raw.size(); ++digits) {
            int c = raw[next];
            if (code(DECIMAL_TABLENO, c) != DIGIT_CASE) break;
            value = value * 10 + static_cast<uint32_t>(c - '0');
            ++next;
        }
        if (value == 0) return false;
        form_piece& p = piece(COLUMN_PIECE);
        p.column = value;
        // The digits as written, which the scanner stores while it reads them.
        p.at = static_cast<uint32_t>(f.bytes.size());
        p.digits = static_cast<uint8_t>(next - first);
        f.bytes.insert(f.bytes.end(), raw.begin() + static_cast<std::ptrdiff_t>(first),
                       raw.begin() + static_cast<std::ptrdiff_t>(next));
        return true;
    }

    // Every erase goes on after the first raw line end from its start, where a piece must begin.
    bool link_erases() {
        const auto end = static_cast<uint32_t>(f.pieces.size() - 1);
        size_t e = 0;
        for (auto [piece_index, from] : erases) {
            uint32_t p = from;
            while (p < raw.size() && table_code(ERASE_LETTER_LINE_TABLENO, raw[p]) != ERASE_END_CASE) ++p;
            if (p >= raw.size()) {
                f.pieces[piece_index].resume = end;
                continue;
            }
            while (e < line_ends.size() && line_ends[e].first < p) ++e;
            if (e == line_ends.size() || line_ends[e].first != p) return false;
            f.pieces[piece_index].resume = line_ends[e].second + 1;
        }
        return true;
    }

    bool build() {
        for (;;) {
            uint32_t at;
            int c = take(&at);
            unsigned k = code(LETTER_LINE_TABLENO, c);
            if (c < 0 && k != STOP_CASE) return false;
            switch (k) {
            case STORE_CASE: text_byte(c); break;
            case STORE_END_CASE: {
                // The line end is stored with the text before it.
                text_byte(c);
                if (at != NOWHERE) line_ends.emplace_back(at, static_cast<uint32_t>(f.pieces.size()));
                const uint32_t from = text_from;
                text_from = NOWHERE;
                f.pieces.push_back({.kind = LINE_END_PIECE,
                                    .at = from,
                                    .length = static_cast<uint32_t>(f.bytes.size() - from),
                                    .resume = NOWHERE,
                                    .line = text_line});
                break;
            }
            case TAGREF_CASE:
                if (!reference()) return false;
                break;
            case TOKEN_ESCAPE_CASE:
                if (!escape()) return false;
                break;
            case STOP_CASE:
                if (c != END_OF_DATA) return false;
                piece(END_PIECE);
                return link_erases();
            default: return false;
            }
        }
    }
};

}  // namespace

bool form_build(letter_form& f, getter* g) {
    f = letter_form{};
    form_builder b(f);
    for (int c; (c = getter_getc(g)) != END_OF_DATA;) {
        if (b.raw.size() >= MAX_FORM_CHARACTERS) return false;
        b.raw.push_back(static_cast<unsigned char>(c));
    }
    if (!b.build()) {
        f = letter_form{};
        return false;
    }
    for (form_piece& p : f.pieces) {
        if (p.kind != TEXT_PIECE && p.kind != TAG_PIECE && p.kind != LINE_END_PIECE) continue;
        const uint32_t n = p.kind == LINE_END_PIECE ? p.length - 1 : p.length;
        p.line_feeds = n > 0 && std::memchr(&f.bytes[p.at], '\n', n) != nullptr;
        if (p.kind != TAG_PIECE) continue;
        // The name as the lookup takes it: after the '<', without a last '?'.
        p.optional = p.length > 1 && f.bytes[p.at + p.length - 1] == '?';
        p.name_at = static_cast<uint32_t>(f.bytes.size());
        const uint32_t name_length = p.length - 1 - (p.optional ? 1 : 0);
        for (uint32_t k = 0; k < name_length; ++k) {
            const unsigned char c = f.bytes[p.at + 1 + k];
            f.bytes.push_back(c);
        }
        f.bytes.push_back(0);
        p.name_length = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(&f.bytes[p.name_at])));
    }
    f.bytes.shrink_to_fit();
    f.pieces.shrink_to_fit();
    f.ready = true;
    return true;
}

form_line_result form_line(letter_form& f, uint32_t* at, std::string_view* line) {
    // A line of plain text is handed out where it stands in the form, when the scan that stores it would have
    // room for it.
    const form_piece& first = f.pieces[*at];
    if (first.kind == LINE_END_PIECE && table_stack.k < table_stack.len &&
        first.length < store_room()) {
        *line = std::string_view(reinterpret_cast<const char*>(&f.bytes[first.at]), first.length);
        ++*at;
        return {1, !first.line_feeds};
    }
    resolved_characters = 0;
    store_mark scan;
    save_mark(&scan);
    pushtable(LETTER_LINE_TABLENO);
    bool line_feeds = false;
    for (uint32_t i = *at;;) {
        form_piece& p = f.pieces[i];
        uint32_t next = i + 1;  // the piece the line goes on with
        line_feeds |= p.line_feeds;
        f.line = p.line;
        switch (p.kind) {
        case TEXT_PIECE: store_bytes(&f.bytes[p.at], p.length); break;
        case TAG_PIECE: {
            const uint32_t room = store_room();
            if (p.length > room || (p.length == room && !p.optional)) {
                // The scanner stores the name and ends it (a '?' gives way to the end): where that does not
                // fit, it is the store's overflow report.
                store_bytes(&f.bytes[p.at], p.length);
                store_byte(0);
                break;
            }
            // The name is looked up where it stands in the form, and stored only when it stays in the line.
            store_mark tag;
            save_mark(&tag);
            const tag_record* const held =
                tag_with_hint(reinterpret_cast<const char*>(&f.bytes[p.name_at]), p.name_length, &p.hint);
            const char* value = held ? held->tagfill.get() : nullptr;
            if (!value && !p.optional) {
                store_bytes(&f.bytes[p.at], p.length);
                store_byte('>');
            } else if (!value) {
                store_cut(scan.k);
                next = p.resume;
            } else if (store_tag_value(value, &tag)) {
                trim_blanks(&scan);
                *at = next;
                *line = store_release(&scan);
                return {1, false};
            }
            break;
        }
        case COLUMN_PIECE: {
            // The scanner keeps the column's digits after the line while it reads them: where they do not fit,
            // that is the store's overflow.
            store_mark digits;
            save_mark(&digits);
            store_bytes(&f.bytes[p.at], p.digits);
            store_release(&digits);
            store_to_column(&scan, p.column);
            break;
        }
        case COMMENT_PIECE:
            if (trim_blanks(&scan) == 0) next = p.resume;
            break;
        case DATE_PIECE:
        case LONG_DATE_PIECE:
            *at = next;
            restore_mark(&scan);
            *line = date_text(p.kind == DATE_PIECE ? SHORT_DATE : LONG_DATE);
            return {1, !line_feeds};
        case LINE_END_PIECE:
            store_bytes(&f.bytes[p.at], p.length);
            *at = next;
            *line = store_release(&scan);
            return {1, !line_feeds};
        case END_PIECE:
            *at = i;
            *line = store_release(&scan);
            return {0, !line_feeds};
        }
        i = next;
    }
}
