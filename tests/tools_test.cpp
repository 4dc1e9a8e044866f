// The shared helpers: wildcard comparison and ordinal words.
#include "driver/tools.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks pattern_compare and ordinal_suffix against tables of expected answers. A result of 0 from
// pattern_compare means a match, and either argument may hold the wildcards, so table rows are
// tried both ways round. One test uses patterns that plain backtracking could not finish in
// reasonable time.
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

// With 24 starred letters over 800 equal ones, a matcher that retried every earlier star would
// face a huge number of splits before finding that there is no b. Nothing measures time: slowness
// shows as a test that does not end.
TEST(PatternCompare, ManyStarsAgainstALongTextEndWithoutBacktrackingForever) {
    std::string pattern;
    for (int i = 0; i < 24; ++i) pattern += "*a";
    const std::string no_match = pattern + "*b";
    const std::string text(800, 'a');
    EXPECT_NE(pattern_compare(no_match.c_str(), text.c_str()), 0);
    EXPECT_NE(pattern_compare(text.c_str(), no_match.c_str()), 0);
    EXPECT_EQ(pattern_compare(pattern.c_str(), text.c_str()), 0);
    // Both sides hold stars, but one must end in x and the other in y, so nothing the stars cover
    // can make them equal.
    const std::string stars_both = std::string(30, '*') + "x";
    EXPECT_NE(pattern_compare(stars_both.c_str(), (std::string(40, '*') + "y").c_str()), 0);
}

// The last two digits come before the last one: 21 and 101 take st, but 11 and 111 take th, and so
// does 1012 although it ends in 2.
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

}  // namespace
