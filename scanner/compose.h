// Whole letters made from a template's pieces straight into an output buffer, DOS line ends in place.
#pragma once

#include "scanner/form.h"
#include "scanner/typedef.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// What the composer does with a piece.
enum plan_step : uint8_t {
    PLAN_TEXT,      // writes its bytes, and the line goes on
    PLAN_LINE_END,  // writes its bytes, which end the line
    PLAN_TAG,       // a reference
    PLAN_END,       // the end of the letter
    PLAN_SCAN,      // anything else: the line is left to form_line
};

// One step of a letter made whole: the pieces of a form taken together where nothing between them depends on the
// values, so that a letter is a few copies and its references. A step is a run of fixed text (perhaps none) and
// what follows it: a reference, the letter's end, a piece that needs the line-by-line path, or the piece at which
// an erase goes on (which begins a step of its own).
enum plan_op_kind : uint8_t {
    OP_TAG,   // its text, then a reference
    OP_TEXT,  // its text, then the next step
    OP_END,   // its text, then the end of the letter
    OP_SCAN,  // its text, then a piece that needs the line-by-line path
};
struct plan_op {
    plan_op_kind kind;
    bool line_end;        // a line ends among its text's bytes
    uint32_t piece;       // the piece after its text (OP_TAG: the reference)
    uint32_t at;          // where its text's bytes begin in the plan's bytes
    uint32_t size;        // how many bytes its text writes
    uint32_t head;        // the store bytes of the line its text goes on with, up to and with its line end (all of
                          // them when no line ends)
    uint32_t tail;        // with line_end: the store bytes of the line after the text's last line end
    uint32_t tail_at;     // ... where that line begins, in bytes from the op's first
    uint32_t tail_piece;  // ... the piece it begins at
    uint32_t stored_below_head;       // the line may hold fewer store bytes than this before the text's head
    uint32_t stored_below_reference;  // OP_TAG: ... and before the reference, for its name or any value copied
                                      // whole (else it is written with the exact checks)
    uint32_t erase_op;        // OP_TAG with '?': the step at which the line goes on after an erase, else NO_OP
    tag_hint hint;            // OP_TAG: where the reference's name was found last
    size_t room;          // the most bytes a letter writes from this step on, and a line's room
};
inline constexpr uint32_t NO_OP = ~0u;

// What one piece of a form writes the same way in every letter.
struct plan_piece {
    plan_step step;
    uint32_t stored;  // PLAN_TEXT, PLAN_LINE_END: the bytes the store holds for it
    uint32_t at;      // where its bytes begin in the plan's bytes
    uint32_t size;    // how many bytes it writes (text runs and line ends)
    uint32_t run;     // a line end that is a whole plain line: the bytes of it and of the whole plain lines right
                      // after it, else 0
    uint32_t after;   // the piece after that run
};

// What the pieces of a form give when they are written the same way in every letter: each text run and line end
// with its "\r\n" in place, and runs of whole plain lines laid end to end so that they go out with one copy.
struct letter_plan {
    bool ready = false;
    bool crlf = true;                       // line feeds go out as "\r\n" (DOS text), else as they are
    std::unique_ptr<char[]> bytes;          // the pieces' bytes as written out
    std::unique_ptr<plan_piece[]> pieces;   // one per piece of the form
    // The steps of a whole letter (none when a line of fixed text could fill the store), the step that each
    // piece begins (NO_OP for a piece inside a step), and the store size they were made for.
    std::unique_ptr<plan_op[]> ops;
    std::unique_ptr<uint32_t[]> op_at_piece;
    size_t ops_store_len = 0;
};

// Makes the plan of a form that is ready, for DOS text (crlf) or Unix text.
void plan_build(letter_plan& plan, const letter_form& f, bool crlf = true);

enum compose_stop : uint8_t {
    COMPOSE_DONE,  // the letter is written to its end (a last line without a line end included)
    COMPOSE_FULL,  // the room left may not hold the next line: hand the buffer on and call again
    COMPOSE_SCAN,  // the next line needs the general line maker (form_line)
};

// The room form_compose wants for a line: the most bytes one line can take when it is written out, and some.
inline constexpr size_t COMPOSE_LINE_ROOM = 2 * size_t{MAXBUFFER} + 128;

// Writes the letter's lines from piece *at on into out (room bytes), as form_line would make them and a DOS
// text stream would write them, for as long as a line needs nothing but text, line ends and references whose
// values hold no reference of their own, and stays well inside the store. *written is the number of bytes
// written; *at is the piece the next line starts at. Needs an empty store and table stack. It reports nothing: a line
// that could need a report is declined.
compose_stop form_compose(letter_form& f, letter_plan& plan, uint32_t* at, char* out, size_t room,
                          size_t* written);
