// Character sources: FILER blocks in text mode, the ARGER over default texts and words, STRING copies.
#include "input/getter.h"

#include "launch/env.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/path.h"
#include "scanner/c.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

constexpr const char* kModule = "getter";

constexpr int CTRL_Z = 0x1A;
constexpr int CR = 0x0D;
// What a file's stream reads ahead in one call: a long address list is otherwise read 4 KiB a call.
constexpr size_t FILE_READ_AHEAD = size_t{64} * 1024;

getter* new_getter(uint16_t kind) {
    auto* g = static_cast<getter*>(std::calloc(1, sizeof(getter)));
    NEED_MEMORY(g);
    g->kind = kind;
    g->lineno = 1;
    return g;
}

[[noreturn]] void no_such_kind(const getter* g) { FATAL("OOPS! No such GCASEOF as %x", g->kind); }

// Forgets what the stream's buffer was seen to hold, as the getter goes to another place of its file.
void forget_clean(filer_part& f) { f.clean_from = f.clean_to = 0; }

// The stream moved to offset (fseeko's whence and offset); false when it cannot be.
bool seek_stream(filer_part& f, off_t offset, int whence) {
    forget_clean(f);
    return stream_seek(f.stream, offset, whence);
}

// Up to one block of raw bytes from the file. A stream that reads only once is read through its replay copy:
// bytes before the end of the copy come from it, later ones from the stream and are added to it.
size_t read_raw(getter* g) {
    filer_part& f = g->file;
    if (!f.replay) {
#ifdef __GLIBC__
        // A whole block that the stream's buffer holds is copied from it as getc_unlocked takes a byte; the
        // buffer's bytes from there on are looked at once for a carriage return or a byte 26.
        std::FILE* const s = f.stream;
        if (s->_IO_read_end - s->_IO_read_ptr >= static_cast<ptrdiff_t>(f.size)) {
            const auto* const from = reinterpret_cast<const unsigned char*>(s->_IO_read_ptr);
            if (f.next < f.clean_from || f.next >= f.clean_to) {
                const auto held = static_cast<size_t>(s->_IO_read_end - s->_IO_read_ptr);
                const auto* const cr = static_cast<const unsigned char*>(std::memchr(from, CR, held));
                const size_t before_cr = cr ? static_cast<size_t>(cr - from) : held;
                const auto* const z = static_cast<const unsigned char*>(std::memchr(from, CTRL_Z, before_cr));
                f.clean_from = f.next;
                f.clean_to = f.next + static_cast<off_t>(z ? static_cast<size_t>(z - from) : before_cr);
            }
            std::memcpy(f.buffer, from, f.size);
            s->_IO_read_ptr += f.size;
            return f.size;
        }
#endif
        // The program has one thread: the stream's lock is not taken.
        size_t raw = fread_unlocked(f.buffer, 1, f.size, f.stream);
        if (ferror_unlocked(f.stream)) FATAL("Read error _Z %d", f.size);
        return raw;
    }
    const off_t kept = replay_size(f.replay);
    size_t got = 0;
    if (f.next < kept) {
        got = static_cast<size_t>(std::min<off_t>(f.size, kept - f.next));
        if (!replay_read(f.replay, f.next, f.buffer, got)) FATAL("Read error _Z %d", f.size);
    }
    if (got < f.size) {
        size_t more = std::fread(f.buffer + got, 1, f.size - got, f.stream);
        if (std::ferror(f.stream)) FATAL("Read error _Z %d", f.size);
        if (!replay_append(f.replay, f.buffer + got, more))
            FATAL("Can't keep a copy of %s to read it again", f.filename);
        got += more;
    }
    return got;
}

