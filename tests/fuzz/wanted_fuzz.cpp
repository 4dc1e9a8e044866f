// libFuzzer target for the wanted-value table: the positions wanted_matches finds for a key must be the ones
// that comparing the key with every wanted value in turn by pattern_compare finds, in the same order.
//
// Input: lines; the first is the key, every further line (up to 64) a wanted value. Byte 0 of a line is kept.
#include "driver/tools.h"
#include "driver/wanted.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string lowercase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            if (lines.size() > MAXPICKS) break;
            lines.emplace_back();
        } else if (data[i] != 0) {
            lines.back() += static_cast<char>(data[i]);
        }
    }
    const std::string key = lowercase(lines[0]);
    const auto n = static_cast<uint16_t>(lines.size() - 1);
    owned_text values[MAXPICKS];
    for (uint16_t i = 0; i < n; ++i) values[i] = text_copy(lines[i + 1]);
    wanted_values w;
    wanted_make(w, values, n);
    uint8_t out[MAXPICKS];
    const uint16_t found = wanted_matches(w, key.c_str(), out);
    std::vector<int> in_turn;
    for (uint16_t i = 0; i < n; ++i)
        if (pattern_compare(key.c_str(), lowercase(lines[i + 1]).c_str()) == 0) in_turn.push_back(i);
    if (std::vector<int>(out, out + found) != in_turn) {
        std::fputs("wanted_fuzz: the table and the comparison in turn disagree\n", stderr);
        std::abort();
    }
    return 0;
}
