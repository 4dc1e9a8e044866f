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

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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
static_assert(sizeof USAGE_LINES / sizeof USAGE_LINES[0] == 22);
static_assert(std::string_view(USAGE_LINES[21]).size() == 73);
static_assert(std::string_view(USAGE_LINES[21]).substr(13, 3) == VERSION);

void append_text_piece(std::string& out, const char* piece, owned_text& pending, uint8_t& given,
                       owned_text& setting) {
    if (!given) return;
    std::string value = pending ? pending.get() : "-NONE-";
    // Pieces hold one %s: split the piece around it so the value is never cut.
    std::string_view p(piece);
    size_t at = p.find("%s");
    out.append(p.substr(0, at));
    out.append(value);
    out.append(p.substr(at + 2));
    given = 0;
    setting = std::move(pending);
}

void append_switch_piece(std::string& out, const char* piece, uint8_t value, uint8_t& given, bool& setting) {
    if (!given) return;
    std::string_view p(piece);
    size_t at = p.find("%s");
    out.append(p.substr(0, at));
    out.append(value ? "+" : "-");
    out.append(p.substr(at + 2));
    given = 0;
    setting = value != 0;
}

}  // namespace

option_record opts;
setting_record settings;
owned_text options_text;
std::string program_path;

void clear_options(option_record& o) {
    delete[] o.to_list;
    o.to_list = nullptr;
    o = option_record{};
}

void make_to_list(option_record& o) {
    o.to_list = new (std::nothrow) owned_text[TO_CAPACITY]();
    if (!o.to_list) FATAL("OOPS! Out of memory");
    o.to_capacity = TO_CAPACITY;
    o.to_count = 0;
}

void commit_options(option_record& o, owned_text& text) {
    std::string out;
    append_text_piece(out, "/letter= %s ", o.letterfile, o.letterfile_given, settings.letterfile);
    append_text_piece(out, "/pick= %s ", o.pickfile, o.pickfile_given, settings.pickfile);
    append_text_piece(out, "/data= %s ", o.datafile, o.datafile_given, settings.datafile);
    append_text_piece(out, "/tagname= %s ", o.tagname, o.tagname_given, settings.pickname);
    append_text_piece(out, "/create= %s ", o.create, o.create_given, settings.create);
    append_text_piece(out, "/out= %s ", o.outfile, o.outfile_given, settings.outfile);
    append_switch_piece(out, "/diag%s ", o.diag, o.diag_given, settings.diag);
    append_switch_piece(out, "/usage%s ", o.usage, o.usage_given, settings.usage);
    append_switch_piece(out, "/ff%s ", o.ff, o.ff_given, settings.ff);
    append_switch_piece(out, "/print%s ", o.print, o.print_given, settings.print);
    append_switch_piece(out, "/wait%s ", o.wait, o.wait_given, settings.wait);
    append_switch_piece(out, "/force%s ", o.force, o.force_given, settings.force);
    append_switch_piece(out, "/sort%s ", o.sort, o.sort_given, settings.sort);
    if (o.to_given) {
        out.append(o.to_count > 0 ? "/to= " : "/to ");
        for (uint16_t i = 0; i < o.to_count; ++i) {
            out.append(o.to_list[i] ? o.to_list[i].get() : "");
            out.append(i + 1 < o.to_count ? ", " : " ");
        }
        o.to_given = 0;
        for (uint16_t i = 0; i < o.to_count; ++i) {
            if (picks.k >= picks.len) FATAL("Too many /to=a,b, ... Only %d allowed", MAXPICKS);
            add_pick(o.to_list[i]);
        }
        o.to_count = 0;
    }
    text = text_copy(out);
}

void set_default_options() {
    clear_options(opts);
    opts.letterfile = text_copy("letterfile");
    opts.letterfile_given = 1;
    opts.pickfile_given = 1;
    opts.datafile = text_copy("datafile");
    opts.datafile_given = 1;
    opts.tagname = text_copy("IDCode");
    opts.tagname_given = 1;
    opts.create_given = 1;
    opts.outfile_given = 1;
    opts.usage_given = opts.ff_given = opts.print_given = opts.wait_given = opts.force_given = 1;
    opts.sort = 1;
    opts.sort_given = 1;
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

int brimox_main(int argc, char** argv, char** envp) {
    std::signal(SIGPIPE, SIG_IGN);
    buffer_messages();
    console_catch_signals();
    std::set_new_handler(out_of_memory);
    answer_unix_query(argc, argv);
    program_path = resolve_program_path(argc > 0 ? argv[0] : nullptr);
    init_lists();
    make_tables();
    make_sup_tables();
    read_input_bytewise();

    set_default_options();

    static const char* const names[] = {"tolvanik.def", "tolvanik.arg", nullptr};
    bool ok = parse_arguments(envp, argv, names);
    if (!ok || opts.usage) {
        print_usage();
        program_exit(1);
    }
    commit_options(opts, options_text);
    merge_run();
    program_exit(0);
}