// Reads one block in text mode into the buffer: carriage returns dropped, a byte 26 ends the data (the stream
// is left on it, so every later read stops there again). Returns the number of characters delivered.
uint32_t read_block_bytes(getter* g, bool* read_nothing) {
    filer_part& f = g->file;
    *read_nothing = true;
    for (;;) {
        size_t raw = read_raw(g);
        if (raw == 0) return 0;
        *read_nothing = false;
        const off_t from = f.next;
        f.next += static_cast<off_t>(raw);
        // Most blocks hold neither a carriage return nor a byte 26: they are delivered as read.
        if (from >= f.clean_from && f.next <= f.clean_to) return static_cast<uint32_t>(raw);
        if (!std::memchr(f.buffer, CR, raw) && !std::memchr(f.buffer, CTRL_Z, raw)) return static_cast<uint32_t>(raw);
        size_t out = 0;
        for (size_t i = 0; i < raw; ++i) {
            unsigned char c = f.buffer[i];
            if (c == CTRL_Z) {
                const off_t after = static_cast<off_t>(raw - i);
                if (!f.replay) seek_stream(f, -after, SEEK_CUR);
                f.next -= after;
                return static_cast<uint32_t>(out);
            }
            if (c != CR) f.buffer[out++] = c;
        }
        if (out > 0) return static_cast<uint32_t>(out);
        f.tell = f.next;  // a block of carriage returns only
    }
}

// The same, with a NUL after the characters (the buffer holds a byte more than a block).
uint32_t read_block(getter* g, bool* read_nothing) {
    const uint32_t n = read_block_bytes(g, read_nothing);
    g->file.buffer[n] = '\0';
    return n;
}

void filer_fill(getter* g) {
    filer_part& f = g->file;
    const off_t held = f.tell;
    const unsigned char first = f.buffer[0];
    f.tell = f.next;
    g->curp = f.buffer;
    bool read_nothing;
    g->count = read_block(g, &read_nothing);
    // At the end of the file nothing was read: the block before stays in the buffer but for its first byte, so
    // that going back into it (as each alternative that met the end does) reads nothing again.
    f.kept_tell = read_nothing && held != f.tell ? held : -1;
    f.kept_first = first;
    if (g->count == 0) g->eof = 1;
}

void string_next(getter* g) {
    if (g->curp) {
        g->count = 0;
        g->eof = 1;
    } else {
        g->curp = reinterpret_cast<unsigned char*>(g->str.text);
        g->count = static_cast<uint32_t>(std::strlen(g->str.text));
    }
}

// Inner level: moves on to the next entry and delivers the blank that precedes it.
void arger_next_entry(getter* g) {
    arger_part& a = g->arg;
    if (!a.z && !a.doing) {
        a.doing = 1;
        a.k = 0;
        a.z = a.argv[0];
    }
    if (!a.z) {
        g->count = 0;
        g->eof = 1;
        return;
    }
    g->curp = reinterpret_cast<unsigned char*>(const_cast<char*>(a.z));
    g->count = static_cast<uint32_t>(std::strlen(a.z));
    ++a.k;
    a.z = a.doing ? a.argv[a.k] : a.envv[a.k];
    getter_ungetc(g, ' ');
}

void arger_next(getter* g) {
    arger_part& a = g->arg;
    if (!a.have) {
        arger_next_entry(g);
        return;
    }
    int c;
    for (;;) {
        c = wild_getc(g);
        if (c != -1) break;
        a.have = 0;
        g->count = a.count;
        a.count = 0;
        c = getter_getc(g);
        ++a.nchars;
        a.count = g->count;
        g->count = 0;
        a.have = 1;
        if (c == '%' && !a.reading_wildcard) {
            wild_expand(g);
            continue;
        }
        if (c == '~') c = '=';
        break;
    }
    if (c == -1) {
        g->eof = 1;
        return;
    }
    getter_ungetc(g, c);
}

}  // namespace

int getter_refill(getter* g) {
    switch (g->kind) {
    case FILER: filer_fill(g); break;
    case ARGER: arger_next(g); break;
    case STRING: string_next(g); break;
    default: no_such_kind(g);
    }
    if (g->eof) return -1;
    return getter_getc(g);
}

