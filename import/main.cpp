// brimox-import: turns a CSV or TSV file into an address list that brimox reads back exactly.
#include "import/csv.h"
#include "import/listout.h"
#include "import/plain.h"
#include "import/readback.h"
#include "platform/fatal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <new>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// Bytes of records read back and written together, and how many such batches are made ahead of the read-back.
constexpr size_t BATCH_SIZE = 1 << 16;
// The batches form a ring. One slot is being filled, so at most seven can be in work at a time.
constexpr size_t BATCHES = 8;

constexpr const char* USAGE =
    "usage: brimox-import [--tsv | --csv] [--key NAME] FILE [-o OUT]\n"
    "  Writes the CSV or TSV file FILE (- for standard input) as an address list on standard output or in OUT.\n"
    "  --csv, --tsv   the format (default: TSV for a name ending in .tsv or .tab, CSV otherwise)\n"
    "  --key NAME     check that column NAME exists and that its keys are not empty (repeats are warned of)\n"
    "  -o OUT, --output=OUT\n"
    "                 write the list to OUT (replaced only when the whole file converted; - for standard output)\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n";

// The strings are the program's own arguments, not copies. A null output stands for standard
// output, and parse_options turns "-o -" into that null.
struct options {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* key = nullptr;
    int format = 0;  // 0 by the name, ',' or '\t'
};

// ---- reports -------------------------------------------------------------------------------------------------

std::string temp_path;  // the output being written, removed unless it was put in place
// Set by convert before it opens the input, so that even a failed open is reported under the
// file's name.
const char* input_label = "standard input";

// The temporary output's name where a signal handler can read it.
char temp_name[2 * PATH_MAX];

// A signal that ends the program removes the unfinished output first.
void on_signal(int signal) {
    // Only a plain array and unlink are used here, because a handler may interrupt code that is
    // halfway through changing a std::string. An empty name means there is nothing to remove.
    if (temp_name[0]) ::unlink(temp_name);
    // With the default action back in place, the raised signal ends the process itself, so a
    // parent sees a death by signal and not an ordinary exit status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Ends the program at once, from either thread: the unfinished output is removed, and what was written to
// standard output so far is flushed (it was read back before it was written).
[[noreturn]] void end_program(int status) {
    // The path is empty when the list goes to standard output, and again once the file has been
    // renamed into place, so a finished list is not removed.
    if (!temp_path.empty()) std::remove(temp_path.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit runs no destructors or exit handlers and flushes no streams, which is why both
    // standard streams are flushed by hand first.
    _exit(status);
}

// The reader of standard output has gone: the program dies by SIGPIPE, quietly, as a filter does (status 141 in
// the shell). The exit hook, which would end it with a status instead, is taken off first.
[[noreturn]] void output_reader_gone() {
    set_exit_hook(nullptr);
    program_exit_reader_gone();
}

// Exhausted memory, in this process or a read-back process: reported without allocating, from wherever it is met.
[[noreturn]] void out_of_memory() {
    std::fputs("brimox-import: ", stderr);
    std::fputs(input_label, stderr);
    std::fputs(": out of memory\n", stderr);
    end_program(1);
}

// "brimox-import: ", then where (if any), the formatted message and a line end, on standard error.
void report(const char* where, const char* format, va_list ap) {
    std::fputs("brimox-import: ", stderr);
    // Printed apart from the format, so a percent sign in a file name is not taken as a
    // conversion.
    if (where) std::fputs(where, stderr);
    std::vfprintf(stderr, format, ap);
    std::fputs("\n", stderr);
}

// The attribute makes the compiler check the arguments against the format. It stands on a
// declaration of its own because GCC does not take it there on a definition.
[[noreturn]] void usage_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void usage_error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    report(nullptr, format, ap);
    va_end(ap);
    std::fputs(USAGE, stderr);
    end_program(1);
}

// "brimox-import: FILE: message", then the program ends with status 1 (the unfinished output removed).
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fail(const char* format, ...) {
    std::string where = std::string(input_label) + ": ";
    va_list ap;
    va_start(ap, format);
    report(where.c_str(), format, ap);
    va_end(ap);
    end_program(1);
}

void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* format, ...) {
    std::string where = std::string(input_label) + ": warning: ";
    va_list ap;
    va_start(ap, format);
    report(where.c_str(), format, ap);
    va_end(ap);
}

