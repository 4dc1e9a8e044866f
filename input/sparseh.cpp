// Classifying the next item of an address list or search file into a SUP code.
#include "driver/mame.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/textout.h"
#include "scanner/next.h"

namespace {

// Tries one alternative from the saved start; true when every pattern of it matched.
bool keyword_line(getter* g, const char* keyword, owned_text& scratch) {
    return next(g, keyword, scratch) && next(g, ";", scratch);
}

// True when the next character is known without reading and starts a word of letters, digits, '$' or '_'.
bool starts_plain_word(const getter* g) {
    int c = g->_save != 0 ? g->push : g->count != 0 ? *g->curp : -1;
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$' || c == '_';
}

uint8_t classify(sparse_rec& r) {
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

void sparse_item(sparse_rec& r) {
    if (r.again) {
        r.again = 0;
    } else {
        r.code = classify(r);
    }
    if (diag_stream) ts_printf(diag_stream, "--------------< %d: %s >----------------\n\n", r.code, sup_name(r.code));
}
