// The program entry, the pending option record, the committed settings and the options text.
#pragma once

#include "scanner/typedef.h"

#include <cstdio>
#include <string>

// Pending options with their given markers, in the order the parser and the commit visit them.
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

extern option_record opts;
extern setting_record settings;
extern owned_text options_text;
extern std::string program_path;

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
// The whole program: start-up, argument parsing, usage or merge. Returns the exit status.
int brimox_main(int argc, char** argv, char** envp);
