// Whole letters from the pieces of a template: the lines of form_line with the line ends of the text stream.
//
// form_line stores every line in the store and a text stream turns its "\n" into "\r\n" when it is written.
// For the lines that need only text, line ends and plain references, the same bytes are put straight into the
// stream's buffer here: the text runs are kept with their "\r\n" already in place, whole plain lines that follow
// each other go out with one copy, and a value is copied where it goes. The store limits are checked ahead for
// every line, with room to spare: a line that could come near them (or that holds anything else) is left to
// form_line, which makes the same line with the scanner's exact rules and reports.
//
// The contract: the bytes form_compose writes for a letter equal form_line's lines (themselves parse()'s under
// LETTER_LINE_TABLENO, see form.cpp) written through a text stream, DOS text or Unix text as the plan says, and
// the same reports. It declines a line (COMPOSE_SCAN, and form_line makes it) that holds a column, a date, a
// comment, a reference whose value holds a reference, a value of several lines under text that is not ASCII while
// display_columns is set, or that could come near the store's or the table stack's limits. Held equal by tests/compose_test.cpp (the composed and the scanned letters side by side,
// ValueBreaksAtEveryPlace and LinesNearTheStoreLimits at the edges) and by the fuzz target
// tests/fuzz/letter_fuzz.cpp (each template both ways, with and without a copy file).
#include "scanner/compose.h"

#include "platform/words.h"
#include "scanner/c.h"
#include "scanner/parse.h"
#include "scanner/tags.h"
#include "scanner/xfer.h"

#include <array>
#include <cstring>
#include <new>

namespace {

inline bool plain_byte(char c) { return VALUE_BYTE[static_cast<unsigned char>(c)] == VALUE_PLAIN; }

// The end of the plain bytes from v on, in the text whose block starts at value: sixteen bytes a step while they
// lie in the block's first TEXT_BLOCK_MIN bytes, which can be read whatever the text's length.
inline const char* plain_run(const char* value, const char* v) {
#ifdef BRIMOX_BYTE_VECTORS
    while (v + 16 <= value + TEXT_BLOCK_MIN) {
        const unsigned at = first_unplain_of16(reinterpret_cast<const unsigned char*>(v));
        if (at < 16) return v + at;
        v += 16;
    }
#endif
    while (plain_byte(v[0]) && plain_byte(v[1]) && plain_byte(v[2]) && plain_byte(v[3])) v += 4;
    while (plain_byte(*v)) ++v;
    return v;
}

// A piece whose bytes are written the same way in every letter.
bool fixed_piece(const form_piece& p) {
    return (p.kind == TEXT_PIECE || p.kind == LINE_END_PIECE) && !p.line_feeds;
}

// A line end that form_line hands out where it stands when a line starts at it.
bool whole_plain_line(const form_piece& p) {
    return p.kind == LINE_END_PIECE && !p.line_feeds && p.length < static_cast<uint32_t>(store.len);
}

// Pieces up to this length are copied without a call, in one of three sizes; a piece's copy may write this many
// bytes.
constexpr size_t PIECE_COPY = 64;
static_assert(COMPOSE_LINE_ROOM >= 2 * size_t{MAXBUFFER} + 2 * PIECE_COPY,
              "a composed line and a piece copied past its end must fit the room");

// A piece's bytes: the plan holds PIECE_COPY bytes past every piece and the line's room as many past its end.
inline char* copy_piece(char* w, const char* from, size_t n) {
    if (n <= 16) std::memcpy(w, from, 16);
    else if (n <= 32) std::memcpy(w, from, 32);
    else if (n <= PIECE_COPY) std::memcpy(w, from, PIECE_COPY);
    else std::memcpy(w, from, n);
    return w + n;
}

// The indent of a value's further line: the bytes before the reference, each one that shows on a page a blank.
// Up to sixteen are made side by side (the line's room holds sixteen more bytes on either side).
inline char* indent_under(char* w, const char* line, size_t indent) {
#ifdef BRIMOX_BYTE_VECTORS
    if (indent <= 16) {
        bytes16 bytes;
        std::memcpy(&bytes, line, sizeof bytes);
        const marks16 shows = (bytes >= every16<32>) & (bytes <= every16<126>);
        const bytes16 made = reinterpret_cast<const bytes16&>(shows) & every16<' '>;
        const bytes16 kept = ~reinterpret_cast<const bytes16&>(shows) & bytes;
        const bytes16 indented = made | kept;
        std::memcpy(w, &indented, sizeof indented);
        return w + indent;
    }
#endif
    for (size_t b = 0; b < indent; ++b) {
        const auto c = static_cast<unsigned char>(line[b]);
        *w++ = c >= 32 && c <= 126 ? ' ' : static_cast<char>(c);
    }
    return w;
}

// Whether the bytes are all ASCII.
inline bool all_ascii(const char* text, size_t n) {
    for (size_t b = 0; b < n; ++b)
        if (static_cast<unsigned char>(text[b]) >= 0x80) return false;
    return true;
}

// A value's bytes, read only where they are.
inline char* copy_value(char* w, const char* from, size_t n) {
    if (n < 32) copy_short(w, from, n);
    else std::memcpy(w, from, n);
    return w + n;
}

// The line that starts at line is left to form_line.
inline compose_stop scan_from(const char* line, const char* out, size_t* written) {
    *written = static_cast<size_t>(line - out);
    return COMPOSE_SCAN;
}

}  // namespace