// A text as a message shows it: printable ASCII as it is, other bytes as \xHH, cut after 60 characters.
std::string shown(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        // The limit counts what has been written, the opening quote and the escapes included.
        // Sixty plain letters are shown whole; with 61, the size is 61 when the last letter comes
        // up and "..." replaces it. A text cut this way gets no closing quote.
        if (out.size() > 60) {
            out += "...";
            return out;
        }
        auto b = static_cast<unsigned char>(text[i]);
        if (b >= 32 && b < 127 && b != '"' && b != '\\') {
            out += static_cast<char>(b);
        } else if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else {
            // Every byte outside printable ASCII comes here, so a UTF-8 letter shows as several
            // escapes. Byte 0xE9 gives HEX[14] and HEX[9], that is \xe9. The conversion to
            // unsigned char above keeps these indexes from going negative.
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 15];
        }
    }
    out += '"';
    return out;
}

std::string where_row(const csv_reader& r) {
    return "row " + std::to_string(r.row) + " (line " + std::to_string(r.row_line) + ")";
}

// Columns count from 0 inside and from 1 in messages. The name is left out while the header itself
// is being read (names null) and for a cell beyond the last named column.
std::string where_cell(const csv_reader& r, size_t column, const std::string* names, size_t ncolumns) {
    std::string s = where_row(r) + ", column " + std::to_string(column + 1);
    if (names && column < ncolumns) s += " (" + names[column] + ")";
    return s;
}

// The reader's fault, at the header (names null) or in a data row.
[[noreturn]] void csv_failed(const csv_reader& r, const std::string* names, size_t ncolumns) {
    // No case needs a break, since fail does not return.
    switch (r.fault) {
    case CSV_READ_ERROR: fail("read error: %s", std::strerror(r.fault_errno));
    case CSV_UNCLOSED:
        fail("%s: the quoted cell that begins there is not closed before the end of the file",
             where_cell(r, r.fault_cell, names, ncolumns).c_str());
    case CSV_AFTER_QUOTE:
        fail("%s: %s after the closing quote of a quoted cell (a quote inside a quoted cell is written twice)",
             where_cell(r, r.fault_cell, names, ncolumns).c_str(),
             shown(std::string_view(reinterpret_cast<const char*>(&r.fault_byte), 1)).c_str());
    case CSV_CELL_TOO_LONG:
        // Null names mean that the header row is being read. The reader's limit is MAX_VALUE,
        // which equals MAX_NAME, so a header it refuses as a cell is also too long for a name.
        if (!names) fail("column %u: the header is longer than a tag name can be (%zu characters)", r.fault_cell + 1, MAX_NAME);
        fail("%s: the cell is longer than the %zu bytes that a value of an address list holds",
             where_cell(r, r.fault_cell, names, ncolumns).c_str(), MAX_VALUE);
    case CSV_TOO_MANY:
        if (!names) fail("more than %zu columns: an address list holds %zu tags", MAX_COLUMNS, MAX_COLUMNS);
        fail("%s has more cells than the header's %zu", where_row(r).c_str(), ncolumns);
    case CSV_UTF16:
        fail("the file is UTF-16 text, which brimox does not read: save it as UTF-8 (or convert it, for example "
             "with iconv -f UTF-16 -t UTF-8)");
    case CSV_OK: break;
    }
    // Reached for CSV_OK or a value outside the list; the function promises its callers not to
    // return.
    fail("OOPS! unknown reader fault %d", static_cast<int>(r.fault));
}

// ---- the names --------------------------------------------------------------------------------------------------

