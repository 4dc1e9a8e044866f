// Shared scanner vocabulary: table numbers, make opcodes, make codes, limits, owned texts and bounded lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

// ---- limits -------------------------------------------------------------
inline constexpr uint16_t MAXTAGS = 64;
inline constexpr uint16_t MAXBUFFER = 1024;
inline constexpr uint16_t MAXTAGNOS = 64;
inline constexpr uint16_t MAXTABLENOS = 64;
inline constexpr uint16_t MAXPARSETABS = 64;
inline constexpr uint16_t MAXSUPTABS = 64;
inline constexpr uint16_t MAXPICKS = 64;
inline constexpr uint16_t MAXWILDCARDS = 16;

// The byte that stands for a NUL character in every text the scanner hands out.
inline constexpr int NUL_STANDIN = 128;

// ---- parse table numbers (alphabetical, which is also numeric order) -----
using tableno = uint16_t;
enum : tableno {
    BACKSLASH_TABLENO = 0,
    BINARY_TABLENO = 1,
    CHARACTER_SEARCH_TABLENO = 2,
    CHARACTER_TABLENO = 3,
    COLLECT_TAGFILL_TABLENO = 4,
    COLLECT_TOKEN_TABLENO = 5,
    COLLECT_WORD_TABLENO = 6,
    COMMENT_TABLENO = 7,
    CONTINUATION_TABLENO = 8,
    DECIMAL_TABLENO = 9,
    EOF_TABLENO = 10,
    EOL_TABLENO = 11,
    ERASE_LETTER_LINE_TABLENO = 12,
    FILENAME_FILE_TABLENO = 13,
    FILENAME_HERE_TABLENO = 14,
    FILENAME_LINE_TABLENO = 15,
    FLAGS_TABLENO = 16,
    HEX_TABLENO = 17,
    LETTER_LINE_TABLENO = 18,
    MACRO_TABLENO = 19,
    OCTAL_TABLENO = 20,
    OVERWRITE_FLAGS_TABLENO = 21,
    RESOLVE_TAGFILL_TABLENO = 22,
    TAGFILL_LINE_TABLENO = 23,
    TOKEN_BACKSLASH_TABLENO = 24,
    TOKEN_FILE_TABLENO = 25,
    TOKEN_HERE_TABLENO = 26,
    TOKEN_LINE_TABLENO = 27,
    WORD_FILE_TABLENO = 28,
    WORD_HERE_TABLENO = 29,
    WORD_LINE_TABLENO = 30,
};
inline constexpr int NUM_PARSE_TABLES = 31;
inline constexpr int TABLE_SLOTS = 257;   // slot 0 end of input, slot c+1 character c
inline constexpr int EOF_SLOT = 0;

// ---- make opcodes (shared by the parse tables and the SUP tables) -------
enum : int16_t {
    MAKE_FILL = 256,
    MAKE_RANGES = 257,
    MAKE_CHARS = 258,
    MAKE_END = 259,
    MAKE_COPY = 260,
};

// ---- make codes: the scanner actions -------------------------------------
enum : uint8_t {
    ESCAPE_CASE = 0,
    SEARCH_CASE = 1,
    DIGIT_CASE = 2,
    COLUMN_CASE = 3,
    CONTINUED_LINE_CASE = 4,
    NUMBER_ESCAPE_CASE = 5,
    NUL_CASE = 6,
    DATE_CASE = 7,
    NUMBER_END_CASE = 8,
    COMMENT_END_CASE = 9,
    TAGREF_END_CASE = 10,
    TAGFILL_EOF_CASE = 11,
    COLLECT_END_CASE = 12,
    SKIP_CASE = 13,
    SKIP_LINE_CASE = 14,
    STOP_CASE = 15,
    EOF_END_CASE = 16,
    LINE_END_CASE = 17,
    QUOTE_CASE = 18,
    TAGFILL_LINE_END_CASE = 19,
    SIGN_CASE = 20,
    PROMPT_CASE = 21,
    UNESCAPE_CASE = 22,
    ERASE_END_CASE = 23,
    COMMENT_CASE = 24,
    CONTINUATION_CASE = 25,
    FILENAME_START_CASE = 26,
    TAGREF_CASE = 27,
    TAGFILL_START_CASE = 28,
    TOKEN_START_CASE = 29,
    WORD_START_CASE = 30,
    TAGREF_ABANDON_CASE = 31,
    STORE_CASE = 32,
    FLAGS_CASE = 34,
    STORE_END_CASE = 35,
    TOKEN_ESCAPE_CASE = 36,
    NAMED_ESCAPE_CASE = 37,
    LONG_DATE_CASE = 38,
    END_CASE = 39,
    LITERAL_CASE = 40,
};

// ---- owned texts ------------------------------------------------------------
// A heap text owned by whoever holds the reference; an empty reference is "absent" (none).
struct text_free {
    void operator()(char* p) const noexcept { std::free(p); }
};
using owned_text = std::unique_ptr<char, text_free>;

// Every text's heap block holds at least TEXT_BLOCK_MIN bytes, all of them set (past the text's NUL to anything), so
// the first TEXT_BLOCK_MIN bytes of any text may be read whatever its length.
inline constexpr size_t TEXT_BLOCK_MIN = 32;

// A fresh heap copy of s (terminated). Out of memory is fatal.
owned_text text_copy(std::string_view s);
// Empties t; its block is kept for a later text (or freed when enough are kept).
void text_give_up(owned_text& t);
// A fresh zero-filled heap block of n bytes (or more). Out of memory is fatal.
owned_text text_alloc(size_t n);

// ---- bounded lists -------------------------------------------------------------
// A fixed-size list: capacity, entries in use, and an element array allocated once at start.
template <class T>
struct bounded_list {
    uint16_t len = 0;
    uint16_t k = 0;
    T* a = nullptr;
};
