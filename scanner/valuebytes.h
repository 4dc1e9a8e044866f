// The classes of the bytes of a tag value: plain, or a reference, a line break or the end, and the looks for them.
#pragma once

#include "platform/words.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// What a byte of a tag value asks for where the value is stored or copied: nothing (a plain byte), or one of these
// bits; the line breaks are indented under the reference.
enum : uint8_t { VALUE_PLAIN = 0, VALUE_REFERENCE = 1, VALUE_LINE_FEED = 2, VALUE_FORM_FEED = 4, VALUE_END = 8 };
inline constexpr uint8_t VALUE_BREAK = VALUE_LINE_FEED | VALUE_FORM_FEED;
inline constexpr auto VALUE_BYTE = [] {
    std::array<uint8_t, 256> t{};
    t['\0'] = VALUE_END;
    t['<'] = VALUE_REFERENCE;
    t['\n'] = VALUE_LINE_FEED;
    t['\f'] = VALUE_FORM_FEED;
    return t;
}();
// True when the n bytes at p (at most 16, with 16 bytes there to read) are known to be plain; false when they are
// not, or when that is not looked at here (more than 16, or no byte vectors).
inline bool plain_value_bytes(const unsigned char* p, size_t n) { return sixteen_lack<'\0', '<', '\n', '\f'>(p, n); }
#ifdef BRIMOX_BYTE_VECTORS
// Copies n bytes (at most 16) as copy_short does; true when they are plain.
inline bool copy_plain_bytes(char* dst, const char* src, size_t n) {
    return copy_sixteen_lacking<'\0', '<', '\n', '\f'>(dst, src, n);
}
#ifdef BRIMOX_MARK_BITS
// A bit for each of the sixteen bytes that is not plain, the first lowest.
inline uint32_t unplain_bits(const bytes16& bytes) { return marked_bits(marks_of<'\0', '<', '\n', '\f'>(bytes)); }
#endif
// The place of the first byte that is not plain among the sixteen at p, or 16.
inline unsigned first_unplain_of16(const unsigned char* p) { return sixteen_first<'\0', '<', '\n', '\f'>(p); }
// The same from place `from` on (below 16): the places before it are not looked at, whatever they hold.
inline unsigned first_unplain_of16_from(const unsigned char* p, size_t from) {
    // From on_from + 16 - k on, the places from k on are kept.
    static constexpr signed char on_from[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    bytes16 bytes;
    marks16 keep;
    std::memcpy(&bytes, p, sizeof bytes);
    std::memcpy(&keep, on_from + 16 - from, sizeof keep);
    return first_marked(marks_of<'\0', '<', '\n', '\f'>(bytes) & keep);
}
#endif
static_assert([] {
    int plain = 0;
    for (const uint8_t k : VALUE_BYTE) plain += k == VALUE_PLAIN;
    return plain == 256 - 4 && VALUE_BYTE['\0'] && VALUE_BYTE['<'] && VALUE_BYTE['\n'] && VALUE_BYTE['\f'];
}(), "plain_value_bytes, copy_plain_bytes, unplain_bits and first_unplain_of16 look for every byte that is not plain");
