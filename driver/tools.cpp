// Wildcard comparison, ordinal words and the printing of one letter.
#include "driver/tools.h"

#include "driver/merge.h"
#include "input/getter.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/parse.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

constexpr const char* kModule = "tools";

enum char_class { END_CLASS, STAR_CLASS, ONE_CLASS, ORDINARY_CLASS };

template <typename C>
inline char_class classify(C c) {
    if (c == C{0}) return END_CLASS;
    if (c == C{'*'}) return STAR_CLASS;
    if (c == C{'?'}) return ONE_CLASS;
    return ORDINARY_CLASS;
}

// The comparison itself, over bytes or over characters. With two or more stars among the texts the same pair of
// positions can be reached along many paths; `failed` then remembers the pairs already known not to match, which
// keeps the time polynomial without changing any answer.
template <typename C>
struct comparer {
    using unit = std::make_unsigned_t<C>;
    const C* a0;
    const C* b0;
    size_t width = 0;
    std::vector<bool> failed;

    int compare(const C* a, const C* b) {
        while (*a == *b && *a != C{0} && *a != C{'*'}) {
            ++a;
            ++b;
        }
        char_class ca = classify(*a);
        char_class cb = classify(*b);
        if (ca == END_CLASS && cb == END_CLASS) return 0;
        if (ca == END_CLASS && cb == STAR_CLASS) return compare(a, b + 1);
        if (ca == STAR_CLASS && cb == END_CLASS) return compare(a + 1, b);
        if (ca == STAR_CLASS || cb == STAR_CLASS) {
            size_t key = 0;
            if (!failed.empty()) {
                key = static_cast<size_t>(a - a0) * width + static_cast<size_t>(b - b0);
                if (failed[key]) return 1;
            }
            if (compare(a + 1, b) == 0 || compare(a, b + 1) == 0 || compare(a + 1, b + 1) == 0) return 0;
            if (!failed.empty()) failed[key] = true;
            return 1;
        }
        if (ca == ONE_CLASS && cb != END_CLASS) return compare(a + 1, b + 1);
        if (ca == ORDINARY_CLASS && cb == ONE_CLASS) return compare(a + 1, b + 1);
        return static_cast<int>(static_cast<unit>(*a)) - static_cast<int>(static_cast<unit>(*b));
    }
};

template <typename C>
size_t length(const C* s) {
    size_t n = 0;
    while (s[n] != C{0}) ++n;
    return n;
}

template <typename C>
size_t stars(const C* s) {
    size_t n = 0;
    for (; *s != C{0}; ++s) n += *s == C{'*'};
    return n;
}

template <typename C>
int compare_patterns(const C* a, const C* b) {
    // A lone star matches every text.
    if ((a[0] == C{'*'} && a[1] == C{0}) || (b[0] == C{'*'} && b[1] == C{0})) return 0;
    comparer<C> c{a, b, 0, {}};
    if (stars(a) + stars(b) >= 2) {
        c.width = length(b) + 1;
        c.failed.assign((length(a) + 1) * c.width, false);
    }
    return c.compare(a, b);
}

// ---- letter printing ------------------------------------------------------------------------------------

text_stream* printer = nullptr;

const char* spooler_name() { return printer_command ? printer_command[0] : "lpr"; }

text_stream* letter_stream() {
    if (!settings.print) return ts_stdout();
    if (!printer) {
        printer = printer_command ? ts_open_printer_command(printer_command) : ts_open_printer();
        if (!printer) FATAL("Can't start the print spooler %s: %s", spooler_name(), std::strerror(errno));
        if (ts_unix_text(ts_stdout())) ts_set_unix_text(printer, true);
    }
    return printer;
}

// A failed write to the screen or the spooler ends the program with a report; letters are never lost quietly.
void check_letter_stream(text_stream* out) {
    switch (letter_stream_status(out)) {
    case LETTERS_WRITTEN: return;
    case LETTERS_LOST: FATAL("Can't write the letters to standard output");
    case SPOOLER_FAILED: FATAL("The print spooler %s failed", spooler_name());
    }
}

