// Bytes compared and copied a word at a time (short compares and copies), and sixteen bytes looked at side by side.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

using byte_word = uint64_t;

// The word at p, which need not be aligned.
inline byte_word load_word(const void* p) {
    byte_word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// True when the n bytes (at most 32) at a and b are the same; reads only those bytes, a few at a time.
inline bool same_short(const char* a, const char* b, size_t n) {
    if (n >= 16)
        return load_word(a) == load_word(b) && load_word(a + 8) == load_word(b + 8) &&
               load_word(a + n - 16) == load_word(b + n - 16) && load_word(a + n - 8) == load_word(b + n - 8);
    if (n >= 8) return load_word(a) == load_word(b) && load_word(a + n - 8) == load_word(b + n - 8);
    if (n >= 4) {
        uint32_t x, y, z, t;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(&z, a + n - 4, 4);
        std::memcpy(&t, b + n - 4, 4);
        return x == y && z == t;
    }
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

// The pieces of the short copies below: each loads every word before it stores one (the ranges may overlap)
// and gives back what it loaded as two words in which every place holds one of the n bytes (some of them twice).
struct copied_words {
    byte_word first, last;
};
inline constexpr byte_word EVERY_PLACE = 0x0101010101010101u;
// 8 to 16 bytes: the first 8 and the last 8.
inline copied_words copy_eight_to_sixteen(char* dst, const char* src, size_t n) {
    const copied_words w = {load_word(src), load_word(src + n - 8)};
    std::memcpy(dst, &w.first, 8);
    std::memcpy(dst + n - 8, &w.last, 8);
    return w;
}
// 4 to 7 bytes: the first 4 and the last 4.
inline copied_words copy_four_to_seven(char* dst, const char* src, size_t n) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
    return {a * (EVERY_PLACE & 0x100000001u), b * (EVERY_PLACE & 0x100000001u)};
}
// 1 to 3 bytes: the first, the middle and the last.
inline copied_words copy_one_to_three(char* dst, const char* src, size_t n) {
    const auto a = static_cast<unsigned char>(src[0]), b = static_cast<unsigned char>(src[n / 2]),
               c = static_cast<unsigned char>(src[n - 1]);
    dst[0] = static_cast<char>(a);
    dst[n / 2] = static_cast<char>(b);
    dst[n - 1] = static_cast<char>(c);
    return {a * EVERY_PLACE, (b * EVERY_PLACE) << 32 | c * (EVERY_PLACE >> 32)};
}

// Copies n bytes (below 32) from src to dst with loads of 8, 4 or 1 bytes, every load made before any store: the
// two may overlap.
inline void copy_short(char* dst, const char* src, size_t n) {
    if (n >= 16) {
        const byte_word a = load_word(src), b = load_word(src + 8), c = load_word(src + n - 16),
                        d = load_word(src + n - 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + 8, &b, 8);
        std::memcpy(dst + n - 16, &c, 8);
        std::memcpy(dst + n - 8, &d, 8);
    } else if (n >= 8) {
        copy_eight_to_sixteen(dst, src, n);
    } else if (n >= 4) {
        copy_four_to_seven(dst, src, n);
    } else if (n > 0) {
        copy_one_to_three(dst, src, n);
    }
}

#if defined(__GNUC__)
// Sixteen bytes side by side, and the marks (all ones or zero in each place) that comparing them gives.
typedef unsigned char bytes16 __attribute__((vector_size(16)));
typedef signed char marks16 __attribute__((vector_size(16)));
// The byte b in all sixteen places.
template <unsigned char B>
inline constexpr bytes16 every16 = {B, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B};
#define BRIMOX_BYTE_VECTORS 1
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef BRIMOX_BYTE_VECTORS
// The marks of the places whose byte is one of the bytes Set.
template <unsigned char... Set>
inline marks16 marks_of(const bytes16& bytes) {
    return ((bytes == every16<Set>) | ...);
}
// Whether any place is marked.
inline bool any_marked(const marks16& marks) {
    uint64_t halves[2];
    std::memcpy(halves, &marks, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}
// The first marked place, or 16. The places lie in memory order: a word's first byte is its lowest on a
// little-endian machine and its highest on a big-endian one.
inline unsigned first_marked(const marks16& marks) {
    uint64_t halves[2];
    std::memcpy(halves, &marks, sizeof halves);
    const auto first = [](uint64_t word) {
        const int zeros =
            std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word);
        return static_cast<unsigned>(zeros) / 8;
    };
    if (halves[0] != 0) return first(halves[0]);
    if (halves[1] != 0) return 8 + first(halves[1]);
    return 16;
}
#ifdef __SSE2__
// One bit a place, the first place lowest, gathered by the processor in one instruction.
inline uint32_t marked_bits(const marks16& marks) {
    return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<const __m128i&>(marks)));
}
#define BRIMOX_MARK_BITS 1
#endif
#ifdef BRIMOX_MARK_BITS
// One bit for each of the sixteen bytes above 127, the first lowest.
inline uint32_t high_bits(const bytes16& bytes) { return marked_bits(reinterpret_cast<const marks16&>(bytes)); }
#endif
// first_marked from one bit a place where they are gathered at once (the seventeenth bit stands for none): fewer
// instructions where the place is used right away.
inline unsigned first_marked_gathered(const marks16& marks) {
#ifdef BRIMOX_MARK_BITS
    return static_cast<unsigned>(std::countr_zero(marked_bits(marks) | 0x10000u));
#else
    return first_marked(marks);
#endif
}

// Copies n bytes (at most 16) from src to dst as copy_short does and tells whether none of them is one of the bytes
// Set, looking at the words it copies (a look at dst right after would wait for the copy's stores to land).
template <unsigned char... Set>
inline bool copy_sixteen_lacking(char* dst, const char* src, size_t n) {
    if (n == 0) return true;
    const copied_words w = n >= 8   ? copy_eight_to_sixteen(dst, src, n)
                           : n >= 4 ? copy_four_to_seven(dst, src, n)
                                    : copy_one_to_three(dst, src, n);
    // Put together in registers: a load of the two words from memory would wait as well.
    typedef uint64_t words2 __attribute__((vector_size(16)));
    const words2 pair = {w.first, w.last};
    return !any_marked(marks_of<Set...>(reinterpret_cast<const bytes16&>(pair)));
}

// The place of the first of the sixteen bytes at p that is one of the bytes Set, or 16 when none is.
template <unsigned char... Set>
inline unsigned sixteen_first(const unsigned char* p) {
    bytes16 bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    return first_marked(marks_of<Set...>(bytes));
}
#endif

// True when none of the n bytes (at most 16) at p is one of the bytes Set, where 16 bytes from p can be read
// (whatever those past the n hold); false, not looked at, for more than 16. Without byte vectors, false.
template <unsigned char... Set>
inline bool sixteen_lack(const unsigned char* p, size_t n) {
#ifdef BRIMOX_BYTE_VECTORS
    // From kept + 16 - k on, the first k of sixteen places are kept.
    static constexpr signed char kept[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    if (n > 16) return false;
    bytes16 bytes;
    marks16 keep;
    std::memcpy(&bytes, p, sizeof bytes);
    std::memcpy(&keep, kept + 16 - n, sizeof keep);
    return !any_marked(marks_of<Set...>(bytes) & keep);
#else
    (void)p;
    (void)n;
    return false;
#endif
}
