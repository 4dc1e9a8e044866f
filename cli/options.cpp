// The Linux command line read with getopt_long: options in any order among the operands, "--" ends them.
#include "cli/options.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

// Turns the words of a Linux command line into a linux_options record, and holds the help text
// that describes them. Two predicates look at the words without changing anything and tell whether
// they have the Linux form; the reader then scans them in full. The scan goes option by option and
// checks each value by itself, next come the operands, and last the rules between options, since
// these can be judged only once every word is known. The first mistake ends the reading with false
// and a message in *error, and the record then keeps whatever was stored before it.
const char* const LINUX_HELP =
    "Usage: brimox [OPTION]... LETTER [SEARCH-FILE]\n"
    "  or:  brimox --check LETTER [--data FILE | SEARCH-FILE]\n"
    "Writes the letter template LETTER once for every person of an address list whose key is wanted.\n"
    "\n"
    "  -d, --data=FILE        the address list (\"-\": standard input); else the one the search file names\n"
    "  -k, --key=FIELD        the key field (the search file's, else IDCode)\n"
    "  -t, --to=VALUE         a wanted key value, * and ? allowed; repeatable; none at all: every person\n"
    "  -T, --to-file=FILE     wanted values, one a line (blank lines and lines starting with # skipped)\n"
    "  -o, --out=FILE         also write every letter to FILE\n"
    "  -f, --form-feed        a form feed after each letter\n"
    "  -p, --print[=COMMAND]  to the print spooler: COMMAND split into words as a shell would, without a\n"
    "                         shell (default \"lpr\"), e.g. --print='lpr -P office'\n"
    "  -w, --wait             pause at each page end (asks at the terminal)\n"
    "      --pdf=FILE         the letters as one PDF, each letter from a page of its own\n"
    "      --pdf-dir=DIR      a PDF for each person: DIR/KEY.pdf, KEY the person's key value\n"
    "      --paper=a4|letter  the PDF's paper (default a4)\n"
    "      --font=NAME        the PDF's monospaced font (default \"DejaVu Sans Mono\")\n"
    "      --font-size=POINTS the PDF's font size (default 11)\n"
    "      --margin=MM        the PDF's margin on every side (default 20)\n"
    "      --mail=SETTINGS    make each letter an email message (its header lines first), written as an\n"
    "                         mbox to standard output; SETTINGS is the mail settings file\n"
    "      --eml=DIR          with --mail, also write each message to DIR/NNNN.eml\n"
    "      --send             with --mail, deliver the messages (SMTP or the sendmail program, as SETTINGS\n"
    "                         say); the journal (SETTINGS.journal) keeps any letter from going twice\n"
    "      --limit=N          with --send, deliver at most N messages this run\n"
    "      --resend-doubtful  with --send, send again the letters the journal holds in doubt\n"
    "      --force            read the address list in the strict section layout\n"
    "      --diag=FILE        write the grammar trace to FILE\n"
    "      --confirm          ask before the first page, as the DOS form does\n"
    "  -q, --quiet            nothing on standard error but warnings and errors\n"
    "  -v, --verbose          the DOS form's progress dots and letter banners\n"
    "      --dos-text         CR LF line ends and a final byte 26, as the DOS form writes\n"
    "      --check            report the letter's mistakes (and the list's) and write no letters; status 0\n"
    "                         none found, 3 some found, 1 a file could not be read\n"
    "      --bytes            text is bytes (8-bit data), not UTF-8: columns count bytes, keys fold ASCII\n"
    "                         letters only, '?' is one byte\n"
    "      --strict           the mistakes a merge warns of are errors: no letter is written, status 1\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Standard output holds the letters and nothing else. Exit status: 0 all went well; 1 an error; 3 the run\n"
    "completed but a wanted value found nobody (or, with --send, a letter was refused); 4 letters are left to\n"
    "send (a later run sends them); 5 a letter is in doubt; 6 nothing could be delivered; 130 and 143 stopped\n"
    "by SIGINT or SIGTERM after the message under way; 141 the reader of standard output went away.\n"
    "\n"
    "The DOS form, for templates, lists and launchers carried over:\n"
    "  brimox <letter-file> <search-file> /<options>\n"
    "  /print /p   to the printer          /wait /w   pause at every page end\n"
    "  /out=FILE   a copy of every letter  /ff /f     a form feed after each letter\n"
    "  /to=V,V     wanted key values       /tagname=  the key field (/ta)\n"
    "  /datafile=  the address list (/da)  /letterfile= the template (/l)\n"
    "  /pickfile=  the search file (/pi)   /force /fo the strict section layout\n"
    "  /diag /d    trace to \"diagfile\"     /sort /s   on (/sort- is refused)\n"
    "  /usage /u   the usage text          /echo /e   fix the options read so far\n"
    "  /create=NAME  write a launcher (/c)  ?         the environment's default texts\n"
    "  File names use \\ as the separator; the environment variable tolvanik.def holds defaults.\n";

