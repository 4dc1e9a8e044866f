// The Linux form's wanted values: the values a key selects (and counts as found) are those that comparing the
// folded key with every value in turn selects, on UTF-8 and on bytes, for every wildcard form.
#include "cli/wanted.h"

#include "driver/tools.h"
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

bool plain_ascii(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A text folded as a run folds it: ASCII letters alone on bytes, in ASCII text and in text that is not UTF-8;
// every character otherwise.
std::string folded(const std::string& s, bool bytes) {
    std::string out;
    if (bytes || plain_ascii(s) || utf8_invalid_at(s) != std::string::npos) {
        for (const char c : s) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
        utf8_append(utf8_folded(s), &out);
    }
    return out;
}

// The positions of the values that select the key, each value compared in turn: an exact value by its folded
// bytes (unless the key holds a wildcard), a wildcard value by bytes when both texts are ASCII or the run is on
// bytes, else by characters.
std::vector<size_t> selected_in_turn(const std::vector<std::string>& values, const std::string& key_given, bool bytes) {
    const std::string key = folded(key_given, bytes);
    const bool key_wild = key.find_first_of("*?") != std::string::npos;
    const bool key_chars = !bytes && !plain_ascii(key) && utf8_invalid_at(key) == std::string::npos;
    std::vector<size_t> found;
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string value = folded(values[i], bytes);
        bool match;
        if (!key_wild && value.find_first_of("*?") == std::string::npos)
            match = key == value;
        else if (bytes || (!key_chars && plain_ascii(value)))
            match = pattern_compare(key.c_str(), value.c_str()) == 0;
        else
            match = pattern_compare(utf8_folded(key).c_str(), utf8_folded(value).c_str()) == 0;
        if (match) found.push_back(i);
    }
    return found;
}

// The positions whose count the run's own matcher raises for the key; the matcher's answer must agree (without
// values at all, every person is wanted).
std::vector<size_t> selected_by_run(linux_wanted& w, const std::string& key) {
    const std::vector<uint64_t> before = w.found;
    const bool wanted = wanted_person(w, key.c_str());
    std::vector<size_t> found;
    for (size_t i = 0; i < w.found.size(); ++i) {
        EXPECT_LE(w.found[i], before[i] + 1);
        if (w.found[i] != before[i]) found.push_back(i);
    }
    EXPECT_EQ(wanted, !found.empty() || w.given.empty()) << key;
    return found;
}

linux_wanted made(const std::vector<std::string>& values, bool bytes) {
    linux_wanted w;
    w.bytes = bytes;
    for (const std::string& v : values) EXPECT_TRUE(wanted_add(w, v)) << v;
    wanted_ready(w);
    EXPECT_EQ(w.given, values) << "the values of a test are distinct";
    return w;
}

void expect_agreement(const std::vector<std::string>& values, const std::vector<std::string>& keys, bool bytes) {
    linux_wanted w = made(values, bytes);
    for (const std::string& key : keys)
        EXPECT_EQ(selected_by_run(w, key), selected_in_turn(values, key, bytes))
            << ::testing::PrintToString(key) << (bytes ? " (bytes)" : "");
}