// The tag names of the header's cells; each header renamed is told once.
void check_header(const csv_reader& r, std::string* names) {
    for (uint32_t i = 0; i < r.ncells; ++i) {
        std::string_view header = csv_cell_text(r, i);
        name_check c = header_name(header, names[i]);
        switch (c.fault) {
        case NAME_OK: break;
        case NAME_EMPTY: fail("column %u: the header is empty, and a tag needs a name", i + 1);
        case NAME_TOO_LONG:
            fail("column %u: the header is longer than a tag name can be (%zu characters)", i + 1, MAX_NAME);
        case NAME_OUT_OF_MEMORY: out_of_memory();
        case NAME_NO_TRANSFORM:
            fail("column %u: the header %s cannot be made a tag name: ICU: %s", i + 1,
                 quoted_text(header, '"').c_str(), c.error.c_str());
        }
        if (c.renamed)
            std::fprintf(stderr, "brimox-import: column %u %s is the field %s\n", i + 1,
                         quoted_text(header, '\'').c_str(), names[i].c_str());
        for (uint32_t j = 0; j < i; ++j)
            if (same_tag_name(names[j], names[i]))
                fail("columns %u and %u: the headers %s and %s name the same tag (tag names ignore letter case)",
                     j + 1, i + 1, quoted_text(csv_cell_text(r, j), '"').c_str(), quoted_text(header, '"').c_str());
    }
}

// ---- repeated keys ------------------------------------------------------------------------------------------

// The keys met so far (lowercased, as brimox compares them) with the row of each, kept in blocks.
class key_set {
public:
    // The row the key was first met in, or 0 when it is new (it is then remembered with this row).
    uint64_t seen(std::string_view key, uint64_t row) {
        // One buffer serves all lookups, so a repeated key costs no new storage; only a new key is
        // copied into the blocks.
        std::string& low = scratch_;
        low.assign(key);
        for (char& c : low)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        auto found = rows_.find(low);
        // The stored row is left alone, so a third occurrence is also reported against the first.
        // Since 0 means new, row numbers passed in must not be 0.
        if (found != rows_.end()) return found->second;
        // The map holds views, so the key has to be copied by keep first: scratch_ is overwritten
        // by the next call.
        rows_.emplace(keep(low), row);
        return 0;
    }

private:
    std::string_view keep(std::string_view s) {
        constexpr size_t BLOCK = 1 << 20;
        // A key is never split between blocks. With 1048570 bytes used, 6 are left, so a key of 10
        // bytes starts a new block and the 6 stay unused. used_ does not exceed BLOCK, so the
        // subtraction cannot wrap. A text longer than BLOCK would not fit a new block either, so
        // callers must stay within it.
        if (blocks_.empty() || BLOCK - used_ < s.size()) {
            // When the vector grows it moves only the pointers. The characters stay where they
            // are, and the views in rows_ stay valid.
            blocks_.push_back(std::make_unique<char[]>(BLOCK));
            used_ = 0;
        }
        char* p = blocks_.back().get() + used_;
        std::memcpy(p, s.data(), s.size());
        used_ += s.size();
        return {p, s.size()};
    }
    std::vector<std::unique_ptr<char[]>> blocks_;
    // Bytes taken in the last block; earlier blocks are not added to again.
    size_t used_ = 0;
    std::string scratch_;
    std::unordered_map<std::string_view, uint64_t> rows_;
};

// ---- output ---------------------------------------------------------------------------------------------------

// Where the list goes: standard output; a regular file (or a name not there yet), replaced whole by a file written
// under a temporary name beside it; or what is no regular file (a FIFO, a device, a descriptor that /proc names),
// written straight through as standard output is.
enum output_kind : uint8_t { TO_STANDARD_OUTPUT, REPLACED, THROUGH };

struct output {
    std::FILE* stream = nullptr;
    const char* label = "standard output";
    output_kind kind = TO_STANDARD_OUTPUT;
    std::string target;     // REPLACED: the file put in place, the links to it followed
    bool replaces = false;  // REPLACED: a file is there now, whose mode and owner the new one keeps
    struct stat old {};     // that file's
    bool append = false;    // THROUGH: a descriptor's name, written after what it holds, as the descriptor is
};

// Links followed from the name given to the file, as the system follows them.
constexpr int MAX_LINKS = 40;
// What mkstemp replaces at the end of a temporary name.
constexpr std::string_view TEMP_SUFFIX = ".XXXXXX";

