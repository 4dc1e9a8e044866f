// The shared helpers: wildcard comparison, ordinal words, code names and the column-list reset.
#include "driver/tools.h"

#include "input/sparse.h"
#include "scan_helpers.h"
#include "scanner/c.h"
#include "scanner/parse.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using scan_helpers::str;

namespace {

TEST(PatternCompare, MatchesInEitherOrder) {
    struct {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"", "", true},
        {"*", "", true},
        {"**", "", true},
        {"smith", "smith", true},
        {"smith", "smit", false},
        {"smith", "smithy", false},
        {"smith", "SMITH", false},          // case is the caller's business
        {"s?ith", "smith", true},
        {"a?c", "ac", false},               // '?' never matches the end
        {"?", "", false},
        {"??", "a", false},
        {"?", "?", true},
        {"s*", "smith", true},
        {"*h", "smith", true},
        {"s*t*h", "smith", true},
        {"s*x", "smith", false},
        {"*", "anything at all", true},
        {"a*", "*b", true},                 // both hold wildcards
        {"a*b", "*c", false},
        {"*?", "", false},
        {"\xe9t\xe9", "\xe9t\xe9", true},   // bytes above the ASCII range are ordinary
        {"\xe9t\xe9", "\xc9t\xc9", false},
        {"?t?", "\xe9t\xe9", true},
        {"\xff*", "\xff\xfe", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pattern_compare(c.a, c.b) == 0, c.match) << '"' << c.a << "\" \"" << c.b << '"';
        EXPECT_EQ(pattern_compare(c.b, c.a) == 0, c.match) << '"' << c.b << "\" \"" << c.a << '"';
    }
}

TEST(PatternCompare, ManyStarsAgainstALongTextEndWithoutBacktrackingForever) {
    std::string pattern;
    for (int i = 0; i < 24; ++i) pattern += "*a";
    const std::string no_match = pattern + "*b";
    const std::string text(800, 'a');
    EXPECT_NE(pattern_compare(no_match.c_str(), text.c_str()), 0);
    EXPECT_NE(pattern_compare(text.c_str(), no_match.c_str()), 0);
    EXPECT_EQ(pattern_compare(pattern.c_str(), text.c_str()), 0);
    const std::string stars_both = std::string(30, '*') + "x";
    EXPECT_NE(pattern_compare(stars_both.c_str(), (std::string(40, '*') + "y").c_str()), 0);
}

TEST(OrdinalSuffix, Words) {
    struct {
        unsigned n;
        const char* suffix;
    } cases[] = {
        {0, "th"},   {1, "st"},   {2, "nd"},   {3, "rd"},   {4, "th"},    {11, "th"},   {12, "th"},
        {13, "th"},  {20, "th"},  {21, "st"},  {22, "nd"},  {23, "rd"},   {101, "st"},  {111, "th"},
        {112, "th"}, {113, "th"}, {1001, "st"}, {1012, "th"}, {65535, "th"},
    };
    for (const auto& c : cases) EXPECT_STREQ(ordinal_suffix(c.n), c.suffix) << c.n;
}

TEST(ChooseText, FirstMatchingPairOrTheDefault) {
    const code_text pairs[] = {{1, "one"}, {2, "two"}, {1, "again"}, {-5, "minus"}};
    EXPECT_STREQ(choose_text(1, pairs, "none"), "one");
    EXPECT_STREQ(choose_text(2, pairs, "none"), "two");
    EXPECT_STREQ(choose_text(-5, pairs, "none"), "minus");
    EXPECT_STREQ(choose_text(3, pairs, "none"), "none");
    // Only the pairs given are looked at.
    EXPECT_STREQ(choose_text(-5, std::span(pairs).first(3), "none"), "none");
    EXPECT_STREQ(choose_text(1, std::span(pairs).first(0), "none"), "none");
    EXPECT_STREQ(choose_text(1, {}, "none"), "none");
}

class ForgetTagnos : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::reset_scanner_state();
        for (int i = 0; i < 5; ++i) {
            tags.a[i].tagname = text_copy("name" + std::to_string(i));
            tags.a[i].tagfill = text_copy("fill");
            tags.a[i].tagdefault = text_copy("default");
        }
    }
    void TearDown() override { testing_support::reset_scanner_state(); }
};

TEST_F(ForgetTagnos, EmptyListChangesNothing) {
    forget_tagnos();
    EXPECT_EQ(tagnos.k, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(str(tags.a[i].tagname), "name" + std::to_string(i));
}

TEST_F(ForgetTagnos, ReleasesTheListedTagsOnly) {
    tagnos.a[0] = 3;
    tagnos.a[1] = 1;
    tagnos.a[2] = 3;  // listed twice: released once, nothing happens the second time
    tagnos.k = 3;
    forget_tagnos();
    EXPECT_EQ(tagnos.k, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tagnos.a[i], 0) << i;
    for (int i : {1, 3}) {
        EXPECT_FALSE(tags.a[i].tagname) << i;
        EXPECT_FALSE(tags.a[i].tagfill) << i;
        EXPECT_FALSE(tags.a[i].tagdefault) << i;
    }
    for (int i : {0, 2, 4}) {
        EXPECT_EQ(str(tags.a[i].tagname), "name" + std::to_string(i));
        EXPECT_EQ(str(tags.a[i].tagfill), "fill");
        EXPECT_EQ(str(tags.a[i].tagdefault), "default");
    }
}

}  // namespace