// Every wildcard form: fixed first bytes or none, '?' and '*' in the middle, at the end and side by side, fixed last
// bytes after a '*' or a '?', values that share their first bytes, and characters that fold across cases (the
// Kelvin sign to 'k', the final sigma, the long s, two-byte and three-byte letters).
const std::vector<std::string> VALUES = {
    "C0001*",    "C00012*",  "c0001?",   "C*9",       "*son",     "?",        "??",       "*?*",     "a*b*c",
    "ab?",       "a?c*d",    "x*y?z",    "**",        "*a*",      "Smith",    "c00015",   "É*",      "é?e",
    "*É",        "ΣΟΦ*",     "σοφια?",   "K*n",       "ſ*",       "日本*",    "*語",      "日?語",   "straße*",
    "STRASSE*",  "Ǆ?",       "núñez*",   "NÚÑEZ",     "s?",       "?k",       "*ß*",      "k",       "e*",
};
const std::vector<std::string> KEYS = {
    "C0001",   "C00012",  "C000123", "c00019",  "C9",       "C19",      "Johnson",   "son",      "",
    "a",       "ab",      "abc",     "aXbYc",   "abbc",     "acd",      "aXcd",      "aXcYYd",   "xyz",
    "xQyWz",   "xyWz",    "SMITH",   "C00015",  "École",    "éxe",      "ÉcE",       "CAFÉ",     "σοφιας",
    "ΣΟΦΙΑΣ",  "σοφιασ",  "Kelvin",  "kn",      "\xe2\x84\xaa" "n", "ſs", "Ss",       "sS",        "日本語",
    "日本",    "日x語",   "語",      "Straße",  "STRASSEN", "strasse",  "ǅx",        "ǆ",        "Núñez",
    "NÚÑEZ!",  "sk",      "s\xe2\x84\xaa", "k", "K",        "\xe2\x84\xaa", "ß",     "aßb",      "C0001*",
    "?",       "*",       "C000?",   "É?",      "\xc9" "cole", "\xc9", "\xff" "son", "C0001\xff", "e\xc3",
    "\xe9" "xe", "ab\x80",
};

TEST(LinuxWanted, EveryWildcardFormAgreesWithComparingInTurn) {
    expect_agreement(VALUES, KEYS, false);
    expect_agreement(VALUES, KEYS, true);
    // Bytes that are not UTF-8 in the values of a run on bytes.
    expect_agreement({"\xe9*", "*\xff", "a\x80?", "\xc9" "cole*", "\xff"}, {"\xe9t\xe9", "\xc9" "t\xff", "a\x80x", "\xc9" "COLES", "\xe9"},
                     true);
}

// Exact values beside the wildcard ones: both kinds are counted for a key, once each.
TEST(LinuxWanted, ExactAndWildcardValuesAreCountedTogether) {
    linux_wanted w = made({"C00012", "C0001*", "c000?2", "other"}, false);
    EXPECT_EQ(selected_by_run(w, "c00012"), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(selected_by_run(w, "C00013"), (std::vector<size_t>{1}));
    EXPECT_EQ(selected_by_run(w, "C0001"), (std::vector<size_t>{1}));
    EXPECT_EQ(selected_by_run(w, "C000"), (std::vector<size_t>{}));
    EXPECT_EQ(selected_by_run(w, "OTHER"), (std::vector<size_t>{3}));
    EXPECT_EQ(w.found, (std::vector<uint64_t>{1, 3, 1, 1}));
}

// Random values and keys over a few letters, wildcards and folding characters, so that values share their first
// and last bytes and keys run past them, with up to the 64 wildcard values a run takes.
TEST(LinuxWanted, RandomValuesAgreeWithComparingInTurn) {
    std::mt19937 rng(29);
    const std::vector<std::string> pieces = {"a", "B", "1", "*", "?", "é", "É", "\xe2\x84\xaa", "k", "ß", "日"};
    auto text = [&](size_t most) {
        std::string s;
        for (size_t n = rng() % (most + 1); n > 0; --n) s += pieces[rng() % (rng() % 3 == 0 ? pieces.size() : 5)];
        return s;
    };
    for (int round = 0; round < 600; ++round) {
        const bool bytes = round % 3 == 2;
        const size_t most = round % 2 ? 9 : 4;
        std::vector<std::string> values;
        linux_wanted probe;
        probe.bytes = bytes;
        for (size_t n = rng() % (MAX_WILDCARD_VALUES + 8); values.size() < n;) {
            const std::string v = text(most);
            const size_t before = probe.given.size();
            if (!wanted_add(probe, v)) break;
            if (probe.given.size() > before) values.push_back(v);  // one of two that fold alike is kept
        }
        std::vector<std::string> keys;
        for (int k = 0; k < 12; ++k) {
            std::string key = text(most + 2);
            if (k % 3 == 0 && !values.empty()) {
                key = values[rng() % values.size()];
                for (char& c : key)
                    if (c == '*' || c == '?') c = 'a';
            }
            if (k == 11) key += "\xff";  // a key that is not UTF-8
            keys.push_back(key);
        }
        expect_agreement(values, keys, bytes);
        if (HasFailure()) break;
    }
}

}  // namespace