getter* getter_open_file(const char* name) {
    std::FILE* stream = std::fopen(host_path(name).c_str(), "rbe");
    if (!stream) OPEN_FAILED("read from", name);  // out of memory: the stream's own record
    getter* g = new_getter(FILER);
    g->file.filename = name;
    g->file.stream = stream;
    g->file.size = FILER_BLOCK_SIZE;
    // Without the memory the stream keeps its own, smaller buffer.
    g->file.read_ahead = static_cast<char*>(std::malloc(FILE_READ_AHEAD));
    if (g->file.read_ahead) read_ahead_into(stream, g->file.read_ahead, FILE_READ_AHEAD);
    if (stream_reads_once(stream)) {
        g->file.replay = replay_open();
        if (!g->file.replay) FATAL("Can't keep a copy of %s to read it again", name);
    }
    g->file.buffer = static_cast<unsigned char*>(std::calloc(1, FILER_BLOCK_SIZE + 1 + FILER_BUFFER_PADDING));
    NEED_MEMORY(g->file.buffer);
    g->curp = g->file.buffer;
    filer_fill(g);
    return g;
}

off_t getter_file_size(const getter* g) {
    if (g->kind != FILER || g->file.replay) return -1;
    std::FILE* file = g->file.stream;
    // A disk file's size is its status's; anything else that can be gone back in is measured by going to its end.
    if (const off_t size = regular_file_size(file); size >= 0) return size;
    const off_t position = stream_tell(file);
    if (position < 0 || !stream_seek(file, 0, SEEK_END)) return -1;
    const off_t size = stream_tell(file);
    if (!stream_seek(file, position, SEEK_SET)) return -1;
    return size;
}

bool getter_read_from_memory(getter* g, char* data, size_t n) {
    if (g->kind != FILER || g->file.replay) return false;
    std::FILE* file = g->file.stream;
    // The getter reads the stream a block at a time: the stream stands just after the bytes it has read. The
    // file's bytes are read beside the stream, which stays where it is until it is given up.
    const off_t position = g->file.next;
    std::FILE* memory = read_file_at(file, data, n, 0) ? open_memory_for_reading(data, n) : nullptr;
    if (!memory) return false;
    std::fclose(file);
    std::free(g->file.read_ahead);
    g->file.read_ahead = nullptr;
    g->file.stream = memory;
    seek_stream(g->file, position, SEEK_SET);
    return true;
}

getter* getter_open_args(char* const* environment, char* const* argv, const char* const* names) {
    static char* const no_words[] = {nullptr};
    getter* g = new_getter(ARGER);
    int n = 0;
    while (names[n]) ++n;
    g->arg.envv = static_cast<char**>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
    NEED_MEMORY(g->arg.envv);
    get_envv(environment, g->arg.envv, names);
    g->arg.argv = (argv && argv[0]) ? argv + 1 : no_words;
    g->arg.z = g->arg.envv[0];
    g->arg.have = 1;
    g->arg.wild.pkz = &wildcard_answers;
    g->arg.wild.lines = "";
    return g;
}

getter* getter_open_string(std::string_view text) {
    getter* g = new_getter(STRING);
    g->str.text = text_copy(text).release();
    return g;
}

void getter_save(const getter* g, getter* state) {
    if (g->kind > STRING) no_such_kind(g);
    *state = *g;
}

void getter_restore(const getter* state, getter* g) {
    switch (g->kind) {
    case FILER: {
        bool other_block = state->file.tell != g->file.tell;
        const bool kept = other_block && g->file.kept_tell >= 0 && g->file.kept_tell == state->file.tell;
        const unsigned char first = g->file.kept_first;
        *g = *state;
        if (kept) {
            // The stream stands at the end of the file, which is where the block's reading goes on.
            g->file.buffer[0] = first;
        } else if (other_block) {
            // A copy of what a pipe gave is read at the offset itself; a file is sought.
            if (!g->file.replay && !seek_stream(g->file, g->file.tell, SEEK_SET))
                FATAL("Can't seek %ld bytes from %d", static_cast<long>(g->file.tell), 0);
            g->file.next = g->file.tell;
            bool read_nothing;
            read_block(g, &read_nothing);
            g->file.kept_tell = -1;
        }
        break;
    }
    case ARGER:
    case STRING: *g = *state; break;
    default: no_such_kind(g);
    }
}

