// Wildcard holes in the argument text: filled from the next command-line word or asked at the console.
#include "input/getter.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/textout.h"
#include "scanner/c.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kModule = "wild";
}

void show_defaults(char* const* envv) {
    if (envv[0] && envv[0][0]) std::fprintf(stderr, "User-defined defaults: %s\n", envv[0]);
    if (envv[0] && envv[1] && envv[1][0]) std::fprintf(stderr, "/create'd arguments: %s\n", envv[1]);
}

int wild_getc(getter* g) {
    const char*& lines = g->arg.wild.lines;
    if (*lines == '\0') return -1;
    return static_cast<unsigned char>(*lines++);
}

void wild_expand(getter* g) {
    arger_part& a = g->arg;
    a.reading_wildcard = 1;
    getter saved;
    getter_save(g, &saved);
    size_t n = 0;
    for (int c = 0; c != '%' && c != -1;) {
        c = getter_getc(g);
        ++n;
    }
    getter_restore(&saved, g);
    owned_text prompt = text_alloc(n);
    for (size_t i = 0; i < n; ++i) prompt.get()[i] = static_cast<char>(getter_getc(g));
    prompt.get()[n - 1] = '\0';
    a.reading_wildcard = 0;

    bounded_list<owned_text>& answers = *a.wild.pkz;
    // Words are taken from the front of argv only while they are still unread: once the source reads the words
    // themselves (doing), entry k counts from this base, and moving it would skip a word and run past the end.
    while (!a.doing && a.argv[0] && std::strcmp(a.argv[0], "?") == 0) {
        text_stream* out = ts_stdout();
        ts_printf(out, "%s= %s\n", "\"wild\"", "wild");
        ts_flush(out);
        if (a.wild.k == answers.k) show_defaults(a.envv);
        ++a.argv;
    }
    const char* candidate = nullptr;
    if (!a.doing && a.argv[0]) {
        candidate = a.argv[0];
        ++a.argv;
    }
    uint16_t t = a.wild.k++;
    if (t == answers.k) {
        if (answers.k >= answers.len) FATAL("Too many wildcards .. Only %d allowed", MAXWILDCARDS);
        if (!candidate) candidate = ask_line(prompt.get());
        answers.a[answers.k++] = text_copy(candidate);
        a.wild.lines = answers.a[t].get();
    } else {
        a.wild.lines = t < answers.k ? answers.a[t].get() : "";
    }
}