void plan_build(letter_plan& plan, const letter_form& f, bool crlf) {
    plan = letter_plan{};
    plan.crlf = crlf;
    const size_t n = f.pieces.size();
    plan.pieces.reset(new (std::nothrow) plan_piece[n]());
    // Every piece's bytes with a carriage return before its line feed, and room to read a whole short copy
    // past the last one.
    size_t total = PIECE_COPY;
    for (const form_piece& p : f.pieces)
        if (fixed_piece(p)) total += p.length + 1;
    plan.bytes.reset(new (std::nothrow) char[total]());
    if (!plan.pieces || !plan.bytes) return;
    char* const start = plan.bytes.get();
    char* w = start;
    for (size_t i = 0; i < n; ++i) {
        const form_piece& p = f.pieces[i];
        plan_piece& q = plan.pieces[i];
        q.at = static_cast<uint32_t>(w - start);
        q.step = fixed_piece(p) ? (p.kind == TEXT_PIECE ? PLAN_TEXT : PLAN_LINE_END)
                 : p.kind == TAG_PIECE ? PLAN_TAG
                 : p.kind == END_PIECE ? PLAN_END
                                       : PLAN_SCAN;
        q.stored = p.length;
        if (!fixed_piece(p)) continue;
        const auto* b = reinterpret_cast<const char*>(&f.bytes[p.at]);
        const bool line_feed = p.kind == LINE_END_PIECE && b[p.length - 1] == '\n';
        const uint32_t kept = line_feed ? p.length - 1 : p.length;
        std::memcpy(w, b, kept);
        w += kept;
        if (line_feed) {
            if (crlf) *w++ = '\r';
            *w++ = '\n';
        }
        q.size = static_cast<uint32_t>(w - start) - q.at;
    }
    // Runs of whole plain lines, from the last piece back.
    for (size_t i = n; i-- > 0;) {
        if (!whole_plain_line(f.pieces[i])) continue;
        plan_piece& q = plan.pieces[i];
        const bool next_too = i + 1 < n && plan.pieces[i + 1].run != 0;
        q.run = q.size + (next_too ? plan.pieces[i + 1].run : 0);
        q.after = next_too ? plan.pieces[i + 1].after : static_cast<uint32_t>(i + 1);
    }
    plan.ready = true;
}

