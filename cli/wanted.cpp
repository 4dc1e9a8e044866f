// A Linux-form run's wanted values: a hash table of the exact ones, the wildcard ones filed by their first bytes.
#include "cli/wanted.h"

#include "platform/utf8.h"
#include "driver/tools.h"
#include "platform/chartype.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

bool has_wildcard(std::string_view s) {
    for (const char c : s)
        if (c == '*' || c == '?') return true;
    return false;
}

// ---- the exact values ----------------------------------------------------------------------------------------

constexpr uint32_t NO_VALUE = UINT32_MAX;

// The hash of a folded text, eight bytes at a time.
uint64_t text_hash(std::string_view s) {
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ s.size();
    size_t at = 0;
    for (; s.size() - at >= 8; at += 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + at, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 31;
    }
    uint64_t rest = 0;
    std::memcpy(&rest, s.data() + at, s.size() - at);
    h = (h ^ rest) * 0x94D049BB133111EBULL;
    return h ^ (h >> 29);
}

// The index of the exact value whose folded bytes are the text's, or NO_VALUE.
uint32_t exact_value(const linux_wanted& w, std::string_view lower, uint64_t hash) {
    if (w.exact.empty()) return NO_VALUE;
    const size_t mask = w.exact.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        const linux_wanted::exact_slot& slot = w.exact[s];
        if (slot.index == NO_VALUE) return NO_VALUE;
        if (slot.hash == hash && w.lower[slot.index] == lower) return slot.index;
    }
}

void place_exact(std::vector<linux_wanted::exact_slot>& table, uint64_t hash, uint32_t index) {
    const size_t mask = table.size() - 1;
    size_t s = hash & mask;
    while (table[s].index != NO_VALUE) s = (s + 1) & mask;
    table[s] = {hash, index};
}

// Files a new exact value, the table doubled first when it would be more than half full.
void add_exact(linux_wanted& w, uint64_t hash, uint32_t index) {
    if (2 * (w.exact_count + 1) > w.exact.size()) {
        std::vector<linux_wanted::exact_slot> larger(std::max<size_t>(16, 2 * w.exact.size()));
        for (const linux_wanted::exact_slot& slot : w.exact)
            if (slot.index != NO_VALUE) place_exact(larger, slot.hash, slot.index);
        w.exact = std::move(larger);
    }
    place_exact(w.exact, hash, index);
    ++w.exact_count;
}

// ---- folding and comparing ------------------------------------------------------------------------------------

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

// ---- the wildcard values --------------------------------------------------------------------------------------

size_t edge_slot(uint64_t from) { return static_cast<size_t>((from * 0x9E3779B97F4A7C15ULL) >> 32); }

// The trie's edge from node along byte c, or 0.
uint32_t child(const linux_wanted& w, uint32_t node, unsigned char c) {
    const uint64_t from = (uint64_t{node} << 8 | c) + 1;
    const size_t mask = w.head_edges.size() - 1;
    for (size_t s = edge_slot(from);; ++s) {
        const linux_wanted::head_edge& e = w.head_edges[s & mask];
        if (e.from == from) return e.to;
        if (e.from == 0) return 0;
    }
}

// Files the wildcard values' fixed first bytes in the trie.
void file_heads(linux_wanted& w) {
    size_t bytes = 0;
    for (const uint32_t n : w.head_length) bytes += n;
    size_t capacity = 16;
    while (capacity < 2 * bytes) capacity *= 2;
    w.head_edges.assign(capacity, {});
    w.head_ends.assign(1, 0);
    for (size_t j = 0; j < w.wild.size(); ++j) {
        uint32_t node = 0;
        for (size_t k = 0; k < w.head_length[j]; ++k) {
            const auto c = static_cast<unsigned char>(w.wild_text[j][k]);
            if (const uint32_t next = child(w, node, c); next != 0) {
                node = next;
                continue;
            }
            const uint64_t from = (uint64_t{node} << 8 | c) + 1;
            node = static_cast<uint32_t>(w.head_ends.size());
            w.head_ends.push_back(0);
            size_t s = edge_slot(from);
            while (w.head_edges[s & (capacity - 1)].from != 0) ++s;
            w.head_edges[s & (capacity - 1)] = {from, node};
        }
        w.head_ends[node] |= uint64_t{1} << j;
    }
}