int getter_close(getter* g) {
    if (!g) return 0;
    switch (g->kind) {
    case FILER: {
        std::free(g->file.buffer);
        g->file.buffer = nullptr;
        replay_close(g->file.replay);
        g->file.replay = nullptr;
        const bool failed = !close_stream(g->file.stream);
        g->file.stream = nullptr;
        std::free(g->file.read_ahead);
        g->file.read_ahead = nullptr;
        if (failed) FATAL("Closing file");
        break;
    }
    case ARGER:
        // The default texts are the heap copies that get_envv made for this getter alone.
        if (g->arg.envv)
            for (char** p = g->arg.envv; *p; ++p) std::free(*p);
        std::free(g->arg.envv);
        g->arg.envv = nullptr;
        break;
    case STRING:
        std::free(g->str.text);
        g->str.text = nullptr;
        break;
    default: no_such_kind(g);
    }
    return 0;
}

void getter_free(getter* g) {
    if (!g) return;
    getter_close(g);
    std::free(g);
}

namespace {

// How much of a line a syntax error shows, and how far before the character the shown part begins when the
// line is longer.
constexpr size_t SHOWN_LINE = 160;
constexpr size_t SHOWN_BEFORE = 80;

// The part of a line or text that a syntax error shows: the characters from `from` on, at most SHOWN_LINE.
struct shown_part {
    explicit shown_part(size_t at) : from(at < SHOWN_LINE ? 0 : at - SHOWN_BEFORE) {}
    void add(char c) {
        if (column >= from && n < SHOWN_LINE) bytes[n++] = c;
        ++column;
    }
    void add(const char* s) {
        while (*s) add(*s++);
    }
    bool full() const { return n == SHOWN_LINE; }

    const size_t from;
    size_t column = 0;  // characters added so far
    size_t n = 0;
    char bytes[SHOWN_LINE];
};

// Where a line of the file lies, read again from the file's start as a FILER delivers it (carriage returns
// dropped, a byte 26 ends the data).
struct file_line {
    bool found = false;   // the file has the line: at least one of its characters (its line feed included)
    off_t start = 0;      // the raw offset of its first character
    int64_t point = -1;   // the characters of the line before the reading point (all of them when the point lies
                          // beyond the line), or -1 when the point lies before the line or is not known
};

// Finds line `lineno`, and the getter's reading point: the character `index` of the block that begins at raw
// offset `tell` (-1: not known). The program ends after the report, so the stream's position no longer matters.
file_line find_file_line(std::FILE* stream, uint32_t lineno, off_t tell, int64_t index) {
    file_line line;
    if (!stream || std::fseek(stream, 0, SEEK_SET) != 0) return line;
    std::clearerr(stream);
    uint32_t n = 1;
    int64_t column = 0;   // characters of line `lineno` so far
    int64_t in_block = 0;  // characters delivered from raw offset tell on
    off_t raw = 0;
    unsigned char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, stream)) > 0;) {
        for (size_t i = 0; i < got; ++i, ++raw) {
            const unsigned char c = block[i];
            if (c == CTRL_Z) {
                if (line.found && index >= 0) line.point = column;
                return line;
            }
            if (c == CR) continue;
            if (index >= 0 && raw >= tell && in_block++ == index) {
                if (line.found) {
                    line.point = column;
                    return line;
                }
                index = -1;  // before the line
            }
            if (n != lineno) {
                if (c == '\n') ++n;
                continue;
            }
            if (!line.found) line.start = raw;
            line.found = true;
            if (c == '\n') {
                if (index >= 0) line.point = column;  // beyond the line
                return line;
            }
            ++column;
        }
    }
    if (line.found && index >= 0) line.point = column;
    return line;
}

// Adds the line that begins at raw offset start, as a FILER delivers it.
void add_file_line(std::FILE* stream, off_t start, shown_part& part) {
    if (std::fseek(stream, start, SEEK_SET) != 0) return;
    std::clearerr(stream);
    unsigned char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, stream)) > 0;) {
        for (size_t i = 0; i < got; ++i) {
            const unsigned char c = block[i];
            if (c == CTRL_Z || c == '\n' || part.full()) return;
            if (c != CR) part.add(static_cast<char>(c));
        }
    }
}

