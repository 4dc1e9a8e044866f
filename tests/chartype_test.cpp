// The character class table against its definition, case folding at every byte, and the comparisons built on it.
#include "platform/chartype.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every entry as its definition states it, written without the table.
uint8_t defined_classes(int c) {
    uint8_t bits = 0;
    if (c >= 'A' && c <= 'Z') bits |= CHAR_UPPER;
    if (c >= 'a' && c <= 'z') bits |= CHAR_LOWER;
    if (c >= '0' && c <= '9') bits |= CHAR_DIGIT;
    if (c == '$' || c == '_') bits |= CHAR_NAME_MARK;
    if (c == ' ' || c == '\t') bits |= CHAR_BLANK;
    return bits;
}

TEST(CharType, EveryEntryMatchesItsDefinition) {
    EXPECT_EQ(char_classes(-1), 0);
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        const uint8_t bits = defined_classes(c);
        EXPECT_EQ(char_classes(c), bits);
        EXPECT_EQ(is_ascii_letter(c), (bits & (CHAR_UPPER | CHAR_LOWER)) != 0);
        EXPECT_EQ(is_ascii_digit(c), (bits & CHAR_DIGIT) != 0);
        EXPECT_EQ(is_name_char(c), bits != 0 && (bits & CHAR_BLANK) == 0);
        EXPECT_EQ(is_blank(c), (bits & CHAR_BLANK) != 0);
    }
}

TEST(CharType, FoldingChangesOnlyAsciiLetters) {
    for (int c = -1; c < 256; ++c) {
        SCOPED_TRACE(c);
        const int lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
        const int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
        EXPECT_EQ(ascii_lower(c), lower);
        EXPECT_EQ(ascii_upper(c), upper);
        if (c < 0) continue;
        // The char forms agree, bytes above 127 (negative chars here) included.
        const char ch = static_cast<char>(c);
        EXPECT_EQ(ascii_lower(ch), static_cast<char>(lower));
        EXPECT_EQ(ascii_upper(ch), static_cast<char>(upper));
    }
}

TEST(CharType, ComparisonsIgnoreOnlyAsciiCase) {
    struct {
        const char* a;
        const char* b;
        bool same;
        bool abbreviates;
    } cases[] = {
        {"Name", "nAME", true, true},
        {"", "", true, false},          // the empty word abbreviates nothing
        {"dat", "DataFile", false, true},
        {"datafileX", "datafile", false, false},
        {"[", "{", false, false},       // 0x5B and 0x7B are 32 apart but no letters
        {"\xC4", "\xE4", false, false},  // nor are bytes above 127
        {"a b", "A B", true, true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.a) + " | " + t.b);
        EXPECT_EQ(same_ignoring_case(t.a, t.b), t.same);
        EXPECT_EQ(abbreviates_ignoring_case(t.a, t.b), t.abbreviates);
    }
    char text[] = "MiXeD $_09 \xC4Z";
    lower_in_place(text);
    EXPECT_STREQ(text, "mixed $_09 \xC4z");
}

}  // namespace
