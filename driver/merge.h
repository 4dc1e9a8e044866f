// The program entry, the pending option record, the committed settings and the options text.
#pragma once

#include "scanner/typedef.h"

#include <cstdio>
#include <string>

// Pending options with their given markers, in the record's fixed layout (a cleared record is all zero). The order
// in which the parser tries the keywords and the commit visits the options is the option table's (below).
struct option_record {
    owned_text letterfile;
    uint8_t letterfile_given;
    owned_text pickfile;
    uint8_t pickfile_given;
    owned_text datafile;
    uint8_t datafile_given;
    owned_text create;
    uint8_t create_given;
    owned_text outfile;
    uint8_t outfile_given;
    owned_text tagname;
    uint8_t tagname_given;
    uint16_t to_capacity;
    uint16_t to_count;
    owned_text* to_list;  // to_capacity slots
    uint8_t to_given;
    uint8_t diag, diag_given;
    uint8_t print, print_given;
    uint8_t ff, ff_given;
    uint8_t force, force_given;
    uint8_t wait, wait_given;
    uint8_t sort, sort_given;
    uint8_t usage, usage_given;
};

// The committed options that everything after parsing reads.
struct setting_record {
    owned_text letterfile;
    owned_text pickfile;
    owned_text datafile;
    owned_text create;
    owned_text outfile;
    owned_text pickname;
    bool diag;
    bool print;
    bool ff;
    bool force;
    bool wait;
    bool sort;
    bool usage;
};

inline constexpr uint16_t TO_CAPACITY = 64;

// What follows an option word.
enum option_form : uint8_t {
    SWITCH_FORM,        // a sign: "+" or none for on, "-" for off
    TO_LIST_FORM,       // "=" and tokens separated by ",", or "=" and a "+" sign
    TOKEN_FORM,         // "=" and a token
    FILE_FORM,          // "=" and a file name
    FILE_OR_NONE_FORM,  // "=" and a file name, or a "-" sign for none
    ECHO_FORM,          // nothing: the options read so far are committed
    CREATE_FORM,        // as FILE_OR_NONE_FORM, acted on before every other option
};

// One option: its word, the record members it moves through, its piece of the options text and its default.
struct option_spec {
    const char* name;      // the keyword; every prefix of it selects it unless an earlier keyword begins with it
    const char* shortest;  // the shortest prefix that selects it
    option_form form;
    uint8_t option_record::*given = nullptr;
    uint8_t option_record::*flag = nullptr;     // a switch's pending value
    owned_text option_record::*text = nullptr;  // a text's pending value
    bool setting_record::*flag_setting = nullptr;
    owned_text setting_record::*text_setting = nullptr;
    const char* piece = nullptr;  // what the commit writes, "%s" standing for the value; none: not committed
    int commit = -1;              // the option's place in the commit's order (0 first)
    bool defaulted = false;       // the built-in defaults give it
    const char* default_text = nullptr;  // a text's default (none when absent)
    uint8_t default_on = 0;              // a switch's default
};

