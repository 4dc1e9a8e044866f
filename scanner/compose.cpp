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

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

inline bool plain_byte(char c) { return VALUE_BYTE[static_cast<unsigned char>(c)] == VALUE_PLAIN; }

// The end of the plain bytes from v on, in the text whose block starts at value: sixteen bytes a step while they
// lie in the block's first TEXT_BLOCK_MIN bytes, which can be read whatever the text's length, and the rest of
// those in one look at their last sixteen.
inline const char* plain_run(const char* value, const char* v) {
#ifdef BRIMOX_BYTE_VECTORS
    while (v + 16 <= value + TEXT_BLOCK_MIN) {
        const unsigned at = first_unplain_of16(reinterpret_cast<const unsigned char*>(v));
        if (at < 16) return v + at;
        v += 16;
    }
    if (v < value + TEXT_BLOCK_MIN) {
        const char* const last = value + TEXT_BLOCK_MIN - 16;
        const auto from = static_cast<size_t>(v - last);
        const unsigned at = first_unplain_of16_from(reinterpret_cast<const unsigned char*>(last), from);
        if (at < 16) return last + at;
        v = value + TEXT_BLOCK_MIN;
    }
#endif
    while (plain_byte(v[0]) && plain_byte(v[1]) && plain_byte(v[2]) && plain_byte(v[3])) v += 4;
    while (plain_byte(*v)) ++v;
    return v;
}

// The plain bytes at the start of a value whose block starts at value, looked for in the block's first
// TEXT_BLOCK_MIN bytes (which can be read whatever its length): their count, TEXT_BLOCK_MIN when all of those are
// plain. A value that says in fill_plain that it is plain and short is taken at its word.
inline size_t plain_start(const tag_record& held, const char* value) {
    if (const size_t known = held.fill_plain - size_t{1}; known < TEXT_BLOCK_MIN && value[known] == '\0')
        return known;
#ifdef BRIMOX_BYTE_VECTORS
    static_assert(TEXT_BLOCK_MIN == 32, "a value's block start is looked over as two runs of sixteen bytes");
    const auto* const bytes = reinterpret_cast<const unsigned char*>(value);
    const unsigned at = first_unplain_of16(bytes);
    return at < 16 ? at : 16 + first_unplain_of16(bytes + 16);
#else
    size_t n = 0;
    while (n < TEXT_BLOCK_MIN && plain_byte(value[n])) ++n;
    return n;
#endif
}
// Whether a value whose plain_start is n is plain and shorter than TEXT_BLOCK_MIN: it is then its block's first
// TEXT_BLOCK_MIN bytes, up to n.
inline bool short_plain(const char* value, size_t n) { return n < TEXT_BLOCK_MIN && value[n] == '\0'; }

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
static_assert(TEXT_BLOCK_MIN <= PIECE_COPY,
              "a short value copied whole must fit the room a piece copy may write past its end");

// A piece's bytes: the plan holds PIECE_COPY bytes past every piece and the line's room as many past its end.
inline char* copy_piece(char* w, const char* from, size_t n) {
    if (n <= 16) std::memcpy(w, from, 16);
    else if (n <= 32) std::memcpy(w, from, 32);
    else if (n <= PIECE_COPY) std::memcpy(w, from, PIECE_COPY);
    else std::memcpy(w, from, n);
    return w + n;
}

