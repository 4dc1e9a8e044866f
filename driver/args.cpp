// The command-line option grammar: a first pass for /create, then every option word into opts.
#include "driver/args.h"

#include "driver/merge.h"
#include "driver/pickfile.h"
#include "launch/create.h"
#include "platform/chartype.h"
#include "platform/child.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/next.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns the argument texts into pending values in opts, in two passes over one getter.
// parse_arguments takes a snapshot, empties opts, lets find_create handle the create option
// wherever it stands, then calls read_item until the text ends or cannot be read. The helpers try
// one reading after another, going back to a saved position before the next, and pass tok along as
// the shared buffer for what was read. Nothing reaches settings here except through the echo
// option.
constexpr const char* kModule = "args";

// The first match in table order wins, so "d" gives diag although datafile also begins with it,
// and "f" gives ff while "fo" gives force.
const option_spec* find_keyword(const char* word) {
    for (const option_spec& k : OPTIONS)
        if (abbreviates_ignoring_case(word, k.name)) return &k;
    return nullptr;
}

bool is_sign(const owned_text& t, char sign) { return t && t.get()[0] == sign && t.get()[1] == '\0'; }

// "=" then a file name, or else a "-" sign (which makes the value none). A "+" is not accepted.
bool file_or_none(getter* g, owned_text& tok, owned_text& value) {
    getter before;
    getter_save(g, &before);
    if (next(g, "=", tok) && next(g, "<filename_line>", tok)) {
        value = std::move(tok);
        return true;
    }
    getter_restore(&before, g);
    if (next(g, "<flags>", tok) && is_sign(tok, '-')) {
        value.reset();
        return true;
    }
    return false;
}

// The count is tested after the store, so the slot written is in range; with 64 slots the 64th
// pending value already ends the run.
void append_to_value(owned_text& tok) {
    opts.to_list[opts.to_count++] = std::move(tok);
    if (opts.to_count >= opts.to_capacity) FATAL("Too many /to=a,b, ...");
}

bool read_to_list(getter* g, owned_text& tok) {
    if (!next(g, "=", tok)) return false;
    getter after_equals;
    getter_save(g, &after_equals);
    if (!next(g, "<token_line>", tok)) {
        getter_restore(&after_equals, g);
        if (!(next(g, "<flags>", tok) && is_sign(tok, '+'))) return false;
        // No value is added here, but the marker alone makes the commit visit the list and
        // satisfies the last test of parse_arguments.
        opts.to_given = 1;
        return true;
    }
    append_to_value(tok);
    for (;;) {
        getter before_comma;
        getter_save(g, &before_comma);
        if (!(next(g, ",", tok) && next(g, "<token_line>", tok))) {
            // A comma with no token after it is given back, so it is left for the next item and
            // the values read so far stand.
            getter_restore(&before_comma, g);
            break;
        }
        append_to_value(tok);
    }
    opts.to_given = 1;
    return true;
}

// The option after its designator: reads what the keyword asks for and stores it.
bool read_option(getter* g, const option_spec& k, owned_text& tok) {
    switch (k.form) {
    case SWITCH_FORM:
        next(g, "<flags>", tok);
        opts.*k.flag = is_sign(tok, '-') ? 0 : 1;
        opts.*k.given = 1;
        return true;
    case TO_LIST_FORM: return read_to_list(g, tok);
    case TOKEN_FORM:
    case FILE_FORM:
        if (!(next(g, "=", tok) && next(g, k.form == TOKEN_FORM ? "<token_line>" : "<filename_line>", tok)))
            return false;
        opts.*k.text = std::move(tok);
        opts.*k.given = 1;
        return true;
    case FILE_OR_NONE_FORM:
        if (!file_or_none(g, tok, opts.*k.text)) return false;
        // A none value still sets the marker: the commit then empties the setting and writes
        // "-NONE-", whereas an option not given leaves the setting as it was.
        opts.*k.given = 1;
        return true;
    case ECHO_FORM:
        next(g, "", tok);
        // The commit clears the markers and the list count, so a later commit restates only what
        // was given after this point.
        commit_options(opts, options_text);
        return true;
    case CREATE_FORM: {
        // Acted on in the first pass; here its value is only stepped over.
        owned_text ignored;
        return file_or_none(g, tok, ignored) || (next(g, "<flags>", tok), true);
    }
    }
    return false;
}

enum item_result { ITEM_READ, ITEM_END, ITEM_UNREADABLE };
item_result read_item(getter* g, owned_text& tok, int& positional);

// The argument text, and where it starts, for the child that finds the trial run's files.
getter* trial_source = nullptr;
getter* trial_start = nullptr;

void send_name(int fd, char kind, const owned_text& name) {
    if (!name) return;
    write_all(fd, &kind, 1);
    write_all(fd, name.get(), std::strlen(name.get()) + 1);
}

// In a child: reads the whole argument text as the trial run will (its /create is only stepped over, wildcard
// holes are read as written), commits it, and sends the files it names; then the address list that the search
// file names, when the search file is a regular file (one that can be read again). Each is sent as its kind's
// letter and the name with its zero byte; an error on the way ends the child with what it has sent.
void send_trial_files(int fd) {
    getter* g = trial_source;
    getter_restore(trial_start, g);
    g->arg.reading_wildcard = 1;
    clear_options(opts);
    make_to_list(opts);
    owned_text tok;
    int positional = 0;
    while (!g->eof && read_item(g, tok, positional) == ITEM_READ) {
    }
    commit_options(opts, options_text);
    send_name(fd, 'L', settings.letterfile);
    send_name(fd, 'P', settings.pickfile);
    send_name(fd, 'D', settings.datafile);
    send_name(fd, 'O', settings.outfile);
    file_identity pick;
    if (!settings.pickfile || !identify_file(host_path(settings.pickfile.get()), &pick) || !pick.regular_file) return;
    read_pickfile(settings.pickfile.get(), settings.datafile, settings.pickname);
    send_name(fd, 'D', settings.datafile);
}