// A write error; on standard output, a reader that has gone ends the program as it ends a filter.
[[noreturn]] void write_failed(const output& out) {
    if (errno == EPIPE && out.kind == TO_STANDARD_OUTPUT) output_reader_gone();
    fail("cannot write to %s: %s", out.label, std::strerror(errno));
}

void write_out(output& out, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), out.stream) != text.size()) write_failed(out);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder part of a path, with its '/' ("" for a name in the working folder).
std::string_view folder_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Whether the link at path is one that /proc keeps, such as an open descriptor's (which /dev/stdout leads to): it
// is opened as it stands, never replaced.
bool kept_by_proc(std::string_view path) {
    std::string folder(folder_of(path));
    struct statfs fs {};
    return ::statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Follows the links from the name given to what they end at: a regular file, or a name not there yet, is the
// target to replace; anything else is written through.
void find_target(output& out, const char* name) {
    std::string path = name;
    for (int links = 0;; ++links) {
        if (::lstat(path.c_str(), &out.old) != 0) {
            if (errno != ENOENT) fail("cannot write to %s: %s", name, std::strerror(errno));
            break;
        }
        if (S_ISREG(out.old.st_mode)) {
            out.replaces = true;
            break;
        }
        if (S_ISDIR(out.old.st_mode)) fail("cannot write to %s: %s", name, std::strerror(EISDIR));
        if (!S_ISLNK(out.old.st_mode) || kept_by_proc(path)) {
            out.kind = THROUGH;
            out.append = S_ISLNK(out.old.st_mode);
            return;
        }
        if (links == MAX_LINKS) fail("cannot write to %s: %s", name, std::strerror(ELOOP));
        char text[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), text, sizeof text);
        if (n < 0) fail("cannot write to %s: %s", name, std::strerror(errno));
        if (n == 0 || static_cast<size_t>(n) == sizeof text)
            fail("cannot write to %s: %s", name, std::strerror(ENAMETOOLONG));
        const std::string_view link(text, static_cast<size_t>(n));
        path = link[0] == '/' ? std::string(link) : std::string(folder_of(path)).append(link);
    }
    out.kind = REPLACED;
    out.target = std::move(path);
}

// Chooses the output before anything is read or written: the list never goes onto the input file itself.
void plan_output(output& out, const options& o, std::FILE* in) {
    struct stat input {}, st {};
    const bool input_is_file = ::fstat(fileno(in), &input) == 0 && S_ISREG(input.st_mode);
    if (!o.output) {
        if (input_is_file && ::fstat(STDOUT_FILENO, &st) == 0 && same_file(st, input))
            fail("input file is output file");
        return;
    }
    out.label = o.output;
    if (input_is_file && ::stat(o.output, &st) == 0 && same_file(st, input)) fail("input file is output file");
    find_target(out, o.output);
}

// The temporary name beside the target: its name and a suffix, the name cut short (between characters) where
// both would not fit in a folder's entry.
std::string temporary_name(const output& out, const char* name) {
    const std::string_view folder = folder_of(out.target);
    const std::string_view leaf = std::string_view(out.target).substr(folder.size());
    if (leaf.empty()) fail("cannot write to %s: %s", name, std::strerror(EISDIR));
    long room = ::pathconf(folder.empty() ? "." : std::string(folder).c_str(), _PC_NAME_MAX);
    if (room <= 0) room = NAME_MAX;
    size_t keep = leaf.size();
    if (keep + TEMP_SUFFIX.size() > static_cast<size_t>(room)) {
        keep = static_cast<size_t>(room) - TEMP_SUFFIX.size();
        while (keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;
    }
    return std::string(folder).append(leaf.substr(0, keep)).append(TEMP_SUFFIX);
}

void open_output(output& out, const options& o) {
    if (out.kind == TO_STANDARD_OUTPUT) {
        out.stream = stdout;
        return;
    }
    if (out.kind == THROUGH) {
        const int fd = ::open(o.output, O_WRONLY | O_NOCTTY | O_CLOEXEC | (out.append ? O_APPEND : 0));
        if (fd < 0) fail("cannot write to %s: %s", o.output, std::strerror(errno));
        out.stream = fdopen(fd, "wb");
        if (!out.stream) fail("cannot write to %s: %s", o.output, std::strerror(errno));
        return;
    }
    temp_path = temporary_name(out, o.output);
    if (temp_path.size() >= sizeof temp_name) fail("cannot write to %s: %s", o.output, std::strerror(ENAMETOOLONG));
    // The signals that remove the file wait while it is made and its name handed to their handler: one that
    // came in between would otherwise end the program with the file left behind.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    const int fd = mkstemp(temp_path.data());
    const int made_errno = errno;
    if (fd >= 0) {
        std::memcpy(temp_name, temp_path.c_str(), temp_path.size() + 1);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, on_signal);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
        temp_path.clear();
        fail("cannot write to %s: %s", o.output, std::strerror(made_errno));
    }
    out.stream = fdopen(fd, "wb");
    if (!out.stream) fail("cannot write to %s: %s", o.output, std::strerror(errno));
}

