// The Linux command line: its options and operands, read with getopt_long's conventions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a Linux command line asks for. Names are used exactly as given (any byte but NUL); "-" in data or to_file
// is standard input.
struct linux_options {
    std::string letter;               // LETTER
    std::string search;               // SEARCH-FILE, or empty for none
    std::string data;                 // --data, or empty: the one the search file names
    std::string key;                  // --key, or empty: the search file's, else IDCode
    std::vector<std::string> to;      // --to, in order
    std::vector<std::string> to_files;  // --to-file, in order
    std::string out;                  // --out, or empty for no copy file
    std::string diag;                 // --diag, or empty for no trace
    std::string mail;                 // --mail's settings file, or empty: letters, not messages
    std::string eml;                  // --eml's folder, or empty
    bool send = false;                // --send: deliver the messages (else --mail is a dry run)
    uint64_t limit = UINT64_MAX;      // --limit: at most this many delivered this run
    bool resend_doubtful = false;     // --resend-doubtful
    std::string print_command;        // --print's command ("lpr" when --print has none)
    std::string pdf;                  // --pdf, or empty for none
    std::string pdf_dir;              // --pdf-dir, or empty for none
    std::string font = "DejaVu Sans Mono";  // --font
    double font_size = 11;            // --font-size, points
    double margin = 20;               // --margin, millimetres
    bool letter_paper = false;        // --paper=letter (else A4)
    bool pdf_layout_given = false;    // one of --paper, --font, --font-size, --margin
    bool print = false;
    bool form_feed = false;
    bool wait = false;
    bool force = false;
    bool confirm = false;
    bool quiet = false;
    bool verbose = false;
    bool dos_text = false;
    bool bytes = false;               // --bytes: text is bytes, as the DOS form takes it, not UTF-8
    bool check = false;               // --check: report the template's mistakes, write no letters
    bool strict = false;              // --strict: the mistakes are errors, and no letter is written
    bool help = false;
    bool version = false;
};

// Reads argv[1..argc) as a Linux command line. True with the options filled; false with a message (without the
// program's name or a line end) in *error, for a usage error.
bool read_linux_options(int argc, char** argv, linux_options* options, std::string* error);

// True when a command line that the option grammar could not read is meant as a Linux one: a word that begins
// with "-" and a letter, or with "--"; or a first word that holds "/" and names an existing file.
bool looks_like_linux_options(int argc, char** argv);

// True when the command line is a Linux one from its first word on: "-" and a letter, or "--" (alone or with more).
bool starts_linux_options(int argc, char** argv);

// The help text of both forms.
extern const char* const LINUX_HELP;
