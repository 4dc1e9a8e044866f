// The wanted-value table: the positions it finds for a key are those that comparing the key with every value in
// turn finds, for exact values (repeated, in any case), wildcard values between them, and keys with wildcards.
#include "driver/wanted.h"

#include "driver/tools.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<int> matches_in_turn(const std::vector<std::string>& values, std::string key) {
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::vector<int> found;
    for (size_t i = 0; i < values.size(); ++i) {
        std::string v = values[i];
        for (char& c : v)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (pattern_compare(key.c_str(), v.c_str()) == 0) found.push_back(static_cast<int>(i));
    }
    return found;
}

std::vector<int> matches_by_table(const std::vector<std::string>& values, std::string key) {
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    owned_text given[MAXPICKS];
    for (size_t i = 0; i < values.size(); ++i) given[i] = text_copy(values[i]);
    wanted_values w;
    wanted_make(w, given, static_cast<uint16_t>(values.size()));
    uint8_t out[MAXPICKS];
    const uint16_t n = wanted_matches(w, key.c_str(), out);
    return std::vector<int>(out, out + n);
}

TEST(Wanted, ExactWildcardAndRepeatedValuesInListOrder) {
    const std::vector<std::string> values = {"1001", "10*", "ABC", "1001", "?001", "*", "abc", "", "1002", "1001"};
    struct {
        const char* key;
        std::vector<int> want;
    } cases[] = {
        {"1001", {0, 1, 3, 4, 5, 9}},
        {"abc", {2, 5, 6}},
        {"ABC", {2, 5, 6}},
        {"", {5, 7}},
        {"1002", {1, 5, 8}},
        {"2001", {4, 5}},
        {"zzz", {5}},
        {"*", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"1?01", {0, 1, 3, 4, 5, 9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_by_table(values, c.key), c.want) << c.key;
        EXPECT_EQ(matches_in_turn(values, c.key), c.want) << c.key;
    }
}

TEST(Wanted, FullListOfExactValues) {
    std::vector<std::string> values;
    for (int i = 0; i < MAXPICKS; ++i) values.push_back(std::to_string(1000 + i * 7));
    for (int i = 0; i < 2000; ++i) {
        const std::string key = std::to_string(i);
        EXPECT_EQ(matches_by_table(values, key), matches_in_turn(values, key)) << key;
    }
}

// A list of lone stars matches every key without looking at it; any other value in the list and it is looked at.
TEST(Wanted, ListsOfLoneStarsMatchEveryKey) {
    const std::vector<std::vector<std::string>> lists = {
        {"*"}, {"*", "*", "*"}, std::vector<std::string>(MAXPICKS, "*"), {"*", "**"}, {"*", "a"}, {"*?"}, {}};
    for (size_t l = 0; l < lists.size(); ++l) {
        owned_text given[MAXPICKS];
        for (size_t i = 0; i < lists[l].size(); ++i) given[i] = text_copy(lists[l][i]);
        wanted_values w;
        wanted_make(w, given, static_cast<uint16_t>(lists[l].size()));
        EXPECT_EQ(w.every_key, l < 3) << l;
        for (const char* key : {"", "a", "A*", "1001", "?"})
            EXPECT_EQ(matches_by_table(lists[l], key), matches_in_turn(lists[l], key)) << l << " " << key;
        if (w.every_key) {
            uint8_t out[MAXPICKS];
            EXPECT_EQ(wanted_matches(w, nullptr, out), lists[l].size());
        }
    }
}

// Random lists and keys from a small alphabet, so that equal values, colliding slots and wildcards meet.
TEST(Wanted, RandomListsAgreeWithComparingInTurn) {
    std::mt19937 rng(16);
    const std::string alphabet = "abAB1*?\xe9";
    auto text = [&](int most) {
        std::string s;
        for (int n = static_cast<int>(rng() % static_cast<unsigned>(most + 1)); n > 0; --n)
            s += alphabet[rng() % (rng() % 4 == 0 ? alphabet.size() : 5)];
        return s;
    };
    // Short values over a few letters (many share their first bytes, or their last), and longer ones, whose
    // fixed first bytes come in more lengths than the table keeps apart.
    for (int round = 0; round < 4000; ++round) {
        std::vector<std::string> values(rng() % (MAXPICKS + 1));
        const int most = round % 4 == 3 ? 12 : 4;
        for (auto& v : values) v = text(most);
        for (int k = 0; k < 8; ++k) {
            const std::string key = k % 2 && !values.empty() ? values[rng() % values.size()] : text(most);
            ASSERT_EQ(matches_by_table(values, key), matches_in_turn(values, key)) << key;
        }
    }
}

}  // namespace