// The mode of the file to be put in place: the replaced file's, with its owner and group where they can be given
// (its set-ID bits only with them); for a new file, what a file created here usually has.
void set_mode(const output& out, int fd) {
    const mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    if (out.replaces) {
        mode = out.old.st_mode & 07777;
        struct stat now {};
        if (::fstat(fd, &now) == 0 && (now.st_uid != out.old.st_uid || now.st_gid != out.old.st_gid) &&
            ::fchown(fd, out.old.st_uid, out.old.st_gid) != 0)
            mode &= 0777;
    }
    if (::fchmod(fd, mode) != 0) fail("cannot write to %s: %s", out.label, std::strerror(errno));
}

void close_output(output& out) {
    if (std::fflush(out.stream) != 0 || std::ferror(out.stream)) write_failed(out);
    if (out.kind == TO_STANDARD_OUTPUT) return;
    if (out.kind == REPLACED) set_mode(out, fileno(out.stream));
    const int closed = std::fclose(out.stream);
    out.stream = nullptr;
    if (closed != 0) fail("cannot write to %s: %s", out.label, std::strerror(errno));
    if (out.kind != REPLACED) return;
    if (std::rename(temp_path.c_str(), out.target.c_str()) != 0)
        fail("cannot write to %s: %s", out.label, std::strerror(errno));
    temp_name[0] = '\0';
    temp_path.clear();
}

// ---- options -----------------------------------------------------------------------------------------------------

bool ends_with_ignoring_case(std::string_view s, std::string_view tail) {
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // tail.
    return s.size() >= tail.size() && same_tag_name(s.substr(s.size() - tail.size()), tail);
}

// The answer to --help or --version, on standard output, status 0.
[[noreturn]] void answer(const char* text) {
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) end_program(0);
    if (errno == EPIPE) output_reader_gone();
    std::fprintf(stderr, "brimox-import: cannot write to standard output: %s\n", std::strerror(errno));
    end_program(1);
}

options parse_options(int argc, char** argv) {
    options o;
    bool words_only = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (!words_only && a.size() > 1 && a[0] == '-') {
            if (a == "--") {
                words_only = true;
            } else if (a == "--help" || a == "-h") {
                answer(USAGE);
            } else if (a == "--version") {
                answer("brimox-import " BRIMOX_VERSION "\n");
            } else if (a == "--csv" || a == "--tsv") {
                int f = a == "--csv" ? ',' : '\t';
                if (o.format && o.format != f) usage_error("--csv and --tsv exclude each other");
                o.format = f;
            } else if (a == "--key" || a == "-o" || a == "--output") {
                if (i + 1 == argc) usage_error("%s needs a value", argv[i]);
                (a == "--key" ? o.key : o.output) = argv[++i];
            } else if (a.substr(0, 6) == "--key=") {
                o.key = argv[i] + 6;
            } else if (a.substr(0, 9) == "--output=") {
                o.output = argv[i] + 9;
            } else {
                usage_error("unknown option %s", argv[i]);
            }
            continue;
        }
        if (o.input) usage_error("one input file only (%s and %s given)", o.input, argv[i]);
        o.input = argv[i];
    }
    if (!o.input) usage_error("no input file given (- for standard input)");
    if (o.key && !*o.key) usage_error("--key needs a column name");
    if (o.output && !*o.output) usage_error("-o needs a file name");
    if (o.output && std::strcmp(o.output, "-") == 0) o.output = nullptr;
    if (!o.format) {
        std::string_view name = o.input;
        o.format = ends_with_ignoring_case(name, ".tsv") || ends_with_ignoring_case(name, ".tab") ? '\t' : ',';
    }
    return o;
}