// The options in the order in which an option word is tried against them.
inline constexpr option_spec OPTIONS[] = {
    {.name = "diag", .shortest = "d", .form = SWITCH_FORM, .given = &option_record::diag_given,
     .flag = &option_record::diag, .flag_setting = &setting_record::diag, .piece = "/diag%s ", .commit = 6},
    {.name = "print", .shortest = "p", .form = SWITCH_FORM, .given = &option_record::print_given,
     .flag = &option_record::print, .flag_setting = &setting_record::print, .piece = "/print%s ", .commit = 9,
     .defaulted = true},
    {.name = "ff", .shortest = "f", .form = SWITCH_FORM, .given = &option_record::ff_given,
     .flag = &option_record::ff, .flag_setting = &setting_record::ff, .piece = "/ff%s ", .commit = 8,
     .defaulted = true},
    {.name = "force", .shortest = "fo", .form = SWITCH_FORM, .given = &option_record::force_given,
     .flag = &option_record::force, .flag_setting = &setting_record::force, .piece = "/force%s ", .commit = 11,
     .defaulted = true},
    {.name = "wait", .shortest = "w", .form = SWITCH_FORM, .given = &option_record::wait_given,
     .flag = &option_record::wait, .flag_setting = &setting_record::wait, .piece = "/wait%s ", .commit = 10,
     .defaulted = true},
    {.name = "sort", .shortest = "s", .form = SWITCH_FORM, .given = &option_record::sort_given,
     .flag = &option_record::sort, .flag_setting = &setting_record::sort, .piece = "/sort%s ", .commit = 12,
     .defaulted = true, .default_on = 1},
    {.name = "usage", .shortest = "u", .form = SWITCH_FORM, .given = &option_record::usage_given,
     .flag = &option_record::usage, .flag_setting = &setting_record::usage, .piece = "/usage%s ", .commit = 7,
     .defaulted = true},
    {.name = "to", .shortest = "t", .form = TO_LIST_FORM, .given = &option_record::to_given, .piece = "/to%s ",
     .commit = 13},
    {.name = "tagname", .shortest = "ta", .form = TOKEN_FORM, .given = &option_record::tagname_given,
     .text = &option_record::tagname, .text_setting = &setting_record::pickname, .piece = "/tagname= %s ",
     .commit = 3, .defaulted = true, .default_text = "IDCode"},
    {.name = "letterfile", .shortest = "l", .form = FILE_FORM, .given = &option_record::letterfile_given,
     .text = &option_record::letterfile, .text_setting = &setting_record::letterfile, .piece = "/letter= %s ",
     .commit = 0, .defaulted = true, .default_text = "letterfile"},
    {.name = "datafile", .shortest = "da", .form = FILE_FORM, .given = &option_record::datafile_given,
     .text = &option_record::datafile, .text_setting = &setting_record::datafile, .piece = "/data= %s ",
     .commit = 2, .defaulted = true, .default_text = "datafile"},
    {.name = "pickfile", .shortest = "pi", .form = FILE_OR_NONE_FORM, .given = &option_record::pickfile_given,
     .text = &option_record::pickfile, .text_setting = &setting_record::pickfile, .piece = "/pick= %s ",
     .commit = 1, .defaulted = true},
    {.name = "outfile", .shortest = "o", .form = FILE_OR_NONE_FORM, .given = &option_record::outfile_given,
     .text = &option_record::outfile, .text_setting = &setting_record::outfile, .piece = "/out= %s ",
     .commit = 5, .defaulted = true},
    {.name = "echo", .shortest = "e", .form = ECHO_FORM},
    {.name = "create", .shortest = "c", .form = CREATE_FORM, .given = &option_record::create_given,
     .text = &option_record::create, .text_setting = &setting_record::create, .piece = "/create= %s ",
     .commit = 4, .defaulted = true},
};

extern option_record opts;
extern setting_record settings;
extern owned_text options_text;
// The program's own executable (resolve_program_path), read at its first use and kept in program_path; and
// its name (running_program_name).
extern std::string program_path;
const std::string& own_program_path();
std::string own_program_name();

// Sets every field of the record to zero (no texts, flags off, no list).
void clear_options(option_record& o);
// Gives the record an empty list of 64 wanted-value slots.
void make_to_list(option_record& o);
// Moves every given value into settings (wanted values into picks) and restates them in options_text.
void commit_options(option_record& o, owned_text& text);
// Clears opts, gives it the built-in defaults and commits them twice: settings then hold the defaults and
// options_text is empty.
void set_default_options();
// Writes the usage text to standard error (or to the stream given).
void print_usage(std::FILE* to = stderr);
// What every run does first: signals and message buffering, the program's path, the lists and tables, and the
// built-in defaults committed.
void start_up(int argc, char** argv);
// The whole program of the DOS command line: start-up, argument parsing, usage or merge. Returns the exit status.
int brimox_main(int argc, char** argv, char** envp);