namespace {

// Options without a short letter. Their values start at 256, above any character code, so in the
// one switch they cannot collide with 'd', 'k' or the ':' and '?' that getopt_long returns for
// errors.
enum long_only : int {
    FORCE_OPTION = 256,
    DIAG_OPTION,
    CONFIRM_OPTION,
    DOS_TEXT_OPTION,
    VERSION_OPTION,
    PDF_OPTION,
    PDF_DIR_OPTION,
    PAPER_OPTION,
    FONT_OPTION,
    FONT_SIZE_OPTION,
    MARGIN_OPTION,
    CHECK_OPTION,
    BYTES_OPTION,
    STRICT_OPTION,
    MAIL_OPTION,
    EML_OPTION,
    SEND_OPTION,
    LIMIT_OPTION,
    RESEND_DOUBTFUL_OPTION,
};

// The null third member makes getopt_long return the fourth one, so a long option with a letter
// lands in the same case as its short form. A new entry needs a case in read_linux_options too, or
// it is reported as unknown. The all-zero entry ends the table and must stay last.
constexpr option LONG_OPTIONS[] = {
    {"data", required_argument, nullptr, 'd'},
    {"key", required_argument, nullptr, 'k'},
    {"to", required_argument, nullptr, 't'},
    {"to-file", required_argument, nullptr, 'T'},
    {"out", required_argument, nullptr, 'o'},
    {"form-feed", no_argument, nullptr, 'f'},
    {"print", optional_argument, nullptr, 'p'},
    {"wait", no_argument, nullptr, 'w'},
    {"mail", required_argument, nullptr, MAIL_OPTION},
    {"eml", required_argument, nullptr, EML_OPTION},
    {"send", no_argument, nullptr, SEND_OPTION},
    {"limit", required_argument, nullptr, LIMIT_OPTION},
    {"resend-doubtful", no_argument, nullptr, RESEND_DOUBTFUL_OPTION},
    {"force", no_argument, nullptr, FORCE_OPTION},
    {"diag", required_argument, nullptr, DIAG_OPTION},
    {"confirm", no_argument, nullptr, CONFIRM_OPTION},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"dos-text", no_argument, nullptr, DOS_TEXT_OPTION},
    {"check", no_argument, nullptr, CHECK_OPTION},
    {"bytes", no_argument, nullptr, BYTES_OPTION},
    {"strict", no_argument, nullptr, STRICT_OPTION},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VERSION_OPTION},
    {"pdf", required_argument, nullptr, PDF_OPTION},
    {"pdf-dir", required_argument, nullptr, PDF_DIR_OPTION},
    {"paper", required_argument, nullptr, PAPER_OPTION},
    {"font", required_argument, nullptr, FONT_OPTION},
    {"font-size", required_argument, nullptr, FONT_SIZE_OPTION},
    {"margin", required_argument, nullptr, MARGIN_OPTION},
    {nullptr, 0, nullptr, 0},
};
// A leading ":" makes a missing value its own answer.
constexpr const char* SHORT_OPTIONS = ":d:k:t:T:o:fp::wqvh";

// A lone "-" is not an option, so it can stand for standard input, and neither is "-5"; "--" and
// "--pdf" are. The word must not be null, but may be empty: word[1] is read only after a '-' was
// found.
bool starts_an_option(const char* word) {
    return word[0] == '-' && ((word[1] >= 'a' && word[1] <= 'z') || (word[1] >= 'A' && word[1] <= 'Z') ||
                              word[1] == '-');
}

// The option as the user wrote it, for a message: "--name" or "-c".
std::string option_written(const char* word, int short_option) {
    // A long option is taken from the word itself, so an abbreviation appears as typed, and its
    // value is cut off: "--margin=abc" gives "--margin".
    if (word && word[0] == '-' && word[1] == '-') {
        const char* equals = std::strchr(word, '=');
        return equals ? std::string(word, static_cast<size_t>(equals - word)) : std::string(word);
    }
    // Short options may share a word, as in "-fwq", so the letter getopt_long reported is used
    // instead of the word.
    return std::string("-") + static_cast<char>(short_option);
}

