// libFuzzer target for the scanner: parse from every starting table and next with every pattern, on STRING and
// FILER getters, checking that every scan leaves the store and the table stack as it found them.
//
// Input: byte 0 selects the grammar (a parse table, a special pattern of next, or a literal pattern); byte 1 is
// the wanted character of a search scan and the digit budget of a number table; the rest is the text.
#include "input/getter.h"
#include "fuzz_support.h"
#include "platform/fatal.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/next.h"
#include "scanner/parse.h"
#include "scanner/tags.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using fuzz::program_ended;

// Every pattern that next gives a meaning of its own, then literals of each kind.
const char* const PATTERNS[] = {
    "<token_line>", "<token_file>", "<token_line>?", "<filename_line>", "<filename_file>", "<filename_line>?",
    "<tagfill_line>", "<tagfill_line>?", "<=b>", ";", "EOF", "<designator>", "<flags>",
    "", "=", "!=", ">/", ">", ".define.", "!.pick.", ",",
};
constexpr int NUM_PATTERNS = sizeof PATTERNS / sizeof PATTERNS[0];

const fuzz::memory_file input_file("scanner_fuzz");

using fuzz::set_tag;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "scanner_fuzz: %s (store.k=%d, depth=%d)\n", what, store.k, table_stack.k);
    std::abort();
}

// One scan from the grammar the selector names; returns false when the scan ended the program.
bool scan_once(getter* g, int selector, int extra) {
    owned_text text;
    try {
        if (selector < NUM_PARSE_TABLES) {
            auto t = static_cast<tableno>(selector);
            uint16_t budget = 0;
            if (t == BINARY_TABLENO || t == OCTAL_TABLENO || t == DECIMAL_TABLENO || t == HEX_TABLENO)
                budget = static_cast<uint16_t>(1 + extra % 8);
            if (t == CHARACTER_SEARCH_TABLENO) {
                char wanted[2] = {static_cast<char>(extra ? extra : '/'), '\0'};
                text = text_copy(wanted);
            }
            parse(g, t, budget, text);
            if (!text) broken("parse handed out no text");
        } else {
            next(g, PATTERNS[(selector - NUM_PARSE_TABLES) % NUM_PATTERNS], text);
        }
    } catch (const program_ended&) {
        store.k = 0;
        table_stack.k = 0;
        return false;
    }
    if (store.k != 0 || table_stack.k != 0) broken("a scan left the store or the table stack changed");
    return true;
}

// Scans the whole source (bounded: a scan that reads nothing may be repeated without end by design).
void scan_source(getter* g, int selector, int extra, size_t length) {
    for (size_t i = 0; i < length + 4; ++i) {
        if (!scan_once(g, selector, extra)) return;
        if (g->eof && g->_save == 0) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_program(false);

    set_tag("name", "Smith");
    set_tag("addr", "1 Main St\nTown\fPage");
    set_tag("self", "x<self>");
    set_tag("both", "<name>, <addr> and <nobody?> or <missing>");
    set_tag("e", "");

    diag_stream = ts_open_file("/dev/null");

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int selector = data[0] % (NUM_PARSE_TABLES + NUM_PATTERNS);
    const int extra = data[1];
    const char* text = reinterpret_cast<const char*>(data + 2);
    const size_t length = size - 2;

    {
        getter_ptr g(getter_open_string(std::string_view(text, length)));
        scan_source(g.get(), selector, extra, length);
    }

    input_file.write(text, length);
    {
        getter_ptr g(getter_open_file(input_file.path.c_str()));
        scan_source(g.get(), selector, extra, length);
    }
    return 0;
}