// "Q" at a pause: what was printed is handed on in full and the spooler is waited for, so that its failure is
// still reported; then the program ends with the status.
[[noreturn]] void quit_merge(int status) {
    ts_flush(ts_stdout());
    check_letter_stream(ts_stdout());
    close_printer();
    program_exit(status);
}

// A plain line holds no line feed but perhaps as its last byte.
void write_line(text_stream* s, const char* line, size_t n, bool form_feed, bool plain) {
    if (plain) ts_write_line(s, line, n);
    else ts_write(s, line, n);
    if (form_feed) ts_puts(s, "\f");
}

// The screen, or under /print the spooler, started when the first line is there.
class letters_sink_type final : public letter_sink {
public:
    void line(std::string_view text, bool plain, bool form_feed) override {
        out_ = letter_stream();
        write_line(out_, text.data(), text.size(), form_feed, plain);
        check();
    }
    // The page is out on the screen or the printer before the question about it.
    void page_done() override {
        text_stream* out = letter_stream();
        ts_flush(out);
        check_letter_stream(out);
    }
    // Each letter leaves whole when a copy is kept, when the letters go to the spooler, or when they share a
    // file with messages written on their own, so that a failure is reported before the next letter and letters
    // and banners keep their order (messages put into the letters' buffer keep their place there); letters to a
    // standard output of their own are handed on a buffer at a time (a failure is still reported, at the next
    // hand-over or at the end of the run).
    void end_letter(bool whole) override {
        out_ = letter_stream();
        if (whole || out_ != ts_stdout() || beside_messages()) ts_flush(out_);
        check();
    }
    // A letter composed straight into standard output, already checked there.
    void end_composed_letter() override {
        if (!beside_messages()) return;
        ts_flush(ts_stdout());
        check_letter_stream(ts_stdout());
    }
    void end_run() override { close_printer(); }
    void check() override { check_letter_stream(out_ ? out_ : letter_stream()); }
    text_stream* direct_stream() override { return settings.print ? nullptr : ts_stdout(); }

private:
    // Messages collected in a buffer of their own were found at the first letter not to share the letters' file.
    static bool beside_messages() {
        static const bool beside = !messages_buffered() && ts_stdout_shares_stderr() && !ts_stderr_taken();
        return beside;
    }

    text_stream* out_ = nullptr;
};

// Where in the template a page began: a piece of its form, or the reading state of the template itself.
struct template_place {
    uint32_t piece = 0;
    getter state;
};

void save_place(const letter_template& t, template_place& place) {
    if (t.form.ready) place.piece = t.piece;
    else getter_save(t.g.get(), &place.state);
}

void restore_place(letter_template& t, const template_place& place) {
    if (t.form.ready) t.piece = place.piece;
    else getter_restore(&place.state, t.g.get());
}

// The next line of the letter and its status; the text is valid until the next line is made. *plain tells that
// the line holds no line feed but perhaps as its last byte. A report made while the line is made names the
// template's line.
int next_letter_line(letter_template& t, const char* letterfile, owned_text& scanned, std::string_view* line,
                     bool* plain) {
    if (t.form.ready) {
        input_place place(letterfile, &t.form.line);
        const form_line_result made = form_line(t.form, &t.piece, line);
        resolved_line_made(line->size());
        *plain = made.plain;
        return made.status;
    }
    input_place place(letterfile, &t.g->lineno, &t.g->charno);
    int status = parse(t.g.get(), LETTER_LINE_TABLENO, 0, scanned);
    *line = scanned.get();
    resolved_line_made(line->size());
    *plain = false;
    return status;
}