// A number of the option within [low, high], or false.
bool read_number(const char* text, double low, double high, double* value) {
    // strtod reports trouble in three ways: end stays at text when no number was found, *end is
    // not NUL when something follows it ("11pt"), and errno is set when the value is out of a
    // double's range. errno has to be cleared first because a success leaves an old value in
    // place.
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // The range test is written as a negation so that "nan" is refused as well: each comparison
    // with NaN is false. Both bounds are allowed, and *value stays untouched on failure.
    if (end == text || *end != '\0' || errno != 0 || !(v >= low && v <= high)) return false;
    *value = v;
    return true;
}

// A whole number written in decimal digits alone, of at most 15 of them.
bool read_count(const char* text, uint64_t* value) {
    const size_t n = std::strlen(text);
    // The digit test comes before strtoull because that function would accept leading blanks and a
    // sign, and would turn "-1" into a huge number. Fifteen digits reach at most 999999999999999,
    // which fits in 64 bits, so the conversion cannot overflow. Zero is accepted.
    if (n == 0 || n > 15 || std::strspn(text, "0123456789") != n) return false;
    *value = std::strtoull(text, nullptr, 10);
    return true;
}

}  // namespace

// Looks at the first word alone, so "letter.txt -q" gives false here while
// looks_like_linux_options gives true.
bool starts_linux_options(int argc, char** argv) { return argc > 1 && argv[1] && starts_an_option(argv[1]); }

// One option in any place is enough. Without one, only the first word can still decide.
bool looks_like_linux_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && starts_an_option(argv[i])) return true;
    // A slash is ambiguous: "/print" is an option of the DOS form, "/home/letter.txt" a path. A
    // first word without a slash gives no sign of the Linux form.
    if (argc < 2 || !argv[1] || !std::strchr(argv[1], '/')) return false;
    file_identity id;
    // The file system settles it: the word counts as a path when identify_file succeeds on it and
    // it is no character device.
    return identify_file(argv[1], &id) && !id.character_device;
}

