// The token matcher: special patterns, literals, and the trace line in the diagnostic file.
#include "scanner/next.h"

#include "platform/chartype.h"
#include "platform/textout.h"
#include "scanner/parse.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Checks one grammar expectation against the input. The pattern is looked up among the special
// texts: a hit goes to match, which scans with that entry's parse table, and any other text but an
// empty one goes to match_literal, which reads a word and compares it. Both read through parse, so
// a failed match may already have consumed input. While diag_stream is open, the outcome is traced
// together with the text read.
[[maybe_unused]] constexpr const char* kModule = "next";

enum pattern_kind {
    TOKEN_LINE, TOKEN_FILE, TOKEN_LINE_OPT, FILENAME_LINE, FILENAME_FILE, FILENAME_LINE_OPT,
    TAGFILL_LINE, TAGFILL_LINE_OPT, EQUALS_VALUE, END_OF_LINE, END_OF_FILE, DESIGNATOR, FLAGS, LITERAL,
};

struct special_pattern {
    std::string_view text;
    pattern_kind kind;
    tableno table;
};

// An entry ending in '?' scans with the same table as its plain form; only match tells the two
// apart, by what it makes of an empty result.
constexpr special_pattern SPECIAL[] = {
    {"<token_line>", TOKEN_LINE, TOKEN_LINE_TABLENO},
    {"<token_file>", TOKEN_FILE, TOKEN_FILE_TABLENO},
    {"<token_line>?", TOKEN_LINE_OPT, TOKEN_LINE_TABLENO},
    {"<filename_line>", FILENAME_LINE, FILENAME_LINE_TABLENO},
    {"<filename_file>", FILENAME_FILE, FILENAME_FILE_TABLENO},
    {"<filename_line>?", FILENAME_LINE_OPT, FILENAME_LINE_TABLENO},
    {"<tagfill_line>", TAGFILL_LINE, TAGFILL_LINE_TABLENO},
    {"<tagfill_line>?", TAGFILL_LINE_OPT, TAGFILL_LINE_TABLENO},
    {"<=b>", EQUALS_VALUE, WORD_FILE_TABLENO},
    {";", END_OF_LINE, EOL_TABLENO},
    {"EOF", END_OF_FILE, EOF_TABLENO},
    {"<designator>", DESIGNATOR, WORD_LINE_TABLENO},
    {"<flags>", FLAGS, FLAGS_TABLENO},
};

int match_literal(getter* g, const char* pattern, owned_text& text, const char** shown) {
    tableno table = WORD_FILE_TABLENO;
    const char* literal = pattern;
    if (pattern[0] == '!') {
        table = WORD_HERE_TABLENO;
        ++literal;
    } else if (pattern[0] == '>') {
        table = CHARACTER_SEARCH_TABLENO;
        ++literal;
        // The search table takes the first character of text as the one to look for, so text must
        // be loaded before the scan. The scan then replaces it with the character found.
        text = text_copy(literal);
    }
    *shown = literal;
    int status = parse(g, table, 0, text);
    // The scan takes whatever word stands there, so the comparison decides: the pattern "END"
    // against the input "ENDING" reads all six letters and fails.
    return status == 1 && same_ignoring_case(text.get(), literal) ? 1 : 0;
}

int match(getter* g, const special_pattern& p, owned_text& text) {
    int status = parse(g, p.table, 0, text);
    switch (p.kind) {
    case TOKEN_LINE_OPT:
    case FILENAME_LINE_OPT:
    case TAGFILL_LINE_OPT:
        if (status == 0 && text.get()[0] == '\0') {
            text.reset();
            status = 1;
        }
        return status;
    case EQUALS_VALUE:
        // The word table gives a punctuation mark back as a word of its own, so "=" arrives alone.
        // The value is the rest of the line: one that begins with a second '=' is refused, and an
        // empty one matches with text absent.
        if (status == 0 || std::strcmp(text.get(), "=") != 0) return 0;
        status = parse(g, TAGFILL_LINE_TABLENO, 0, text);
        if (status == 1 && text.get()[0] != '=') return 1;
        if (text.get()[0] == '\0') {
            text.reset();
            return 1;
        }
        return 0;
    case DESIGNATOR:
        if (status == 1 && std::strcmp(text.get(), "/") == 0) return parse(g, WORD_LINE_TABLENO, 0, text);
        return 0;
    default: return status;
    }
}

void trace(const getter* g, const char* pattern, const owned_text& text, int status) {
    static constexpr code_text KINDS[] = {{ARGER, "ARGER"}, {STRING, "STRING"}};
    const char* source = g->kind == FILER ? g->file.filename : choose_text(g->kind, KINDS, "CASEOF??");
    ts_printf(diag_stream, "%s line %lu char %u: \"%s\"= %s %s\n", source, static_cast<unsigned long>(g->lineno),
              static_cast<unsigned>(g->charno), pattern, text ? text.get() : "(null)", status ? "TRUE" : "FALSE");
}

// The special pattern that the text is, or null. The callers' patterns are mostly the same few texts, so the
// entry found last for a pattern's address is tried first (and taken only when its text is the pattern's).
const special_pattern* find_special(const char* pattern) {
    // Every special pattern begins with '<', ';' or 'E': any other pattern is a literal.
    if (pattern[0] != '<' && pattern[0] != ';' && pattern[0] != 'E') return nullptr;
    // Bits 3 to 8 of the address choose the slot: 0x1048 gives slot 9. Patterns that share a slot
    // merely replace each other's hint.
    static const special_pattern* last_found[64];
    const special_pattern*& hint = last_found[(reinterpret_cast<uintptr_t>(pattern) >> 3) & 63];
    if (hint && std::strcmp(hint->text.data(), pattern) == 0) return hint;
    const std::string_view wanted(pattern);
    for (const special_pattern& p : SPECIAL) {
        if (p.text == wanted) {
            hint = &p;
            return &p;
        }
    }
    return nullptr;
}

}  // namespace

text_stream* diag_stream = nullptr;

int next(getter* g, const char* pattern, owned_text& text) {
    const char* shown = pattern;
    // -1 stands for "not decided yet". An empty pattern starts at 1, so no matcher runs and text
    // stays as it was; a special pattern that fails gives 0 and is not tried again as a literal.
    int status = pattern[0] == '\0' ? 1 : -1;
    if (const special_pattern* p = find_special(pattern)) status = match(g, *p, text);
    if (status < 0) status = match_literal(g, pattern, text, &shown);
    if (diag_stream) trace(g, shown, text, status);
    return status;
}
