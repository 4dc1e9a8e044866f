// UTF-8 validation at its edges, case folding across scripts, and display widths.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, TheFirstInvalidByteIsFound) {
    const struct {
        std::string text;
        size_t bad;
    } cases[] = {
        {"", std::string::npos},
        {"plain ASCII, longer than eight bytes", std::string::npos},
        {"Z\xc3\xab \xe6\x97\xa5 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", std::string::npos},  // up to U+10FFFF
        {"abcdefgh\x80", 8},                      // a stray continuation byte after a run of ASCII
        {"a\xc0\xaf", 1},                         // an overlong '/'
        {"a\xe0\x80\xaf", 1},                     // an overlong form of three bytes
        {"a\xed\xa0\x80", 1},                     // a surrogate
        {"a\xf4\x90\x80\x80", 1},                 // above U+10FFFF
        {"a\xf5\x80\x80\x80", 1},
        {"Zo\xc3", 2},                            // cut short at the end
        {"Zo\xe6\x97x", 2},                       // cut short by another character
        {"\xff", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_invalid_at(c.text), c.bad) << ::testing::PrintToString(c.text);
}

// A byte that is not ASCII is found wherever it stands in a text of any length, among the words that ASCII is
// looked for in (the last of them overlapping the one before) and in the few bytes of a short text.
TEST(Utf8, ABadByteIsFoundAtEveryPlaceOfEveryLength) {
    for (size_t length = 1; length <= 20; ++length) {
        EXPECT_EQ(utf8_invalid_at(std::string(length, 'a')), std::string::npos) << length;
        for (size_t at = 0; at < length; ++at) {
            std::string text(length, 'a');
            text[at] = '\xff';
            EXPECT_EQ(utf8_invalid_at(text), at) << length << " bytes, the bad one at " << at;
            text[at] = '\x7f';
            EXPECT_EQ(utf8_invalid_at(text), std::string::npos) << length << " bytes, DEL at " << at;
            if (at + 1 < length) {
                text.replace(at, 2, "\xc3\xa9");
                EXPECT_EQ(utf8_invalid_at(text), std::string::npos) << length << " bytes, a letter at " << at;
            }
        }
    }
}

TEST(Utf8, FoldingMakesCasesMeet) {
    const char* const alike[][2] = {
        {"NÚÑEZ", "núñez"}, {"ΣΟΦΙΑΣ", "σοφιας"}, {"σοφιας", "σοφιασ"}, {"ǅ", "ǆ"}, {"Ǆ", "ǆ"},
        {"ſ", "s"},         {"K", "k"},            {"ẞ", "ß"},           {"ДОМ", "дом"},
    };
    for (const auto& pair : alike) EXPECT_EQ(utf8_folded(pair[0]), utf8_folded(pair[1])) << pair[0];
    EXPECT_NE(utf8_folded("straße"), utf8_folded("STRASSE"));  // simple folding: one character each
    EXPECT_NE(utf8_folded("é"), utf8_folded("e"));
    std::string back;
    utf8_append(utf8_folded("Zoë 日本 \xf0\x9f\x98\x80"), &back);
    EXPECT_EQ(back, "zoë 日本 \xf0\x9f\x98\x80");
}

TEST(Utf8, DisplayWidths) {
    EXPECT_EQ(display_width(U'a'), 1);
    EXPECT_EQ(display_width(U'ë'), 1);
    EXPECT_EQ(display_width(U'日'), 2);
    EXPECT_EQ(display_width(U'Ａ'), 2);       // fullwidth
    EXPECT_EQ(display_width(U'\u0301'), 0);  // a combining mark
    EXPECT_EQ(display_width(U'\t'), 1);
}

}  // namespace