compose_stop form_compose(letter_form& f, const letter_plan& plan, uint32_t* at, char* out, size_t room,
                          size_t* written) {
    char* w = out;
    char* const end = out + room;
    if (store.len > MAXBUFFER) {
        *written = 0;
        return COMPOSE_SCAN;
    }
    const size_t line_room = COMPOSE_LINE_ROOM;
    // Taken once: the letter's bytes are written through a char pointer, which could alias them all.
    const char* const bytes = plan.bytes.get();
    const plan_piece* const steps = plan.pieces.get();
    form_piece* const pieces = f.pieces.data();
    const unsigned char* const form_bytes = f.bytes.data();
    // The store bytes a line may fill in the quick path: two fewer than the store holds, so that every store and
    // release of form_line on the same line has room.
    const size_t store_limit = store.len;
    const auto within_store = [store_limit](size_t stored) { return stored + 2 <= store_limit; };
    uint32_t i = *at;
    compose_stop stop;
    for (;;) {
        // A new line starts at piece i.
        *at = i;
        if (static_cast<size_t>(end - w) < line_room) {
            stop = COMPOSE_FULL;
            break;
        }
        const plan_piece& q = steps[i];
        if (q.run != 0) {
            // Whole plain lines: as many as fit, in one copy.
            uint32_t last = q.after;
            size_t size = q.run;
            if (size > static_cast<size_t>(end - w)) {
                last = i + 1;
                size = q.size;
            }
            w = copy_piece(w, bytes + q.at, size);
            i = last;
            continue;
        }
        char* const line = w;
        size_t stored = 0;  // the bytes the store would hold for this line
        for (uint32_t next;; i = next) {
            const plan_piece& step = steps[i];
            next = i + 1;  // the piece the line goes on with
            if (step.step <= PLAN_LINE_END) {
                stored += step.stored;
                if (!within_store(stored)) return scan_from(line, out, written);
                w = copy_piece(w, bytes + step.at, step.size);
                if (step.step == PLAN_TEXT) continue;
                ++i;
                break;
            }
            if (step.step == PLAN_END) {
                *at = i;
                *written = static_cast<size_t>(w - out);
                return COMPOSE_DONE;
            }
            form_piece& p = pieces[i];
            if (step.step != PLAN_TAG || !within_store(stored + p.length + 1)) return scan_from(line, out, written);
            const tag_record* const held =
                tag_with_hint(reinterpret_cast<const char*>(form_bytes + p.name_at), p.name_length, &p.hint);
            const char* value = held ? held->tagfill.get() : nullptr;
            if (!value && !p.optional) {
                // An unknown name stands as it was written.
                std::memcpy(w, form_bytes + p.at, p.length);
                w += p.length;
                *w++ = '>';
                stored += p.length + 1;
                continue;
            }
            if (!value) {
                // An optional reference to nothing erases the line; the scan goes on after its line end.
                w = line;
                stored = 0;
                next = p.resume;
                continue;
            }
            // A value known to be plain and short: its end is checked where its block holds it.
            if (const uint32_t known = held->fill_plain;
                known != 0 && known <= TEXT_BLOCK_MIN && value[known - 1] == '\0') {
                stored += known - 1;
                if (!within_store(stored)) return scan_from(line, out, written);
                w = copy_value(w, value, known - 1);
                continue;
            }
            // The value's bytes up to its first line break, as they stand.
            const char* v = plain_run(value, value);
            const auto first = static_cast<size_t>(v - value);
            if (*v == '\0') {
                stored += first;
                if (!within_store(stored)) return scan_from(line, out, written);
                w = copy_value(w, value, first);
                continue;
            }
            // A value of several lines: each further line is indented under the reference, and the line ends
            // after the value, trimmed.
            // Checked while it is written: a line given up on the way is made again by form_line from its
            // start, and the checks keep what it writes within the room.
            const size_t indent = stored;
            // Display columns under text that is not ASCII: form_line counts them.
            if (display_columns && !all_ascii(line, indent)) return scan_from(line, out, written);
            size_t total = stored + first;
            if (!within_store(total)) return scan_from(line, out, written);
            w = copy_value(w, value, first);
            for (uint8_t k; (k = VALUE_BYTE[static_cast<unsigned char>(*v)]) != VALUE_END;) {
                if (k == VALUE_REFERENCE) return scan_from(line, out, written);
                total += 1 + indent;
                if (!within_store(total)) return scan_from(line, out, written);
                if (k == VALUE_LINE_FEED && plan.crlf) *w++ = '\r';
                *w++ = *v;
                w = indent_under(w, line, indent);
                const char* const from = v + 1;
                v = plain_run(value, from);
                const auto n = static_cast<size_t>(v - from);
                total += n;
                if (!within_store(total)) return scan_from(line, out, written);
                w = copy_value(w, from, n);
            }
            w = line + trimmed_length(reinterpret_cast<const unsigned char*>(line), static_cast<size_t>(w - line));
            ++i;
            break;
        }
    }
    *written = static_cast<size_t>(w - out);
    return stop;
}
