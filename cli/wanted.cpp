// A Linux-form run's wanted values: a hash set of the exact ones, the wildcard ones compared in turn.
#include "cli/wanted.h"

#include "platform/utf8.h"
#include "driver/tools.h"
#include "platform/chartype.h"

#include <cstring>

namespace {

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool is_ascii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The text folded into out: ASCII letters alone for bytes (or ASCII text), every character for UTF-8.
void fold_into(std::string_view s, bool bytes, std::string* out) {
    out->assign(s);
    if (bytes || is_ascii(s) || utf8_invalid_at(s) != std::string_view::npos) {
        for (char& c : *out) c = ascii_lower(c);
        return;
    }
    out->clear();
    utf8_append(utf8_folded(s), out);
}

std::string lowercase(std::string_view s, bool bytes) {
    std::string out;
    fold_into(s, bytes, &out);
    return out;
}

// Whether a folded key matches a folded value: by bytes when both are ASCII (or the run is on bytes), by
// characters otherwise.
bool matches(const linux_wanted& w, const std::string& key, const std::u32string* key_chars, size_t i) {
    if (w.bytes || (!key_chars && is_ascii(w.lower[i]))) return pattern_compare(key.c_str(), w.lower[i].c_str()) == 0;
    const std::u32string own = key_chars ? std::u32string() : utf8_folded(key);
    return pattern_compare((key_chars ? *key_chars : own).c_str(), w.chars[i].c_str()) == 0;
}

}  // namespace

bool wanted_add(linux_wanted& w, std::string_view value) {
    std::string lower = lowercase(value, w.bytes);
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
    w.chars.push_back(w.bytes ? std::u32string() : utf8_folded(lower));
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
    // Keys are folded as the values were: ASCII ones (the common case) byte by byte.
    static std::string lower;
    fold_into(key, w.bytes, &lower);
    std::u32string key_chars;
    const bool by_chars = !w.bytes && !is_ascii(lower) && utf8_invalid_at(lower) == std::string_view::npos;
    if (by_chars) key_chars = utf8_folded(lower);
    bool wanted = false;
    // A key that holds a wildcard itself may match any value: every one is compared.
    if (has_wildcard(lower)) {
        for (size_t i = 0; i < w.lower.size(); ++i) {
            if (!matches(w, lower, by_chars ? &key_chars : nullptr, i)) continue;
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
        if (!matches(w, lower, by_chars ? &key_chars : nullptr, i)) continue;
        ++w.found[i];
        wanted = true;
    }
    return wanted;
}