// A step's bytes, which may be a few hundred, copied 32 at a time (a step's room and the plan's bytes hold
// PIECE_COPY more): a copy of unknown length could become a string instruction, slow to start for so few bytes.
inline char* copy_step(char* w, const char* from, size_t n) {
    if (n <= PIECE_COPY) return copy_piece(w, from, n);
    for (size_t k = 0; k < n; k += 32) std::memcpy(w + k, from + k, 32);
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

// The first n bytes of a value, whose block starts at value: when they lie in the block's first TEXT_BLOCK_MIN
// bytes, which can be read whatever the value's length, those are copied whole (the line's room holds them).
inline char* copy_value_start(char* w, const char* value, size_t n) {
    if (n > TEXT_BLOCK_MIN) return copy_value(w, value, n);
    std::memcpy(w, value, TEXT_BLOCK_MIN);
    return w + n;
}

// A value of several lines, its first line ending at v, written at w in the line that starts at line and holds
// `stored` bytes of the store before it: each further line is indented under the reference, and the line ends
// after the value, trimmed. Where the line then ends; null when the line is to be left to form_line.
// Checked while it is written: a line given up on the way is made again by form_line from its start, and the
// checks keep what it writes within the room.
inline char* several_lines(char* w, char* line, size_t stored, const char* value, const char* v, bool crlf,
                           size_t store_limit) {
    const auto within_store = [store_limit](size_t n) { return n + 2 <= store_limit; };
    const size_t indent = stored;
    // Display columns under text that is not ASCII: form_line counts them.
    if (display_columns && !all_ascii(line, indent)) return nullptr;
    const auto first = static_cast<size_t>(v - value);
    size_t total = stored + first;
    if (!within_store(total)) return nullptr;
    w = copy_value_start(w, value, first);
    for (uint8_t k; (k = VALUE_BYTE[static_cast<unsigned char>(*v)]) != VALUE_END;) {
        if (k == VALUE_REFERENCE) return nullptr;
        // The break, the indent and the next line's plain bytes, checked as one.
        const char* const from = v + 1;
        const char* const next = plain_run(value, from);
        const auto n = static_cast<size_t>(next - from);
        total += 1 + indent + n;
        if (!within_store(total)) return nullptr;
        if (k == VALUE_LINE_FEED && crlf) *w++ = '\r';
        *w++ = *v;
        w = indent_under(w, line, indent);
        w = copy_value(w, from, n);
        v = next;
    }
    return line + trimmed_length(reinterpret_cast<const unsigned char*>(line), static_cast<size_t>(w - line));
}

enum reference_result : uint8_t {
    REFERENCE_WRITTEN,    // the line goes on
    REFERENCE_ERASES,     // the line is erased (written again from its start) and goes on at the piece's resume
    REFERENCE_ENDS_LINE,  // a value of several lines ended the line
    REFERENCE_DECLINED,   // the line is left to form_line
};

// What writing a reference did, where the line goes on (its start after an erase) and the store bytes it holds
// then; the two are left as they were when the line is declined.
struct reference_made {
    reference_result result;
    char* at;
    size_t stored;
};

// Made in line where it is called, the step loop's common way to a value of several lines included.
[[gnu::always_inline]] inline reference_made write_value(char* w, char* line, size_t stored, const char* value,
                                                         const char* v, bool crlf, size_t store_limit);

// A reference whose name was found in held (null: not found) written at w in the line that starts at line, with
// stored the store bytes of the line so far.
inline reference_made write_reference(const form_piece& p, const tag_record* held, const unsigned char* form_bytes,
                                      char* w, char* line, size_t stored, bool crlf, size_t store_limit) {
    const auto within_store = [store_limit](size_t n) { return n + 2 <= store_limit; };
    if (!within_store(stored + p.length + 1)) return {REFERENCE_DECLINED, w, stored};
    const char* value = held ? held->tagfill.get() : nullptr;
    if (!value && !p.optional) {
        // An unknown name stands as it was written.
        std::memcpy(w, form_bytes + p.at, p.length);
        w += p.length;
        *w++ = '>';
        return {REFERENCE_WRITTEN, w, stored + p.length + 1};
    }
    // An optional reference to nothing erases the line.
    if (!value) return {REFERENCE_ERASES, line, 0};
    const size_t n = plain_start(*held, value);
    if (short_plain(value, n)) {
        if (!within_store(stored + n)) return {REFERENCE_DECLINED, w, stored};
        std::memcpy(w, value, TEXT_BLOCK_MIN);
        return {REFERENCE_WRITTEN, w + n, stored + n};
    }
    return write_value(w, line, stored, value, value + n, crlf, store_limit);
}

// A value that is not short and plain written at w in the line that starts at line, with stored the store bytes of
// the line so far; v is where its plain_start ends.
[[gnu::always_inline]] inline reference_made write_value(char* w, char* line, size_t stored, const char* value,
                                                         const char* v, bool crlf, size_t store_limit) {
    const auto within_store = [store_limit](size_t n) { return n + 2 <= store_limit; };
    // The value's bytes up to its first line break, as they stand.
    if (v == value + TEXT_BLOCK_MIN) v = plain_run(value, v);
    const auto first = static_cast<size_t>(v - value);
    if (*v == '\0') {
        if (!within_store(stored + first)) return {REFERENCE_DECLINED, w, stored};
        return {REFERENCE_WRITTEN, copy_value_start(w, value, first), stored + first};
    }
    char* const end = several_lines(w, line, stored, value, v, crlf, store_limit);
    if (!end) return {REFERENCE_DECLINED, w, stored};
    return {REFERENCE_ENDS_LINE, end, 0};
}

// The slot of a reference's name, or null.
inline const tag_record* reference_slot(const form_piece& p, const unsigned char* form_bytes, tag_hint* hint) {
    return tag_with_hint(reinterpret_cast<const char*>(form_bytes + p.name_at), p.name_length, hint);
}

// The line that starts at line is left to form_line.
inline compose_stop scan_from(const char* line, const char* out, size_t* written) {
    *written = static_cast<size_t>(line - out);
    return COMPOSE_SCAN;
}

// The store bytes that a line must hold fewer of for n more to leave form_line its room (see within_store): 0
// when none are few enough.
uint32_t stored_below(size_t store_limit, size_t n) {
    return n + 2 <= store_limit ? static_cast<uint32_t>(store_limit - 1 - n) : 0;
}

// The steps of whole letters: a run of fixed pieces and the piece after it become one step; a run ends before a
// piece that is not fixed or at which an erase goes on (where a step must begin). The lines that lie whole inside
// a step's text are checked against the store here, once: a whole plain line never goes into the store, any other
// must leave form_line the room the composer leaves it. A form with a line that does not is given no steps.
void build_ops(letter_plan& plan, const letter_form& f) {
    const size_t n = f.pieces.size();
    const size_t store_limit = store.len;
    std::unique_ptr<bool[]> resumed(new (std::nothrow) bool[n]());
    plan.ops.reset(new (std::nothrow) plan_op[n]());
    plan.op_at_piece.reset(new (std::nothrow) uint32_t[n]);
    if (!resumed || !plan.ops || !plan.op_at_piece) {
        plan.ops.reset();
        return;
    }
    for (const form_piece& p : f.pieces)
        if (p.resume < n) resumed[p.resume] = true;
    const auto fits = [store_limit](size_t stored) { return stored + 2 <= store_limit; };
    uint32_t k = 0;
    for (uint32_t i = 0; i < n;) {
        plan.op_at_piece[i] = k;
        plan_op& op = plan.ops[k++];
        op.at = plan.pieces[i].at;
        size_t line = 0;            // the store bytes of the line begun in the text, so far
        bool line_start = false;    // the next piece begins a line in the text
        const uint32_t first = i;
        uint32_t j = first;
        for (; j < n && plan.pieces[j].step <= PLAN_LINE_END && (j == first || !resumed[j]); ++j) {
            const plan_piece& q = plan.pieces[j];
            const bool ends = q.step == PLAN_LINE_END;
            if (j != first) plan.op_at_piece[j] = NO_OP;
            op.size += q.size;
            if (!op.line_end) {
                op.head += q.stored;
                op.line_end = ends;
            } else if (!(line_start && ends && whole_plain_line(f.pieces[j]))) {
                // A line begun in the text that is not a whole plain line is made as the line loop makes it.
                line += q.stored;
                if (ends && !fits(line)) {
                    plan.ops.reset();
                    return;
                }
            }
            line_start = ends;
            if (ends) {
                op.tail_at = op.size;
                op.tail_piece = j + 1;
                line = 0;
            }
        }
        op.tail = static_cast<uint32_t>(line);
        op.stored_below_head = stored_below(store_limit, op.head);
        if (op.line_end && !fits(line)) {
            plan.ops.reset();
            return;
        }
        // The form's last piece is its end, which is not fixed: a run ends before it at the latest.
        op.piece = j;
        if (j != first && resumed[j]) {
            op.kind = OP_TEXT;
            i = j;
            continue;
        }
        if (j != first) plan.op_at_piece[j] = NO_OP;
        const plan_step step = plan.pieces[j].step;
        op.kind = step == PLAN_TAG ? OP_TAG : step == PLAN_END ? OP_END : OP_SCAN;
        op.stored_below_reference =
            stored_below(store_limit, std::max(size_t{f.pieces[j].length} + 1, TEXT_BLOCK_MIN - 1));
        i = j + 1;
    }
    // Where the line goes on after an optional reference to nothing: the resume piece begins a step.
    for (uint32_t o = 0; o < k; ++o) {
        plan_op& op = plan.ops[o];
        const form_piece& p = f.pieces[op.piece];
        op.erase_op = op.kind == OP_TAG && p.optional && p.resume < n ? plan.op_at_piece[p.resume] : NO_OP;
    }
    // The most bytes a letter writes from each step on: its text, the room of a line for each reference (which
    // writes within one line) and that of one more line.
    size_t most = COMPOSE_LINE_ROOM;
    for (uint32_t o = k; o-- > 0;) {
        plan_op& op = plan.ops[o];
        most += op.size + PIECE_COPY + (op.kind == OP_TAG ? COMPOSE_LINE_ROOM : 0);
        op.room = most;
    }
    plan.ops_store_len = store_limit;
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
    build_ops(plan, f);
}

namespace {

// The steps from the one that begins piece *i on, written at *at. True at the letter's end, with *i its end piece
// and *at where the letter ends; false with the two at the start of the line that the line loop is to make again
// (a step that needs more room than is left, with CHECK_ROOM, or what the line loop alone makes). Without
// CHECK_ROOM the room holds the most the letter can write from the first step on.
//
// The store bytes of a line are checked where the line would be left behind (at a line end in a step's text, and
// at the letter's end) and before a reference's bytes are written: the text before a reference on its line is
// checked with the reference.
template <bool CHECK_ROOM>
bool compose_steps(letter_form& f, letter_plan& plan, uint32_t* i, char** at, const char* end, size_t store_limit) {
    const auto within_store = [store_limit](size_t stored) { return stored + 2 <= store_limit; };
    plan_op* const ops = plan.ops.get();
    const uint32_t* const op_at = plan.op_at_piece.get();
    const char* const bytes = plan.bytes.get();
    form_piece* const pieces = f.pieces.data();
    const unsigned char* const form_bytes = f.bytes.data();
    char* w = *at;
    char* line = w;
    uint32_t line_piece = *i;
    size_t stored = 0;
    for (uint32_t o = op_at[*i];; ++o) {
        plan_op& op = ops[o];
        if (CHECK_ROOM && static_cast<size_t>(end - w) < op.size + COMPOSE_LINE_ROOM) break;
        if (op.line_end) {
            if (stored >= op.stored_below_head) break;
            char* const from = w;
            w = copy_step(w, bytes + op.at, op.size);
            line = from + op.tail_at;
            line_piece = op.tail_piece;
            stored = op.tail;
        } else {
            w = copy_step(w, bytes + op.at, op.size);
            stored += op.head;
        }
        if (op.kind == OP_TAG) {
            // The slot found before while the table's names stand still, else the slot looked up.
            const tag_record* held;
            const char* value;
            if (op.hint.seen == tag_names_changed) {
                held = &tags.a[op.hint.slot];
                value = held->tagfill.get();
            } else {
                held = reference_slot(pieces[op.piece], form_bytes, &op.hint);
                value = held ? held->tagfill.get() : nullptr;
            }
            // On a line with room for the reference's name and any short value (one check for both): a value plain
            // and short is its bytes and no more, and an optional reference to nothing erases the line.
            reference_made made;
            if (stored >= op.stored_below_reference) {
                made = write_reference(pieces[op.piece], held, form_bytes, w, line, stored, plan.crlf, store_limit);
            } else if (value) {
                const size_t n = plain_start(*held, value);
                if (short_plain(value, n)) {
                    std::memcpy(w, value, TEXT_BLOCK_MIN);
                    w += n;
                    stored += n;
                    continue;
                }
                made = write_value(w, line, stored, value, value + n, plan.crlf, store_limit);
            } else if (op.erase_op != NO_OP) {
                w = line;
                stored = 0;
                o = op.erase_op - 1;
                continue;
            } else {
                made = write_reference(pieces[op.piece], held, form_bytes, w, line, stored, plan.crlf, store_limit);
            }
            if (made.result == REFERENCE_DECLINED) break;
            w = made.at;
            stored = made.stored;
            if (made.result == REFERENCE_WRITTEN) continue;
            if (made.result == REFERENCE_ERASES) {
                // The line goes on at the resume piece, which begins a step.
                o = op_at[pieces[op.piece].resume] - 1;
                continue;
            }
            // The line ended after the value.
            line = w;
            line_piece = op.piece + 1;
            stored = 0;
            continue;
        }
        if (op.kind == OP_TEXT) continue;
        if (op.kind == OP_SCAN || !within_store(stored)) break;
        *i = op.piece;
        *at = w;
        return true;
    }
    *i = line_piece;
    *at = line;
    return false;
}

}  // namespace

compose_stop form_compose(letter_form& f, letter_plan& plan, uint32_t* at, char* out, size_t room,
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
    // The letter step by step while the steps are made for this store; whatever the steps do not take is made
    // again by the line loop below from the start of its line.
    if (plan.ops && plan.ops_store_len == store_limit && plan.op_at_piece[i] != NO_OP) {
        const bool done = static_cast<size_t>(end - w) >= plan.ops[plan.op_at_piece[i]].room
                              ? compose_steps<false>(f, plan, &i, &w, end, store_limit)
                              : compose_steps<true>(f, plan, &i, &w, end, store_limit);
        if (done) {
            *at = i;
            *written = static_cast<size_t>(w - out);
            return COMPOSE_DONE;
        }
    }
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
            if (step.step != PLAN_TAG) return scan_from(line, out, written);
            form_piece& p = pieces[i];
            const reference_made made =
                write_reference(p, reference_slot(p, form_bytes, &p.hint), form_bytes, w, line, stored, plan.crlf,
                                store_limit);
            w = made.at;
            stored = made.stored;
            switch (made.result) {
            case REFERENCE_WRITTEN: continue;
            case REFERENCE_ERASES:
                // The scan goes on after the line end.
                next = pieces[i].resume;
                continue;
            case REFERENCE_ENDS_LINE: break;
            case REFERENCE_DECLINED: return scan_from(line, out, written);
            }
            ++i;
            break;
        }
    }
    *written = static_cast<size_t>(w - out);
    return stop;
}