// The files that the trial run of a launcher made now will read and write, found by a child process so that
// nothing of this run's options, tables or files changes.
trial_files files_of_the_trial(getter* g, getter* start) {
    trial_source = g;
    trial_start = start;
    std::string answer;
    answer_from_child(send_trial_files, &answer);
    static constexpr struct {
        char kind;
        const char* what;
    } KINDS[MAX_TRIAL_FILES] = {
        {'L', "the letter template"}, {'P', "the search file"}, {'D', "the address list"}, {'O', nullptr}};
    trial_files files;
    for (const auto& k : KINDS) files.a[files.k++].what = k.what;
    for (size_t at = 0; at < answer.size();) {
        const char kind = answer[at];
        const size_t end = answer.find('\0', at + 1);
        if (end == std::string::npos) break;
        for (size_t i = 0; i < MAX_TRIAL_FILES; ++i)
            if (KINDS[i].kind == kind) files.a[i].name = answer.substr(at + 1, end - at - 1);
        at = end + 1;
    }
    return files;
}

// First pass: finds /create anywhere in the text and hands over to the launcher creation.
void find_create(getter* g, owned_text& tok) {
    getter start;
    getter_save(g, &start);
    g->arg.reading_wildcard = 1;
    for (;;) {
        if (!next(g, ">/", tok)) break;
        getter mark;
        getter_save(g, &mark);
        if (next(g, "<designator>", tok) && abbreviates_ignoring_case(tok.get(), "create")) {
            getter before;
            getter_save(g, &before);
            if (next(g, "=", tok) && next(g, "<filename_line>", tok)) {
                opts.create = std::move(tok);
                opts.create_given = 1;
            } else {
                getter_restore(&before, g);
                next(g, "<flags>", tok);
                if (is_sign(tok, '-')) {
                    opts.create.reset();
                    opts.create_given = 1;
                }
            }
            const trial_files files = files_of_the_trial(g, &start);
            create_launcher(own_program_path(), &args_snapshot, &mark, g, opts.create.get(), files);
        }
        getter_restore(&mark, g);
        next(g, "/", tok);
    }
    getter_restore(&start, g);
}

// An option word that is unknown or lacks its value is tried again as a file name. A third file
// name is refused by the count, and the position is then restored, so the caller can print the
// text from where the item began.
item_result read_item(getter* g, owned_text& tok, int& positional) {
    getter p;
    getter_save(g, &p);
    if (next(g, "?", tok)) {
        show_defaults(g->arg.envv);
        return ITEM_READ;
    }
    getter_restore(&p, g);
    if (next(g, "<designator>", tok)) {
        const option_spec* k = find_keyword(tok.get());
        if (k && read_option(g, *k, tok)) return ITEM_READ;
    }
    getter_restore(&p, g);
    if (next(g, "<filename_line>", tok) && positional < 2) {
        if (positional == 0) {
            opts.letterfile = std::move(tok);
            opts.letterfile_given = 1;
        } else {
            opts.pickfile = std::move(tok);
            opts.pickfile_given = 1;
        }
        ++positional;
        return ITEM_READ;
    }
    getter_restore(&p, g);
    if (next(g, "EOF", tok)) return ITEM_END;
    getter_restore(&p, g);
    return ITEM_UNREADABLE;
}

getter* argument_source = nullptr;

}  // namespace

getter args_snapshot;
void (*unreadable_line_hook)() = nullptr;
bool line_unreadable = false;

bool parse_arguments(char* const* envp, char* const* argv, const char* const* names) {
    getter_free(argument_source);
    argument_source = getter_open_args(envp, argv, names);
    getter* g = argument_source;
    args_snapshot = *g;
    args_snapshot.arg.reading_wildcard = 1;
    while (!args_snapshot.arg.doing)
        if (getter_getc(&args_snapshot) == -1) break;
    args_snapshot.arg.reading_wildcard = 0;

    clear_options(opts);
    make_to_list(opts);

    owned_text tok;
    find_create(g, tok);

    bool result = true;
    int positional = 0;
    while (!g->eof) {
        item_result item = read_item(g, tok, positional);
        if (item == ITEM_END) break;
        if (item == ITEM_UNREADABLE) {
            // A line meant for the Linux command line is read as one, when nothing has been asked yet.
            if (unreadable_line_hook && !console_has_asked()) unreadable_line_hook();
            line_unreadable = true;
            std::fputs("?" "?- I couldn't decipher: ", stderr);
            g->arg.reading_wildcard = 1;
            text_stream* out = ts_stdout();
            for (int c; (c = getter_getc(g)) != -1;) ts_putc(out, c);
            ts_flush(out);
            std::fputs("\n", stderr);
            result = false;
            break;
        }
    }
    bool no_words = !argv || !argv[0] || !argv[1];
    if (no_words && g->arg.envv[1][0] == '\0' && !settings.pickfile && picks.k == 0 && !opts.to_given) result = false;
    return result;
}