// ---- conversion -----------------------------------------------------------------------------------------------------

// The cells of a column that a letter trims: the first is warned of where it is, the others counted and told in
// one line at the end, so that a list whose every address ends so does not fill standard error.
struct trimmed_cells {
    uint64_t more = 0;       // after the first
    std::string last_place;  // the row and line of the last
};

void check_cells(const csv_reader& r, const std::string_view* cells, cell_check* checks, const std::string* names,
                 size_t n, trimmed_cells* trimmed) {
    for (size_t i = 0; i < n; ++i) {
        const csv_cell& read = r.cells[i];
        const cell_check& c = checks[i] = check_classified_cell(cells[i], read.all, read.any, names, n);
        switch (c.fault) {
        case CELL_OK: break;
        case CELL_BYTE: {
            auto b = static_cast<unsigned char>(cells[i][c.at]);
            fail("%s: %s at byte %zu cannot be carried by an address list", where_cell(r, i, names, n).c_str(),
                 b == 0 ? "a NUL byte" : ("the byte " + shown(cells[i].substr(c.at, 1))).c_str(), c.at + 1);
        }
        case CELL_TOO_LONG:
            fail("%s: the cell is longer than the %zu bytes that a value of an address list holds",
                 where_cell(r, i, names, n).c_str(), MAX_VALUE);
        case CELL_TAGREF:
            fail("%s: %s would be taken as a tag reference when a letter is made",
                 where_cell(r, i, names, n).c_str(), shown(cells[i].substr(c.at, c.length)).c_str());
        }
        if (!c.trimmed) continue;
        if (trimmed[i].last_place.empty())
            warn("%s: a cell of several lines that ends in a blank, a tab or '\"': a letter drops them after its "
                 "last line",
                 where_cell(r, i, names, n).c_str());
        else
            ++trimmed[i].more;
        trimmed[i].last_place = where_row(r);
    }
}

void warn_of_more_trimmed(const trimmed_cells* trimmed, const std::string* names, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (trimmed[i].more > 0)
            warn("column %zu (%s): %llu more cell%s of several lines end%s so, the last in %s", i + 1,
                 names[i].c_str(), static_cast<unsigned long long>(trimmed[i].more), trimmed[i].more == 1 ? "" : "s",
                 trimmed[i].more == 1 ? "s" : "", trimmed[i].last_place.c_str());
}

// A read-back process that has gone: the report it made stands, or the reason is told here.
[[noreturn]] void reader_gone(readback_pool& readers) {
    int signal = 0;
    switch (readers.gone(signal)) {
    case READER_REPORTED:
        std::fputs(readers.report().c_str(), stderr);
        end_program(1);
    case READER_OUT_OF_MEMORY: out_of_memory();
    case READER_KILLED: fail("OOPS! a read-back process was ended by signal %d (%s)", signal, strsignal(signal));
    case READER_LOST: break;
    }
    fail("OOPS! a read-back process ended before it answered");
}

// Reader processes: one for each processor beyond this one's, two at most, one at least.
unsigned reader_count() {
    // sysconf gives -1 when the number is unknown, which leads to one reader.
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    return cpus >= 3 ? 2 : 1;
}

