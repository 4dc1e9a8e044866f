// libFuzzer target for the letter template: three letters from one template kept open (/ff off, off, on) into a
// copy stream, with standard output captured, checking the store, the table stack, that screen and copy receive
// the same letter, that the template put back to its start gives the same letter again, and that /ff adds one
// form feed at its end; that the letter made straight into the output buffer (no copy stream) is the same; then,
// when the template is read into pieces, that the pieces give the letter the scanner gives, line by line, with
// the same statuses and reports, and that those lines, written as the letters are, give the DOS form of the
// scanned lines; and that the scanner gives the same lines and reports when it reuses the values it resolved.
//
// Input: tag definitions, then a line "%%", then the template; without a "%%" line the whole input is the
// template. A definition is a line "name=value"; in a value the byte 1 stands for a line feed and the byte 2 for
// a form feed, so that values of several lines and pages can be written. They are set over a fixed tag table
// that holds values of several lines, a self-reference, a pair that refer to each other, optional and missing
// references and an empty value.
#include "driver/merge.h"
#include "driver/tools.h"
#include "fuzz_support.h"
#include "platform/fatal.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/form.h"
#include "scanner/parse.h"
#include "scanner/tags.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fuzz::program_ended;

// Definitions taken from one input at most; the fixed table leaves the rest of the 64 slots free.
constexpr int MAX_INPUT_TAGS = 16;

const char* const FIXED_TAGS[][2] = {
    {"name", "Smith"},
    {"IDCode", "1001"},
    {"addr", "1 Main St\nTown\fPage two"},
    {"self", "x<self>"},
    {"ping", "<pong>"},
    {"pong", "<ping>!"},
    {"both", "<name>, <addr> and <nobody?> or <missing>"},
    {"e", ""},
    {"esc", "\\t\\D\\x41 \"quoted\" \t"},
};

const fuzz::memory_file template_file("letter_fuzz_template");
const fuzz::memory_file copy_file("letter_fuzz_copy");
const fuzz::memory_file out_file("letter_fuzz_stdout");
const fuzz::memory_file stderr_file("letter_fuzz_stderr");
const fuzz::memory_file dos_file("letter_fuzz_dos");

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "letter_fuzz: %s (store.k=%d, depth=%d)\n", what, store.k, table_stack.k);
    std::abort();
}

using fuzz::set_tag;

void reset_tags() {
    test_core::reset_state();
    for (const auto& t : FIXED_TAGS) set_tag(t[0], t[1]);
}

// Sets the definitions of the input's head; returns the template.
std::string_view read_definitions(std::string_view input) {
    size_t sep = input.find("\n%%\n");
    if (input.substr(0, 3) == "%%\n") sep = 0;
    else if (sep == std::string_view::npos) return input;
    else ++sep;
    std::string_view defs = input.substr(0, sep);
    int defined = 0;
    while (!defs.empty() && defined < MAX_INPUT_TAGS) {
        size_t nl = defs.find('\n');
        std::string_view line = defs.substr(0, nl);
        defs.remove_prefix(nl == std::string_view::npos ? defs.size() : nl + 1);
        size_t eq = line.find('=');
        if (eq == 0 || eq == std::string_view::npos) continue;
        std::string value(line.substr(eq + 1));
        for (char& c : value) {
            if (c == '\x01') c = '\n';
            else if (c == '\x02') c = '\f';
        }
        std::string name(line.substr(0, eq));
        if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) continue;
        set_tag(name, value);
        ++defined;
    }
    return input.substr(sep + 3);
}

std::string content(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) broken("fstat failed");
    std::string s(static_cast<size_t>(st.st_size), '\0');
    if (!s.empty() && ::pread(fd, s.data(), s.size(), 0) != static_cast<ssize_t>(s.size())) broken("pread failed");
    return s;
}

struct letter_output {
    bool ended = false;  // the program would have ended (fatal report or syntax error)
    std::string screen;
    std::string copy;
};

// One letter through the template with /ff as given; standard output (fd 1) is the memory file out_file.
// Without a copy stream the letter is made straight into standard output's buffer.
letter_output print_once(letter_template& t, bool ff, bool with_copy = true) {
    letter_output result;
    settings.ff = ff;
    ts_flush(ts_stdout());
    if (::dup2(out_file.fd, 1) < 0) broken("dup2 onto standard output failed");
    out_file.write("", 0);
    text_stream* copy = with_copy ? ts_open_file(copy_file.path.c_str()) : nullptr;
    if (with_copy && !copy) broken("cannot open the copy stream");
    try {
        copy_file_sink copy_sink(copy, [](text_stream*) {});
        letter_sinks sinks;
        add_sink(sinks, letters_sink());
        if (copy) add_sink(sinks, copy_sink);
        print_letter(t, template_file.path.c_str(), sinks);
        if (store.k != 0 || table_stack.k != 0) broken("print_letter left the store or the table stack changed");
    } catch (const program_ended&) {
        result.ended = true;
        store.k = 0;
        table_stack.k = 0;
    }
    ts_flush(ts_stdout());
    if (copy) ts_close(copy);
    result.screen = content(out_file.fd);
    result.copy = with_copy ? content(copy_file.fd) : "";
    return result;
}

// The letter's lines with their statuses as one text, and how the run ended: read by the scanner, or, when
// the template is read into pieces, made from the pieces (false when it is not).
using line_source = int (*)(void* source, std::string_view* line);

