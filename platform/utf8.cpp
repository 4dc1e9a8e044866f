// UTF-8 decoding and encoding, and the case folding and widths of characters from glibc's C.UTF-8 locale.
#include "platform/utf8.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wchar.h>

namespace {

// The locale whose character properties are Unicode's, made once; null when the C library has none (the
// properties then stay those of ASCII).
locale_t unicode_locale() {
    static const locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made;
}

// The length of the valid sequence at text[at], or 0.
size_t sequence_at(std::string_view text, size_t at) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) return 1;
    size_t n;
    char32_t lowest;
    if (b0 >= 0xC2 && b0 <= 0xDF) n = 2, lowest = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) n = 3, lowest = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) n = 4, lowest = 0x10000;
    else return 0;
    if (text.size() - at < n) return 0;
    char32_t c = b0 & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[at + k]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

// True when the bytes are all ASCII: looked at a word at a time, the last word overlapping the one before.
bool all_ascii(std::string_view text) {
    const char* const p = text.data();
    const size_t n = text.size();
    if (n >= 8) {
        uint64_t bits = 0, word;
        for (size_t at = 0; at + 8 <= n; at += 8) {
            __builtin_memcpy(&word, p + at, 8);
            bits |= word;
        }
        __builtin_memcpy(&word, p + n - 8, 8);
        return ((bits | word) & 0x8080808080808080ULL) == 0;
    }
    if (n >= 4) {
        uint32_t first, last;
        __builtin_memcpy(&first, p, 4);
        __builtin_memcpy(&last, p + n - 4, 4);
        return ((first | last) & 0x80808080u) == 0;
    }
    unsigned bits = 0;
    for (size_t at = 0; at < n; ++at) bits |= static_cast<unsigned char>(p[at]);
    return bits < 0x80;
}

}  // namespace

size_t utf8_length_at(std::string_view text, size_t at) { return sequence_at(text, at); }

size_t utf8_invalid_at(std::string_view text) {
    if (all_ascii(text)) return std::string_view::npos;
    for (size_t at = 0; at < text.size();) {
        // Runs of ASCII, eight bytes at a time.
        while (text.size() - at >= 8) {
            uint64_t word;
            __builtin_memcpy(&word, text.data() + at, 8);
            if (word & 0x8080808080808080ULL) break;
            at += 8;
        }
        // The ASCII bytes before the next that is not, or the few at the end.
        while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
        if (at >= text.size()) break;
        const size_t n = sequence_at(text, at);
        if (n == 0) return at;
        at += n;
    }
    return std::string_view::npos;
}

char32_t utf8_next(std::string_view text, size_t* at) {
    const auto b0 = static_cast<unsigned char>(text[*at]);
    const size_t n = sequence_at(text, *at);
    if (n <= 1) {
        ++*at;
        return b0;
    }
    char32_t c = b0 & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[*at + k]) & 0x3F);
    *at += n;
    return c;
}

void utf8_append(std::u32string_view chars, std::string* out) {
    for (const char32_t c : chars) {
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

std::u32string utf8_folded(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const char32_t c = utf8_next(text, &at);
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (const locale_t unicode = unicode_locale()) {  // made only once a character needs it
            // Through the upper case first: the forms that lower-case to different letters (the final sigma,
            // the long s, the Kelvin sign) meet there.
            const wint_t upper = towupper_l(static_cast<wint_t>(c), unicode);
            out.push_back(static_cast<char32_t>(towlower_l(upper, unicode)));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int display_width(char32_t c) {
    if (c < 0x80) return 1;  // control characters count 1 as well
    const locale_t unicode = unicode_locale();
    if (!unicode) return 1;
    const locale_t before = uselocale(unicode);
    const int w = wcwidth(static_cast<wchar_t>(c));
    uselocale(before);
    return w < 0 ? 1 : w;
}
