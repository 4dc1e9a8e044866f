// Header text made plain ASCII with ICU, and shown in messages as the user wrote it.
#include "import/plain.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace {

// Marks off (after a decomposition), then the Latin letters that have no ASCII form given one (ß, Ø, æ, ligatures,
// full-width forms); letters of other scripts stay as they are.
constexpr const char* PLAIN_TRANSFORM = "NFD; [:Nonspacing Mark:] Remove; NFC; Latin-ASCII";

// The transform, made on first use; null with the reason when ICU cannot make it.
icu::Transliterator* transform(std::string& error) {
    static UErrorCode made = U_ZERO_ERROR;
    static const std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
        icu::UnicodeString(PLAIN_TRANSFORM, -1, US_INV), UTRANS_FORWARD, made));
    if (U_FAILURE(made) || !t) {
        error = u_errorName(made);
        return nullptr;
    }
    return t.get();
}

// Appends the transformed run of whole UTF-8 characters, each character left outside ASCII as a '_'.
bool append_run(std::string& out, std::string_view run, std::string& error) {
    if (run.empty()) return true;
    icu::Transliterator* t = transform(error);
    if (!t) return false;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<int32_t>(run.size())));
    t->transliterate(s);
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        out += c < 0x80 ? static_cast<char>(c) : '_';
    }
    return true;
}

}  // namespace

bool append_plain_ascii(std::string& out, std::string_view text, std::string& error) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    int32_t run = 0;  // where the run of whole characters not yet transformed begins
    for (int32_t i = 0; i < n;) {
        const int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        if (c >= 0) continue;
        if (!append_run(out, text.substr(static_cast<size_t>(run), static_cast<size_t>(at - run)), error))
            return false;
        out.append(static_cast<size_t>(i - at), '_');
        run = i;
    }
    return append_run(out, text.substr(static_cast<size_t>(run)), error);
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