// A letter to standard output without pauses or a copy, made from the form's pieces straight into the stream's
// buffer; a line the pieces cannot give that way is made by form_line and written as print_letter writes it.
// While the buffer has room for the longest line, lines go there; near its end each line is made aside and
// handed to the stream, which fills the buffer to the last byte before it writes it out. A failed write is
// reported after the line during which it happened, as print_letter does. Made within print_letter, its one
// caller: a call of its own cost a letter some 17 instructions.
[[gnu::always_inline]] inline void compose_letter(letter_template& t, const char* letterfile, text_stream* out) {
    char aside[COMPOSE_LINE_ROOM];
    for (;;) {
        size_t avail, written;
        char* room = ts_room(out, &avail);
        const bool direct = avail >= sizeof aside;
        if (!direct) {
            room = aside;
            avail = sizeof aside;
        }
        // The composer reports nothing (what would be reported is left to form_line, below).
        const compose_stop stop = form_compose(t.form, t.plan, &t.piece, room, avail, &written);
        if (direct) {
            ts_commit(out, written);
        } else {
            ts_write_bytes(out, aside, written);
            check_letter_stream(out);
        }
        if (stop == COMPOSE_FULL) continue;
        bool end = stop == COMPOSE_DONE;
        if (stop == COMPOSE_SCAN) {
            std::string_view line;
            form_line_result made;
            {
                input_place place(letterfile, &t.form.line);
                made = form_line(t.form, &t.piece, &line);
                resolved_line_made(line.size());
            }
            end = made.status == 0;
            write_line(out, line.data(), line.size(), false, made.plain);
        }
        if (end) {
            if (settings.ff) ts_puts(out, "\f");
            break;
        }
        check_letter_stream(out);
    }
    check_letter_stream(out);
}

struct page_state {
    template_place start;
    bool more = true;
    bool end = false;
    bool reprint = false;
};

// The pause at a page end; repeated until a valid key.
void pause_at_page_end(letter_template& t, page_state& page) {
    for (;;) {
        std::fputs("\a\n------------------------------------------------\n"
                   "Press ENTER  -- When ready to print next page\n"
                   "      R      -- To Reprint this page\n"
                   "      Q      -- To quit merge\n-> ",
                   stderr);
        switch (read_key()) {
        case '\n':
        case '\r':
        case 'G':
        case 'g':
            std::fputs("\n", stderr);
            save_place(t, page.start);
            if (page.end) {
                page.more = false;
            } else {
                page.more = true;
                page.reprint = false;
            }
            return;
        case 'R':
        case 'r':
            std::fputs("\n----Reprinting page----\n", stderr);
            restore_place(t, page.start);
            page.more = true;
            page.reprint = true;
            return;
        case 'Q':
        case 'q':
            std::fputs("\n", stderr);
            quit_merge(quit_status_at_prompt());
        default: std::fputs("? ----Please respond <enter>, R, r, Q, or q----\n", stderr); break;
        }
    }
}

// Opens the template; one no longer than a form takes is then read from a copy in memory, so that going back
// to its start for the next letter reads nothing from the disk.
void open_template(letter_template& t, const char* letterfile) {
    constexpr off_t CACHED_TEMPLATE_SIZE = MAX_FORM_CHARACTERS;
    {
        input_place place(letterfile);
        t.g.reset(getter_open_file(letterfile));
    }
    // A template from a pipe is read again from the getter's own copy of it (its size is not known).
    const off_t size = getter_file_size(t.g.get());
    if (size <= 0 || size > CACHED_TEMPLATE_SIZE) return;
    owned_text bytes = text_alloc(static_cast<size_t>(size));
    if (getter_read_from_memory(t.g.get(), bytes.get(), static_cast<size_t>(size))) t.bytes = std::move(bytes);
}