std::string letter_lines(line_source next_line, void* source, size_t most) {
    std::string lines;
    fuzz::captured_stderr err(stderr_file);
    try {
        for (size_t n = 0;; ++n) {
            if (n > most) broken("a letter with more lines than its template can make");
            std::string_view line;
            const int status = next_line(source, &line);
            lines += std::to_string(status) + ":" + std::string(line) + "|";
            if (store.k != 0 || table_stack.k != 0) broken("a letter line left the store or the table stack changed");
            if (status == 0) break;
        }
    } catch (const program_ended& e) {
        lines += "ended " + std::to_string(e.status);
        store.k = 0;
        table_stack.k = 0;
    }
    return lines + "\n" + err.text();
}

struct scanned_reading {
    getter* g;
    std::string dos;  // the lines so far, every line feed as a carriage return and a line feed
};

int scanned_line(void* source, std::string_view* line) {
    static owned_text text;
    auto* r = static_cast<scanned_reading*>(source);
    const int status = parse(r->g, LETTER_LINE_TABLENO, 0, text);
    *line = text ? std::string_view(text.get()) : std::string_view();
    for (char c : *line) {
        if (c == '\n') r->dos += '\r';
        r->dos += c;
    }
    return status;
}

struct form_reading {
    letter_form form;
    uint32_t at = 0;
    text_stream* dos = nullptr;  // the lines so far, written as the letters are: a plain line without a search
};

int form_line_of(void* source, std::string_view* line) {
    auto* r = static_cast<form_reading*>(source);
    const form_line_result made = form_line(r->form, &r->at, line);
    if (made.plain) ts_write_line(r->dos, line->data(), line->size());
    else ts_write(r->dos, line->data(), line->size());
    return made.status;
}

// A template read into pieces gives the letter the scanner gives: the same lines, statuses and reports; and the
// lines written as the letters are (a line form_line calls plain without a search for line feeds) are the DOS
// form of the scanned lines, so that a line feed inside a line called plain does not go out bare.
void compare_pieces_with_scanner(size_t length) {
    form_reading reading;
    {
        getter_ptr g(getter_open_file(template_file.path.c_str()));
        if (!form_build(reading.form, g.get())) return;
    }
    reading.dos = ts_open_file(dos_file.path.c_str());
    if (!reading.dos) broken("cannot open the stream of the lines");
    const std::string from_pieces = letter_lines(form_line_of, &reading, 2 * length + 2);
    if (ts_close(reading.dos) != 0) broken("cannot write the stream of the lines");
    getter_ptr g(getter_open_file(template_file.path.c_str()));
    scanned_reading scanning{g.get(), {}};
    const std::string scanned = letter_lines(scanned_line, &scanning, 2 * length + 2);
    if (from_pieces != scanned) {
        std::fprintf(stderr, "from the pieces:\n%s\nscanned:\n%s\n", from_pieces.c_str(), scanned.c_str());
        broken("the template's pieces give another letter than the scanner");
    }
    if (content(dos_file.fd) != scanning.dos) broken("the lines written from the pieces are not the scanned lines");
}

// The scanner gives the same lines, statuses and reports when it reuses the values it has resolved; but for a
// line whose references go through more values than a line may when they are resolved at every reference, which
// reused they need not.
void compare_reused_with_scanner(size_t length) {
    std::string lines[2];
    for (bool reuse : {false, true}) {
        std::optional<resolved_values_scope> values;
        if (reuse) values.emplace();
        getter_ptr g(getter_open_file(template_file.path.c_str()));
        scanned_reading scanning{g.get(), {}};
        lines[reuse] = letter_lines(scanned_line, &scanning, 2 * length + 2);
    }
    if (lines[0] != lines[1] && lines[0].find("Tag references in one line expand too much") == std::string::npos) {
        std::fprintf(stderr, "each time:\n%s\nreused:\n%s\n", lines[0].c_str(), lines[1].c_str());
        broken("the values reused give another letter than the values resolved each time");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_program(false);

    settings.print = false;
    settings.wait = false;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    reset_tags();
    // Inputs of odd length count display columns (the Linux command line's UTF-8), the others bytes: every
    // comparison below is made both ways over the corpus.
    display_columns = size % 2 == 1;
    std::string_view letter;
    try {
        letter = read_definitions(input);
    } catch (const program_ended&) {
        broken("setting the definitions ended the program");
    }
    template_file.write(letter.data(), letter.size());

    {
        letter_template t;
        letter_output first = print_once(t, false);
        if (!first.ended) {
            letter_output again = print_once(t, false);
            letter_output with_ff = print_once(t, true);
            if (again.ended || with_ff.ended) broken("a letter printed once could not be printed again");
            if (first.screen != first.copy) broken("the copy differs from the screen");
            if (again.screen != first.screen) broken("the template put back to its start gave another letter");
            if (with_ff.screen != with_ff.copy) broken("the copy differs from the screen under /ff");
            if (with_ff.screen != first.screen + "\f") broken("/ff did not add exactly one form feed at the end");
        }
        // Made straight into the output buffer (when the template is read into pieces): the same bytes, and
        // the same end.
        for (bool ff : {false, true}) {
            letter_output composed = print_once(t, ff, false);
            letter_output copied = print_once(t, ff);
            if (composed.ended != copied.ended || composed.screen != copied.screen)
                broken("the letter made into the output buffer differs from the letter made line by line");
        }
    }
    compare_pieces_with_scanner(letter.size());
    compare_reused_with_scanner(letter.size());
    display_columns = false;
    test_core::reset_state();
    return 0;
}