// The wildcard values whose fixed first bytes the text begins with.
uint64_t values_headed(const linux_wanted& w, std::string_view text) {
    uint64_t found = w.head_ends[0];
    uint32_t node = 0;
    for (const char c : text) {
        node = child(w, node, static_cast<unsigned char>(c));
        if (node == 0) break;
        found |= w.head_ends[node];
    }
    return found;
}

// Counts the wildcard values that match a key without wildcards of its own (folded into lower; key_chars its
// characters when it is UTF-8 beyond ASCII); whether any did.
bool count_wild_matches(linux_wanted& w, const std::string& lower, const std::u32string* key_chars) {
    // The key as each value is compared with it: its folded bytes, or the UTF-8 form of its characters.
    // Folded ASCII text is its own UTF-8 form.
    static std::string chars_text;
    std::string_view as_chars = lower;
    uint64_t left;
    if (w.bytes || is_ascii(lower)) {
        left = values_headed(w, lower);
    } else {
        chars_text.clear();
        utf8_append(key_chars ? *key_chars : utf8_folded(lower), &chars_text);
        as_chars = chars_text;
        if (has_wildcard(as_chars))  // characters that fold to a wildcard: every value is compared
            left = w.wild.size() == 64 ? ~uint64_t{0} : (uint64_t{1} << w.wild.size()) - 1;
        else if (key_chars)
            left = values_headed(w, as_chars);
        else  // not UTF-8: the ASCII values are compared with its bytes, the others with its characters
            left = (values_headed(w, lower) & w.ascii_wild) | (values_headed(w, as_chars) & ~w.ascii_wild);
    }
    bool wanted = false;
    for (; left != 0; left &= left - 1) {
        const auto j = static_cast<size_t>(__builtin_ctzll(left));
        const std::string_view key = w.bytes || (!key_chars && (w.ascii_wild >> j & 1)) ? std::string_view(lower) : as_chars;
        const uint32_t tail = w.tail_length[j];
        if (key.size() < w.head_length[j] + tail ||
            key.substr(key.size() - tail) != std::string_view(w.wild_text[j]).substr(w.wild_text[j].size() - tail))
            continue;
        const uint32_t i = w.wild[j];
        if (!matches(w, lower, key_chars, i)) continue;
        ++w.found[i];
        wanted = true;
    }
    return wanted;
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
    } else {
        const uint64_t hash = text_hash(lower);
        if (exact_value(w, lower, hash) != NO_VALUE) return true;
        add_exact(w, hash, index);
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
    w.ascii_wild = 0;
    w.wild_text.clear();
    w.head_length.clear();
    w.tail_length.clear();
    for (size_t j = 0; j < w.wild.size(); ++j) {
        const uint32_t i = w.wild[j];
        std::string text;
        if (w.bytes || is_ascii(w.lower[i])) {
            text = w.lower[i];
            if (is_ascii(text)) w.ascii_wild |= uint64_t{1} << j;
        } else {
            utf8_append(w.chars[i], &text);
        }
        const size_t head = text.find_first_of("*?");
        const size_t tail = head == std::string::npos ? 0 : text.size() - 1 - text.find_last_of("*?");
        w.head_length.push_back(static_cast<uint32_t>(head == std::string::npos ? text.size() : head));
        w.tail_length.push_back(static_cast<uint32_t>(tail));
        w.wild_text.push_back(std::move(text));
    }
    file_heads(w);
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
    if (const uint32_t i = exact_value(w, lower, text_hash(lower)); i != NO_VALUE) {
        ++w.found[i];
        wanted = true;
    }
    if (!w.wild.empty() && count_wild_matches(w, lower, by_chars ? &key_chars : nullptr)) wanted = true;
    return wanted;
}