// A letter line by line to every sink, with the pauses at page ends.
void print_pages(letter_template& t, const char* letterfile, const letter_sinks& sinks) {
    page_state page;
    save_place(t, page.start);
    owned_text scanned;
    std::string_view line;
    while (page.more) {
        bool plain;
        page.end = next_letter_line(t, letterfile, scanned, &line, &plain) == 0;
        const bool form_feed = page.end && settings.ff;
        // A reprinted page stays out of a copy until the page is over.
        for (size_t i = 0; i < sinks.k; ++i)
            if (!page.reprint || sinks.a[i]->takes_reprints()) sinks.a[i]->line(line, plain, form_feed);
        const size_t n = line.size();
        bool page_ends = page.end || (n > 0 && line[n - 1] == '\f');
        if (settings.wait && page_ends) {
            for (size_t i = 0; i < sinks.k; ++i) sinks.a[i]->page_done();
            pause_at_page_end(t, page);
        } else {
            page.more = !page.end;
        }
    }
}

}  // namespace

int pattern_compare(const char* a, const char* b) { return compare_patterns(a, b); }
int pattern_compare(const char32_t* a, const char32_t* b) { return compare_patterns(a, b); }

const char* ordinal_suffix(unsigned n) {
    unsigned h = n % 100;
    if (h == 11 || h == 12 || h == 13) return "th";
    switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

// Kept a function of its own (once a letter), so that a profile of a merge names the letters' share.
[[gnu::noinline]] void print_letter(letter_template& t, const char* letterfile, const letter_sinks& sinks) {
    if (!t.g) {
        open_template(t, letterfile);
        getter_save(t.g.get(), &t.opening);
        input_place place(letterfile);
        if (form_build(t.form, t.g.get())) plan_build(t.plan, t.form, !(sinks.direct && ts_unix_text(sinks.direct)));
        // Letters for one sink that takes the composed bytes as they stand, without pauses, are made straight into
        // its stream: the run's sinks, its options and the plan stay as they are from here on.
        if (sinks.direct && t.plan.ready && !settings.wait) t.straight = sinks.direct;
    }
    if (!t.form.ready) {
        input_place place(letterfile);
        getter_restore(&t.opening, t.g.get());
    }
    t.piece = 0;
    resolved_letter_begin();
    const resolved_values_scope values;  // the tags stay as they are while the letter is made
    if (t.straight && store.k == 0 && table_stack.k == 0) {
        compose_letter(t, letterfile, t.straight);
        sinks.a[0]->end_composed_letter();
        return;
    }
    for (size_t i = 0; i < sinks.k; ++i) sinks.a[i]->begin_letter();
    print_pages(t, letterfile, sinks);
    for (size_t i = 0; i < sinks.k; ++i) sinks.a[i]->end_letter(sinks.k > 1);
}

char* const* printer_command = nullptr;

void add_sink(letter_sinks& sinks, letter_sink& sink) {
    if (sinks.k == MAX_LETTER_SINKS) FATAL("OOPS! More than %d letter sinks", static_cast<int>(MAX_LETTER_SINKS));
    sinks.a[sinks.k++] = &sink;
    sinks.direct = sinks.k == 1 ? sink.direct_stream() : nullptr;
}

letter_sink& letters_sink() {
    static letters_sink_type sink;
    return sink;
}

void copy_file_sink::line(std::string_view text, bool plain, bool form_feed) {
    write_line(stream_, text.data(), text.size(), form_feed, plain);
    last_line_ = text.size();
    ts_flush(stream_);
    check();
}

void copy_file_sink::check() {
    if (ts_error(stream_)) FATAL("Write error %dx%d", 1, static_cast<int>(last_line_));
}

letter_stream_state letter_stream_status(text_stream* out) {
    if (!ts_error(out)) return LETTERS_WRITTEN;
    if (out == printer) return SPOOLER_FAILED;
    if (ts_reader_gone(out)) program_exit_reader_gone();
    return LETTERS_LOST;
}

void close_printer() {
    if (!printer) return;
    text_stream* p = printer;
    printer = nullptr;
    if (ts_close(p) != 0) FATAL("The print spooler %s failed", spooler_name());
}
