// Header text made plain ASCII with ICU, and shown in messages as the user wrote it.
#include "import/plain.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace {

// The most UTF-16 units that the compatibility decomposition of one character takes (18 characters of the
// Basic Multilingual Plane at most, by the Unicode stability policy), with room to spare.
constexpr int32_t MAX_DECOMPOSITION = 64;

// The plain form of one character appended (nothing for a nonspacing mark), or false when it has none.
bool append_plain_char(std::string& out, const UNormalizer2* nfkd, UChar32 c, UErrorCode& status) {
    UChar given[2];
    int32_t length = 0;
    UBool bad = false;
    U16_APPEND(given, length, 2, c, bad);
    UChar decomposed[MAX_DECOMPOSITION];
    const int32_t n = unorm2_normalize(nfkd, given, length, decomposed, MAX_DECOMPOSITION, &status);
    if (U_FAILURE(status) || bad) return false;
    std::string plain;
    for (int32_t i = 0; i < n;) {
        const UChar unit = decomposed[i++];
        UChar32 d = unit;
        if (U16_IS_LEAD(unit) && i < n && U16_IS_TRAIL(decomposed[i]))
            d = 0x10000 + ((d - 0xD800) << 10) + (decomposed[i++] - 0xDC00);
        if (u_charType(d) == U_NON_SPACING_MARK) continue;
        if (d >= 0x80) return false;
        plain += static_cast<char>(d);
    }
    out += plain;  // nothing for a mark of its own
    return true;
}

}  // namespace

plain_fault append_plain_ascii(std::string& out, std::string_view text, std::string& error) {
    const UNormalizer2* nfkd = nullptr;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        const int32_t at = i;
        U8_NEXT(bytes, i, n, c);
        if (c >= 0 && c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (c < 0) {
            out.append(static_cast<size_t>(i - at), '_');
            continue;
        }
        UErrorCode status = U_ZERO_ERROR;
        if (!nfkd) nfkd = unorm2_getNFKDInstance(&status);
        if (U_SUCCESS(status) && !append_plain_char(out, nfkd, c, status) && U_SUCCESS(status)) out += '_';
        if (U_FAILURE(status)) {
            error = u_errorName(status);
            return status == U_MEMORY_ALLOCATION_ERROR ? PLAIN_OUT_OF_MEMORY : PLAIN_NO_DATA;
        }
    }
    return PLAIN_OK;
}

std::string quoted_text(std::string_view text, char quote) {
    static constexpr char HEX[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    std::string out(1, quote);
    for (int32_t i = 0; i < n;) {
        if (out.size() > 60) {
            out += "...";
            return out;
        }
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        if (c == quote || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == ' ' || (c >= 0 && u_isgraph(c))) {
            out.append(text.substr(static_cast<size_t>(at), static_cast<size_t>(i - at)));
        } else {
            for (int32_t b = at; b < i; ++b) {
                out += "\\x";
                out += HEX[bytes[b] >> 4];
                out += HEX[bytes[b] & 15];
            }
        }
    }
    out += quote;
    return out;
}