int convert(const options& o) {
    std::FILE* in = stdin;
    if (std::strcmp(o.input, "-") != 0) {
        input_label = o.input;
        in = std::fopen(o.input, "rb");
        if (!in) fail("cannot read: %s", std::strerror(errno));
    }
    output out;
    plan_output(out, o, in);
    readback_init();

    csv_reader r;
    csv_open(r, in, static_cast<unsigned char>(o.format), static_cast<uint32_t>(MAX_VALUE),
             static_cast<uint32_t>(MAX_COLUMNS));
    r.classes = value_classes();
    int got = csv_read_row(r);
    if (got < 0) csv_failed(r, nullptr, 0);
    if (got == 0) fail("the file is empty: its first row must name the columns");
    const size_t n = r.ncells;
    std::vector<std::string> names(n);
    check_header(r, names.data());

    size_t key_column = n;
    if (o.key) {
        std::string key;  // named as a header is
        header_name(o.key, key);
        for (size_t i = 0; i < n && key_column == n; ++i)
            if (same_tag_name(names[i], key)) key_column = i;
        if (key_column == n) fail("--key %s: no column has that name", o.key);
    }

    std::string text;
    append_head(text, names.data(), n);
    if (!readback_head(text, names.data(), n)) fail("OOPS! the list reader does not read the columns back");
    // Records are read back a batch at a time by reader processes while the next batches are made, and written
    // only once they came back exactly.
    readback_pool readers;
    if (!readers.open(n, reader_count())) fail("cannot start the read-back: %s", std::strerror(errno));

    open_output(out, o);
    write_out(out, text);

    std::vector<std::string_view> cells(n);
    std::vector<cell_check> checks(n);
    std::vector<trimmed_cells> trimmed(n);
    key_set keys;
    readback_batch batches[BATCHES];
    size_t oldest = 0, filling = 0;  // the oldest batch in work, the batch being filled
    auto written_once_checked = [&] {
        uint64_t row = 0;
        size_t column = 0;
        int answer = readers.wait_oldest(row, column);
        if (answer < 0) reader_gone(readers);
        if (answer == 0)
            fail("OOPS! row %llu, column %zu (%s) does not come back from the list reader exactly",
                 static_cast<unsigned long long>(row), column + 1, names[column].c_str());
        write_out(out, batches[oldest].text);
        readback_clear(batches[oldest]);
        oldest = (oldest + 1) % BATCHES;
    };
    auto hand_over = [&] {
        if (readers.in_work() == BATCHES - 1) written_once_checked();
        if (!readers.start(batches[filling])) reader_gone(readers);
        filling = (filling + 1) % BATCHES;
    };
    while ((got = csv_read_row(r)) > 0) {
        if (r.ncells != n)
            fail("%s has %u cell%s, but the header has %zu", where_row(r).c_str(), r.ncells, r.ncells == 1 ? "" : "s",
                 n);
        for (size_t i = 0; i < n; ++i) cells[i] = csv_cell_text(r, static_cast<uint32_t>(i));
        check_cells(r, cells.data(), checks.data(), names.data(), n, trimmed.data());
        if (key_column < n) {
            std::string_view key = cells[key_column];
            if (key.empty()) fail("%s: the key is empty", where_cell(r, key_column, names.data(), n).c_str());
            if (uint64_t first = keys.seen(key, r.row))
                warn("%s: the key %s repeats row %llu (brimox sends a letter to each person whose key matches)",
                     where_cell(r, key_column, names.data(), n).c_str(), shown(key).c_str(),
                     static_cast<unsigned long long>(first));
        }
        readback_batch& b = batches[filling];
        append_record(b.text, cells.data(), checks.data(), names.data(), n);
        readback_add(b, cells.data(), n, r.row);
        if (b.text.size() >= BATCH_SIZE) hand_over();
    }
    if (got < 0) csv_failed(r, names.data(), n);
    warn_of_more_trimmed(trimmed.data(), names.data(), n);
    hand_over();
    while (readers.in_work() > 0) written_once_checked();
    csv_close(r);
    if (in != stdin) std::fclose(in);
    close_output(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, reported like any other
    std::signal(SIGXFSZ, SIG_IGN);  // and so is a file grown to the size limit
    std::set_new_handler(out_of_memory);
    set_exit_hook(end_program);  // the reports of the list reader end the program the same way
    options o = parse_options(argc, argv);
    return convert(o);
}
