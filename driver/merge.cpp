// The program entry: start-up order, the option record, the commit into settings, and the usage text.
#include "driver/merge.h"

#include "driver/args.h"
#include "driver/mame.h"
#include "input/makesup.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/path.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/parse.h"
#include "scanner/tags.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

namespace {

constexpr const char* kModule = "merge";

constexpr const char* VERSION = "1.1";

// A failed allocation of a container or text (operator new) ends the program with the report of exhaustion. The
// report names this module, where the handler is set: the place of the allocation itself is not known here.
void out_of_memory() { FATAL("OOPS! Out of memory"); }

constexpr const char* USAGE_LINES[] = {
    "THE CORRECT USAGE IS:",
    "brimox <letter-file> <search-file> /<options> ",
    "    ............................................................",
    "    <letter-file>      = the file name of your letter template.",
    "    <search-file>      = the file of your list of addressees.",
    "    <options>          = one or more of the options below.",
    "    /Print             = sends the letters to your printer.",
    "    /Wait              = pauses between each page.",
    "    /Out=<filename>    = sends the letters to a disk file.",
    "    /ff                = form feed if required by your printer.",
    ".-----------------------------------------------------------------------.",
    "|    Note:  options must be preceded by a /.  They may be upper         |",
    "|           or lower case or abbreviated, their spacing is not          |",
    "|           strict -- for example:                                      |",
    "|                                                                       |",
    "|           BRIMOX LETTER.FIL SEARCH.FIL /P/w   /out=OUTPUT.FIL         |",
    "|                                                                       |",
    "|           This will print your LETTER.FIL to everyone in your         |",
    "|           SEARCH.FIL, waiting between each page and sending a         |",
    "|           copy of all letters to your desired OUTPUT.FIL              |",
    "|                                                                       |",
    "'--- Version 1.1 ---------------------------------- brimox for Linux ---'",
};
static_assert(sizeof USAGE_LINES / sizeof USAGE_LINES[0] == 22, "the usage text has 22 lines");
static_assert(std::string_view(USAGE_LINES[21]).size() == 73, "the usage box's last line is 73 characters wide");
static_assert(std::string_view(USAGE_LINES[21]).substr(13, 3) == VERSION, "the usage box names the version");

constexpr size_t NUM_OPTIONS = std::size(OPTIONS);

constexpr bool starts_with(const char* text, const char* prefix) {
    for (; *prefix; ++prefix, ++text)
        if (*text != *prefix) return false;
    return true;
}

// Every shortest form selects its own option, and one letter less selects an earlier one (or is empty).
constexpr bool shortest_forms_hold() {
    for (size_t i = 0; i < NUM_OPTIONS; ++i) {
        const char* shortest = OPTIONS[i].shortest;
        if (!*shortest || !starts_with(OPTIONS[i].name, shortest)) return false;
        std::string_view shorter(shortest, std::string_view(shortest).size() - 1);
        bool shorter_taken = shorter.empty();
        for (size_t j = 0; j < i; ++j) {
            if (starts_with(OPTIONS[j].name, shortest)) return false;
            if (std::string_view(OPTIONS[j].name).starts_with(shorter)) shorter_taken = true;
        }
        if (!shorter_taken) return false;
    }
    return true;
}
static_assert(shortest_forms_hold(), "an option's shortest form must select it, and one letter less an earlier option "
                                     "(or nothing): see OPTIONS in driver/merge.h");

// The options that the commit visits, in its order; every place from 0 is held by one option.
constexpr size_t NUM_COMMITTED = [] {
    size_t n = 0;
    for (const option_spec& o : OPTIONS) n += o.piece ? 1 : 0;
    return n;
}();
constexpr auto COMMIT_ORDER = [] {
    std::array<size_t, NUM_COMMITTED> order{};
    order.fill(NUM_OPTIONS);
    for (size_t i = 0; i < NUM_OPTIONS; ++i) {
        const option_spec& o = OPTIONS[i];
        if (o.piece && o.commit >= 0 && static_cast<size_t>(o.commit) < NUM_COMMITTED) order[static_cast<size_t>(o.commit)] = i;
    }
    return order;
}();
static_assert(std::ranges::none_of(COMMIT_ORDER, [](size_t i) { return i == NUM_OPTIONS; }),
              "every committed option needs a place of its own in the commit order, 0 to the count less one");

// Appends a piece with its "%s" replaced by the value (a piece is never cut).
void append_piece(std::string& out, std::string_view piece, std::string_view value) {
    size_t at = piece.find("%s");
    out.append(piece.substr(0, at));
    out.append(value);
    out.append(piece.substr(at + 2));
}

void commit_to_list(std::string& out, const option_spec& o, option_record& r) {
    append_piece(out, o.piece, r.to_count > 0 ? "=" : "");
    for (uint16_t i = 0; i < r.to_count; ++i) {
        out.append(r.to_list[i] ? r.to_list[i].get() : "");
        out.append(i + 1 < r.to_count ? ", " : " ");
    }
    r.*o.given = 0;
    for (uint16_t i = 0; i < r.to_count; ++i) {
        if (picks.k >= picks.len) FATAL("Too many /to=a,b, ... Only %d allowed", MAXPICKS);
        add_pick(r.to_list[i]);
    }
    r.to_count = 0;
}

void commit_one(std::string& out, const option_spec& o, option_record& r) {
    if (!(r.*o.given)) return;
    switch (o.form) {
    case TO_LIST_FORM: return commit_to_list(out, o, r);
    case SWITCH_FORM: {
        uint8_t value = r.*o.flag;
        append_piece(out, o.piece, value ? "+" : "-");
        settings.*o.flag_setting = value != 0;
        break;
    }
    case TOKEN_FORM:
    case FILE_FORM:
    case FILE_OR_NONE_FORM:
    case CREATE_FORM: {
        owned_text& pending = r.*o.text;
        append_piece(out, o.piece, pending ? pending.get() : "-NONE-");
        settings.*o.text_setting = std::move(pending);
        break;
    }
    case ECHO_FORM: break;  // has no value and no piece: never in the commit order
    }
    r.*o.given = 0;
}

// Each form's members are there: the commit and the parser reach them without a check.
constexpr bool members_match_forms() {
    for (const option_spec& o : OPTIONS) {
        const bool has_flag = o.flag && o.flag_setting, has_text = o.text && o.text_setting;
        switch (o.form) {
        case SWITCH_FORM:
            if (!has_flag || o.text || !o.given) return false;
            break;
        case TO_LIST_FORM:
            if (o.flag || o.text || !o.given) return false;
            break;
        case TOKEN_FORM:
        case FILE_FORM:
        case FILE_OR_NONE_FORM:
        case CREATE_FORM:
            if (!has_text || o.flag || !o.given) return false;
            break;
        case ECHO_FORM:
            if (o.piece || o.given) return false;
            break;
        }
    }
    return true;
}
static_assert(members_match_forms(), "an option's members must be those of its form: a switch has a flag and its "
                                     "setting, a text form a text and its setting (see OPTIONS in driver/merge.h)");

}  // namespace