bool read_linux_options(int argc, char** argv, linux_options* o, std::string* error) {
    // getopt_long moves the operands behind the options in the list it is given: it works on a copy.
    std::vector<char*> words(argv, argv + argc);
    // The list ends in a null pointer as argv does. Only the pointers are copied, so optarg still
    // points into the caller's strings.
    words.push_back(nullptr);
    // Keeps getopt_long from printing its own messages; errors leave through *error instead.
    opterr = 0;
    optind = 0;  // a new scan
    // These tell an option that was given from one left out where the stored value cannot:
    // "--mail=" stores an empty string, just as if --mail were missing.
    bool mail_given = false, eml_given = false, limit_given = false;
    for (;;) {
        const int c = ::getopt_long(argc, words.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (c == -1) break;
        // The word that held the option: the one before optind, unless a cluster of short options goes on.
        const char* word = words[static_cast<size_t>(optind > 0 ? optind - 1 : 0)];
        switch (c) {
        // An option that holds one value keeps the last one given, while --to and --to-file
        // collect theirs in order.
        case 'd': o->data = optarg; break;
        case 'k': o->key = optarg; break;
        case 't': o->to.emplace_back(optarg); break;
        case 'T': o->to_files.emplace_back(optarg); break;
        case 'o': o->out = optarg; break;
        case 'f': o->form_feed = true; break;
        // The value is optional and must be attached: "--print=lp" or "-plp". In "--print lp" the
        // second word is an operand, and the command is "lpr".
        case 'p':
            o->print = true;
            o->print_command = optarg ? optarg : "lpr";
            break;
        case 'w': o->wait = true; break;
        case MAIL_OPTION:
            o->mail = optarg;
            mail_given = true;
            break;
        case EML_OPTION:
            o->eml = optarg;
            eml_given = true;
            break;
        case SEND_OPTION: o->send = true; break;
        case LIMIT_OPTION:
            if (!read_count(optarg, &o->limit)) {
                *error = std::string("--limit=") + optarg + ": the limit is a whole number of messages";
                return false;
            }
            limit_given = true;
            break;
        case RESEND_DOUBTFUL_OPTION: o->resend_doubtful = true; break;
        case FORCE_OPTION: o->force = true; break;
        case DIAG_OPTION: o->diag = optarg; break;
        case CONFIRM_OPTION: o->confirm = true; break;
        case 'q': o->quiet = true; break;
        case 'v': o->verbose = true; break;
        case DOS_TEXT_OPTION: o->dos_text = true; break;
        case CHECK_OPTION: o->check = true; break;
        case BYTES_OPTION: o->bytes = true; break;
        case STRICT_OPTION: o->strict = true; break;
        case 'h': o->help = true; break;
        case VERSION_OPTION: o->version = true; break;
        case PDF_OPTION: o->pdf = optarg; break;
        case PDF_DIR_OPTION: o->pdf_dir = optarg; break;
        case PAPER_OPTION:
            // Noted even when the value equals the default, so the check at the end can refuse a
            // layout option that has no PDF to act on.
            o->pdf_layout_given = true;
            if (std::strcmp(optarg, "a4") != 0 && std::strcmp(optarg, "letter") != 0) {
                *error = std::string("--paper=") + optarg + ": the paper is a4 or letter";
                return false;
            }
            o->letter_paper = std::strcmp(optarg, "letter") == 0;
            break;
        case FONT_OPTION:
            o->pdf_layout_given = true;
            o->font = optarg;
            break;
        case FONT_SIZE_OPTION:
            o->pdf_layout_given = true;
            if (!read_number(optarg, 4, 72, &o->font_size)) {
                *error = std::string("--font-size=") + optarg + ": the size is a number of points from 4 to 72";
                return false;
            }
            break;
        case MARGIN_OPTION:
            o->pdf_layout_given = true;
            if (!read_number(optarg, 0, 100, &o->margin)) {
                *error = std::string("--margin=") + optarg + ": the margin is a number of millimetres from 0 to 100";
                return false;
            }
            break;
        // Returned when a required value is missing, as in a final "-k"; optopt then holds the
        // option concerned.
        case ':': *error = "option " + option_written(word, optopt) + " needs a value"; return false;
        default: *error = "unknown option " + option_written(word, optopt); return false;
        }
    }
    std::vector<std::string> operands;
    // The options now stand in front: "letter.txt -q search.txt" has become "-q letter.txt
    // search.txt", with optind at letter.txt.
    for (int i = optind; i < argc; ++i) operands.emplace_back(words[static_cast<size_t>(i)]);
    // Leaves before the rules below, so "--help" works without a letter. A bad option anywhere
    // still fails, since the scan has finished by now.
    if (o->help || o->version) return true;
    if (o->quiet && o->verbose) {
        *error = "--quiet and --verbose cannot be given together";
        return false;
    }
    // Must come before the other mail rules: once an empty name is refused, an empty o->mail means
    // that --mail was not given.
    if (mail_given && o->mail.empty()) {
        *error = "--mail needs the name of a settings file";
        return false;
    }
    if (eml_given && o->eml.empty()) {
        *error = "--eml needs the name of a folder";
        return false;
    }
    if (!o->eml.empty() && o->mail.empty()) {
        *error = "--eml writes messages: it needs --mail";
        return false;
    }
    if (o->send && o->mail.empty()) {
        *error = "--send delivers messages: it needs --mail";
        return false;
    }
    // --limit needs its own flag because its number alone does not show whether it was given;
    // --resend-doubtful is already a yes or no.
    if ((limit_given || o->resend_doubtful) && !o->send) {
        *error = "--limit and --resend-doubtful are for delivery: they need --send";
        return false;
    }
    if (!o->mail.empty() && (o->print || o->dos_text || o->form_feed)) {
        *error = "--mail makes messages: --print, --dos-text and --form-feed are for letters";
        return false;
    }
    if (operands.empty()) {
        *error = "no letter template given";
        return false;
    }
    if (operands.size() > 2) {
        *error = "too many operands: '" + operands[2] + "' (only LETTER and SEARCH-FILE are read)";
        return false;
    }
    o->letter = operands[0];
    if (operands.size() == 2) o->search = operands[1];
    // An empty word ("") counts as an operand, so the test for no operands does not catch it.
    if (o->letter.empty()) {
        *error = "the letter template's name is empty";
        return false;
    }
    if (o->pdf.empty() && o->pdf_dir.empty() && o->pdf_layout_given) {
        *error = "--paper, --font, --font-size and --margin lay out PDF: give --pdf or --pdf-dir";
        return false;
    }
    // Counts the readers of standard input: "--data=-" gives 1, and each "--to-file=-" adds 1.
    // "--data=- -T -" makes 2 and is refused, because the second reader would find the input used
    // up.
    int from_stdin = o->data == "-";
    for (const std::string& f : o->to_files) from_stdin += f == "-";
    if (from_stdin > 1) {
        *error = "standard input (\"-\") can be read only once: by --data or by one --to-file";
        return false;
    }
    return true;
}
