// The merge run: diagnostic and copy files, the first-page prompt, one letter per match, the end report.
#include "driver/mame.h"

#include "driver/merge.h"
#include "driver/pickfile.h"
#include "driver/tools.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/path.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/parse.h"
#include "scanner/tags.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kModule = "mame";

constexpr int END_OF_FILE_MARK = 26;

text_stream* open_for_writing(const char* name) {
    text_stream* s = ts_open_file(name);
    if (!s) report_open_failure("write to", name);
    return s;
}

// The byte 26 and the close of the copy file or "diagfile".
void close_text_file(text_stream* s) {
    ts_put_raw(s, END_OF_FILE_MARK);
    if (!ts_flush(s)) FATAL("Write error %dx%d", 1, 1);
    if (ts_close(s) != 0) FATAL("Closing file");
}

void first_page_prompt(const std::string& name) {
    for (;;) {
        std::fprintf(stderr,
                     "\n%s %s\n------------------------------------------------\n"
                     "Press ENTER    -- When ready to print first page\n"
                     "      Q        -- To quit merge\n-> ",
                     name.c_str(), options_text ? options_text.get() : "");
        switch (read_key()) {
        case '\n':
        case '\r':
        case 'G':
        case 'g': std::fputs("\n", stderr); return;
        case 'Q':
        case 'q':
            std::fputs("\n", stderr);
            program_exit(0);
        default: std::fputs("? ----Please respond <enter>, Q, or q----\a\n", stderr); break;
        }
    }
}

void check_standard_output() {
    if (!ts_flush(ts_stdout())) FATAL("Can't write the letters to standard output");
}

owned_text lowercase_copy(const char* text) {
    owned_text copy = text_copy(text);
    for (char* p = copy.get(); *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return copy;
}

// "-- This is the <n>-<suffix> letter for <wanted>", written in pieces: it comes once for every letter after the
// first, so that formatting it is kept off the merge's path.
void repeat_notice(uint32_t count, const char* wanted) {
    char number[16];
    auto [end, ec] = std::to_chars(number, number + sizeof number - 1, static_cast<int>(count));
    *end = '\0';
    std::fputs("-- This is the ", stderr);
    std::fputs(number, stderr);
    std::fputc('-', stderr);
    std::fputs(ordinal_suffix(count), stderr);
    std::fputs(" letter for ", stderr);
    std::fputs(wanted, stderr);
    std::fputc('\n', stderr);
}

void one_person(letter_template& letter, const owned_text* wanted, text_stream* copy) {
    std::fputs(".", stderr);
    const char* value = tag_value(settings.pickname.get());
    if (!value) return;
    // Printing a letter only reads the tag table, so the value stays as it is until the next person.
    owned_text key = text_copy(value);
    normalize_key(key);
    for (uint16_t i = 0; i < picks.k; ++i) {
        if (pattern_compare(key.get(), wanted[i].get()) != 0) continue;
        std::fputs("\n--------< letter= ", stderr);
        std::fputs(value, stderr);
        std::fputs(" >----------\n", stderr);
        if (++pick_counts.a[i] >= 2) repeat_notice(pick_counts.a[i], picks.a[i].get());
        print_letter(letter, settings.letterfile.get(), copy);
    }
}

void end_report() {
    text_stream* out = ts_stdout();
    for (uint16_t i = 0; i < picks.k; ++i) {
        if (pick_counts.a[i] != 0) continue;
        std::fprintf(stderr, "--------< letter= %s >----------\n", picks.a[i].get());
        ts_printf(out, "Couldn't find a person whose %s matches %s\n", settings.pickname.get(), picks.a[i].get());
        check_standard_output();
    }
    // The merge is complete only once the spooler has taken every letter.
    close_printer();
    std::fputs("\nMerge complete\n", stderr);
}

}  // namespace

text_stream* diag_stream = nullptr;

void normalize_key(owned_text& key) {
    for (char* p = key.get(); *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
        if (*p == '<') {
            {
                getter_ptr g(getter_open_string(key.get()));
                parse(g.get(), RESOLVE_TAGFILL_TABLENO, 0, key);
            }
            key = lowercase_copy(key.get());
            return;
        }
    }
}

int merge_run() {
    if (settings.diag) {
        diag_stream = open_for_writing("diagfile");
        std::fputs("Diagnostic file opened\n", stderr);
    }
    if (settings.pickfile) read_pickfile(settings.pickfile.get(), settings.datafile, settings.pickname);
    sparse_rec r{};
    if (diag_stream) {
        ts_printf(diag_stream, ".pick. datafile= %s pickname= %s\n", settings.datafile.get(), settings.pickname.get());
        dump_tags(diag_stream);
    }
    text_stream* copy = settings.outfile ? open_for_writing(settings.outfile.get()) : nullptr;
    first_page_prompt(program_name(program_path));

    getter_ptr data;
    if (!settings.sort) {
        std::fputs("OOPS! we can't do unsort -- yet", stderr);
    } else {
        data.reset(getter_open_file(settings.datafile.get()));
        r.getter_ = data.get();
        r.suptab = settings.force ? FORCED_START_SUPTAB : FREE_TAGFILL_SUPTAB;
        letter_template letter;
        // The wanted values in lowercase, made once: the list does not change while the address list is read.
        owned_text wanted[MAXPICKS];
        for (uint16_t i = 0; i < picks.k; ++i) wanted[i] = lowercase_copy(picks.a[i].get());
        for (;;) {
            sparse_read(r);
            if (r.retval == EQUALS_EQUALS_SUP) {
                one_person(letter, wanted, copy);
                continue;
            }
            if (r.retval == DATA_DEFINE_EOF_SUP || r.retval == TAGFILL_EOF_SUP || r.retval == TAGNAME_EOF_SUP) {
                end_report();
                break;
            }
            report_syntax_error(data.get(), "Is this a datafile?");
        }
    }

    data.reset();
    close_printer();
    check_standard_output();
    if (copy) close_text_file(copy);
    if (diag_stream) {
        text_stream* d = diag_stream;
        diag_stream = nullptr;
        close_text_file(d);
    }
    return 0;
}