option_record opts;
setting_record settings;
owned_text options_text;
std::string program_path;
namespace {
const char* program_argv0 = nullptr;
}  // namespace

const std::string& own_program_path() {
    if (program_path.empty()) program_path = resolve_program_path(program_argv0);
    return program_path;
}

std::string own_program_name() {
    return program_path.empty() ? running_program_name(program_argv0) : program_name(program_path);
}

void clear_options(option_record& o) {
    delete[] o.to_list;
    o.to_list = nullptr;
    o = option_record{};
}

void make_to_list(option_record& o) {
    o.to_list = new (std::nothrow) owned_text[TO_CAPACITY]();
    NEED_MEMORY(o.to_list);
    o.to_capacity = TO_CAPACITY;
    o.to_count = 0;
}

void commit_options(option_record& o, owned_text& text) {
    std::string out;
    for (size_t i : COMMIT_ORDER) commit_one(out, OPTIONS[i], o);
    text = text_copy(out);
}

void set_default_options() {
    clear_options(opts);
    for (const option_spec& o : OPTIONS) {
        if (!o.defaulted) continue;
        if (o.flag) opts.*o.flag = o.default_on;
        if (o.text && o.default_text) opts.*o.text = text_copy(o.default_text);
        opts.*o.given = 1;
    }
    commit_options(opts, options_text);
    commit_options(opts, options_text);
}

void print_usage(std::FILE* to) {
    for (const char* line : USAGE_LINES) {
        std::fputs(line, to);
        std::fputs("\n", to);
    }
}

namespace {

// "--help" or "--version" as the only word: the usage text or the version on standard output, status 0, as
// Unix commands answer them. Any other command line is left to the option grammar.
void answer_unix_query(int argc, char** argv) {
    if (argc != 2 || !argv[1]) return;
    std::string_view word(argv[1]);
    if (word == "--help") print_usage(stdout);
    else if (word == "--version") std::printf("brimox %s\n", VERSION);
    else return;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) program_exit(0);
    if (errno == EPIPE) program_exit_reader_gone();
    std::fprintf(stderr, "Sorry, Can't write to standard output: %s\n", std::strerror(errno));
    program_exit(1);
}

}  // namespace

void start_up(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    // Messages to a file or a pipe of their own are collected in a buffer (every exit and every prompt flushes
    // it); beside the letters in one file or pipe they share the letters' buffer; on a terminal they go out at
    // once.
    if (!buffer_messages()) ts_take_stderr();
    console_catch_signals();
    std::set_new_handler(out_of_memory);
    program_argv0 = argc > 0 ? argv[0] : nullptr;
    init_lists();
    make_tables();
    make_sup_tables();
    read_input_bytewise();

    set_default_options();
}

int brimox_main(int argc, char** argv, char** envp) {
    start_up(argc, argv);
    answer_unix_query(argc, argv);
    static const char* const names[] = {"tolvanik.def", "tolvanik.arg", nullptr};
    bool ok = parse_arguments(envp, argv, names);
    if (!ok || opts.usage) {
        print_usage();
        if (line_unreadable && unreadable_line_hook)
            std::fputs("brimox: for Linux file names and options, see brimox --help\n", stderr);
        program_exit(1);
    }
    commit_options(opts, options_text);
    merge_run();
    program_exit(0);
}
