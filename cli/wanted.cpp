// A Linux-form run's wanted values: a hash set of the exact ones, the wildcard ones compared in turn.
#include "cli/wanted.h"

#include "driver/tools.h"
#include "platform/chartype.h"

#include <cstring>

namespace {

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string lowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

}  // namespace

bool wanted_add(linux_wanted& w, std::string_view value) {
    std::string lower = lowercase(value);
    const auto index = static_cast<uint32_t>(w.given.size());
    if (has_wildcard(lower)) {
        for (uint32_t i : w.wild)
            if (w.lower[i] == lower) return true;  // once is enough: the report names it once
        if (w.wild.size() == MAX_WILDCARD_VALUES) return false;
        w.wild.push_back(index);
    } else if (!w.exact.emplace(lower, index).second) {
        return true;
    }
    w.given.emplace_back(value);
    w.lower.push_back(std::move(lower));
    w.found.push_back(0);
    return true;
}

void wanted_ready(linux_wanted& w) {
    w.every_key = !w.lower.empty();
    for (const std::string& v : w.lower)
        if (v != "*") w.every_key = false;
}

bool wanted_person(linux_wanted& w, const char* key) {
    if (w.lower.empty()) return true;
    if (w.every_key) {
        for (uint64_t& f : w.found) ++f;
        return true;
    }
    // Keys are compared without regard to the case of ASCII letters, as the DOS form compares them.
    static std::string lower;
    lower.assign(key);
    for (char& c : lower) c = ascii_lower(c);
    bool wanted = false;
    // A key that holds a wildcard itself may match any value: every one is compared.
    if (has_wildcard(lower)) {
        for (size_t i = 0; i < w.lower.size(); ++i) {
            if (pattern_compare(lower.c_str(), w.lower[i].c_str()) != 0) continue;
            ++w.found[i];
            wanted = true;
        }
        return wanted;
    }
    if (auto it = w.exact.find(lower); it != w.exact.end()) {
        ++w.found[it->second];
        wanted = true;
    }
    for (uint32_t i : w.wild) {
        if (pattern_compare(lower.c_str(), w.lower[i].c_str()) != 0) continue;
        ++w.found[i];
        wanted = true;
    }
    return wanted;
}