// The column of the last character read on a FILER's line, counted from 0: `last`, as the character counter
// gives it, plus the multiple of 65,536 that the counter lost on a longer line, as the reading point shows it.
size_t real_column(size_t last, const file_line& line) {
    if (line.point <= 0) return last;
    const int64_t wrapped = line.point - 1 - static_cast<int64_t>(last);
    if (wrapped <= 0) return last;
    return last + static_cast<size_t>((wrapped + 0x8000) / 0x10000 * 0x10000);
}

// The index in a FILER's block of the character after the last one read, or -1 when the block does not hold it.
int64_t reading_index(const getter* g) {
    const unsigned char* const buffer = g->file.buffer;
    if (!buffer || g->curp < buffer || g->curp > buffer + g->file.size) return -1;
    int64_t index = g->curp - buffer;
    if (g->_save != 0 && index > 0) --index;  // the character pushed back is still to be read
    return index;
}

// The shown part, and under it a caret below character `at` (counted from 0).
void show_with_caret(const shown_part& part, size_t at) {
    const std::string_view text(part.bytes, part.n);
    std::fputs("    ", stderr);
    put_shown(stderr, text);
    std::fputs("\n    ", stderr);
    for (size_t k = shown_width(text.substr(0, std::min(at - part.from, part.n))); k > 0; --k) std::fputc(' ', stderr);
    std::fputs("^\n", stderr);
}

}  // namespace

void report_syntax_error(const getter* g, const char* format, ...) {
    // After a line feed the character count stands at all ones until the next character: no character of the
    // new line has been read yet.
    const unsigned charno = g->charno == 0xFFFF ? 0 : g->charno;
    if (linux_reports_used()) {
        // "brimox: FILE:LINE:COLUMN: error: text", the text "syntax error" when the grammar gives none.
        std::fputs("brimox: ", stderr);
        if (g->kind == FILER) {
            put_shown(stderr, g->file.filename);
            std::fprintf(stderr, ":%lu:%u: ", static_cast<unsigned long>(g->lineno), charno > 0 ? charno : 1);
        }
        std::fputs("error: ", stderr);
        char text[512];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        std::fputs(text[0] ? text : "syntax error", stderr);
        std::fputs("\n", stderr);
    } else {
    switch (g->kind) {
    case FILER:
        std::fprintf(stderr, "SYNTAX_ERROR in file %s line %lu character %u\n", g->file.filename,
                     static_cast<unsigned long>(g->lineno), charno);
        break;
    case ARGER:
    case STRING: std::fputs("OOPS! SYNTAX_ERROR in arguments: \n    ", stderr); break;
    default: std::fputs("OOPS! -- SYNTAX_ERROR\n", stderr); break;
    }
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputs("\n", stderr);
    }
    // The place itself: the line of the file, or the text read, with a caret under the last character read.
    size_t last = charno > 0 ? charno - 1 : 0;
    if (g->kind == FILER) {
        const file_line line = find_file_line(g->file.stream, g->lineno, g->file.tell, reading_index(g));
        if (line.found) {
            last = real_column(last, line);
            shown_part part(last);
            add_file_line(g->file.stream, line.start, part);
            show_with_caret(part, last);
        }
    } else if (g->kind == STRING && g->str.text) {
        size_t read = g->curp ? static_cast<size_t>(g->curp - reinterpret_cast<unsigned char*>(g->str.text)) : 0;
        if (g->_save != 0 && read > 0) --read;
        last = read > 0 ? read - 1 : 0;
        shown_part part(last);
        part.add(g->str.text);
        show_with_caret(part, last);
    } else if (g->kind == ARGER) {
        // The text an ARGER reads: every default text, then every word, each after a blank.
        const int64_t read = static_cast<int64_t>(g->arg.nchars) - static_cast<int64_t>(g->_save);
        last = read > 0 ? static_cast<size_t>(read - 1) : 0;
        shown_part part(last);
        const char* const* const lists[] = {g->arg.envv, g->arg.argv};
        for (const char* const* list : lists) {
            for (const char* const* p = list; p && *p; ++p) {
                part.add(' ');
                part.add(*p);
            }
        }
        show_with_caret(part, last);
    }
    program_exit(1);
}
