// The character source record (files, argument text, strings) with its inline read and push-back.
#pragma once

#include "scanner/typedef.h"

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

struct replay_copy;

// Kinds of getter (GCASEOF codes).
enum : uint16_t {
    FILER = 0,
    ARGER = 1,
    STRING = 2,
};

inline constexpr uint16_t FILER_BLOCK_SIZE = 512;
// Zero bytes after a FILER's buffer (its block and the NUL after it), so that a reader may look at the bytes
// from any place of the block in groups of this many without looking for the block's end first.
inline constexpr uint16_t FILER_BUFFER_PADDING = 32;

// Wildcard state of an ARGER.
struct wild_state {
    bounded_list<owned_text>* pkz;  // the wildcard answer table
    uint16_t k;                     // wildcards this source has met
    const char* lines;              // rest of the answer being delivered ("" when none)
};

struct filer_part {
    unsigned char* buffer;  // the block buffer, owned; a NUL follows the block's characters
    uint16_t size;          // always 512
    off_t tell;             // raw file offset at which the block in the buffer began
    off_t next;             // raw file offset of the stream, just after the bytes read so far
    const char* filename;   // the name as the opener gave it (kept, not copied)
    std::FILE* stream;
    replay_copy* replay;    // owned; for a stream that reads only once (a pipe), what was read from it, else null
    char* read_ahead;       // owned; the stream's own buffer (freed once the stream is closed), or null
    off_t kept_tell;        // after a fill that read nothing (the end of the file): where the block still in the
                            // buffer began, its first byte kept_first (the end's NUL stands there); else -1
    unsigned char kept_first;
    // Raw file offsets whose bytes were seen in the stream's buffer to hold no carriage return and no byte 26
    // (clean_from == clean_to: none); forgotten when the getter goes to another place or takes another stream.
    off_t clean_from, clean_to;
};

struct arger_part {
    char** envv;             // default texts then an empty slot; the array is owned, the texts are not
    char* const* argv;       // command-line words after the program's name (advanced by wildcards)
    uint8_t doing;           // 0 while default texts are read, 1 for command-line words
    uint32_t k;              // index of the next entry (the words can number more than 65,535)
    const char* z;           // that next entry; null at the end
    uint32_t count;          // characters of the current entry not yet taken
    uint8_t have;            // 1 at the outer level of a read
    uint32_t nchars;         // characters taken from the entries so far
    uint8_t reading_wildcard;  // while set, '%' is an ordinary character
    wild_state wild;
};

struct string_part {
    char* text;  // private copy, owned
};

struct getter {
    unsigned char* curp;  // next character of the fast path
    uint32_t count;       // characters still available at .curp
    int16_t push;         // the pushed-back character
    uint32_t _save;       // 0, or .count at the push-back plus 1
    uint16_t eof;         // the kind has reported end of data
    uint16_t kind;        // FILER, ARGER or STRING
    union {
        filer_part file;
        arger_part arg;
        string_part str;
    };
    uint32_t lineno;   // current line, 1 after opening
    uint16_t charno;   // characters consumed on the current line
    uint16_t virtual_; // newlines still to come that start no new line
};

// The scanner's position counting, for a getter or for a reader that counts ahead of one in the getter's block
// (a record with .lineno and .charno).
// The position before the next line's first character.
template <class Position>
inline void position_next_line(Position* p) {
    ++p->lineno;
    p->charno = 0xFFFF;
}
// n characters taken on the line.
template <class Position>
inline void position_chars(Position* p, uint32_t n) {
    p->charno = static_cast<uint16_t>(p->charno + n);
}
// A line feed: one that a '\n' escape announced (.virtual_) starts no line.
inline void position_line_step(getter* g) {
    if (g->virtual_ > 0) --g->virtual_;
    else position_next_line(g);
}
// A character taken and stored: a line feed among them steps the line after it is counted.
inline void position_count(getter* g, int ch) {
    position_chars(g, 1);
    if (ch == '\n') position_line_step(g);
}
// A line feed taken as the end of a line: the position is at the next line's first character.
inline void position_line(getter* g) {
    position_line_step(g);
    position_chars(g, 1);
}

// The slow path of a read: asks the kind for more and returns the next character or -1.
int getter_refill(getter* g);

// Next character 0..255, a pushed-back value, or -1 at end of data.
inline int getter_getc(getter* g) {
    if (g->count != 0) {
        --g->count;
        return *g->curp++;
    }
    if (g->_save != 0) {
        g->count = g->_save - 1;
        g->_save = 0;
        return g->push;
    }
    if (g->eof) return -1;
    return getter_refill(g);
}

// Pushes one character back; a second push-back before a read replaces the first character.
inline void getter_ungetc(getter* g, int c) {
    g->push = static_cast<int16_t>(c);
    g->eof = 0;
    if (g->_save == 0) {
        g->_save = g->count + 1;
        g->count = 0;
    }
}

// A new FILER on the named file with its first block read; an open failure is reported and ends the program.
getter* getter_open_file(const char* name);
// A new ARGER over the default texts of the named variables, then the words after argv[0].
getter* getter_open_args(char* const* environment, char* const* argv, const char* const* names);
// A new STRING getter on a private copy of text.
getter* getter_open_string(std::string_view text);

// The length of a FILER's file when the file can be gone back in (a disk file, not a pipe), else -1. The
// reading position is kept.
off_t getter_file_size(const getter* g);
// Serves the rest of a FILER's reading from the n bytes at data, the whole file as getter_file_size measured
// it, which must outlive the getter: going back in the file then reads nothing from the disk. The reading
// position is kept. False, with the getter as it was, when the file cannot be read into data or served so.
bool getter_read_from_memory(getter* g, char* data, size_t n);

// Copies the whole state aside / puts it back (a FILER re-reads its block when the buffer holds another).
void getter_save(const getter* g, getter* state);
void getter_restore(const getter* state, getter* g);

// Releases the source (not the record); nothing for null. Returns 0.
int getter_close(getter* g);
// Closes the getter and frees the record.
void getter_free(getter* g);

// Owns a getter record: closes and frees it when it goes out of scope.
struct getter_closer {
    void operator()(getter* g) const noexcept { getter_free(g); }
};
using getter_ptr = std::unique_ptr<getter, getter_closer>;

// Reports unreadable text at the getter's position, then the formatted message, then ends the program (status 1).
[[noreturn]] void report_syntax_error(const getter* g, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes the non-empty default texts of an ARGER's envv list to standard error.
void show_defaults(char* const* envv);
// Delivers the next answer character of an ARGER's wildcard, or -1 when the answer is used up.
int wild_getc(getter* g);
// Fills the wildcard whose opening '%' the ARGER has just taken.
void wild_expand(getter* g);
