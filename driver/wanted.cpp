// The wanted values of a merge: a hash of the exact values, the wildcard values filed by their fixed first bytes.
#include "driver/wanted.h"

#include "driver/tools.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool has_wildcard(const char* s) { return std::strpbrk(s, "*?") != nullptr; }

// FNV-1a over the bytes of the text.
uint32_t text_hash(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return h;
}

// The same over n bytes.
uint32_t bytes_hash(const char* s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 16777619u;
    return h;
}

// Files the wildcard value at position i under its fixed first bytes.
void file_under_head(wanted_values& w, int i, const char* v) {
    const uint16_t length = w.head[i];
    const uint64_t bit = uint64_t{1} << i;
    int table = 0;
    while (table < w.head_lengths && w.head_length[table] != length) ++table;
    if (length == 0 || (table == w.head_lengths && w.head_lengths == wanted_values::HEAD_LENGTHS)) {
        w.any_head |= bit;
        return;
    }
    if (table == w.head_lengths) {
        w.head_length[w.head_lengths++] = length;
        for (auto& slot : w.heads[table]) slot = {};
    }
    const uint32_t h = bytes_hash(v, length);
    for (uint32_t s = h;; ++s) {
        s &= wanted_values::HEAD_SLOTS - 1;
        wanted_values::head_slot& slot = w.heads[table][s];
        if (slot.values == 0 || slot.hash == h) {
            slot.hash = h;
            slot.values |= bit;
            return;
        }
    }
}

// The wildcard values whose fixed first bytes the key may begin with (a hash's false friends included).
uint64_t candidates(const wanted_values& w, const char* key, size_t key_length) {
    uint64_t found = w.any_head;
    for (int table = 0; table < w.head_lengths; ++table) {
        const uint16_t length = w.head_length[table];
        if (length > key_length) continue;
        const uint32_t h = bytes_hash(key, length);
        for (uint32_t s = h;; ++s) {
            s &= wanted_values::HEAD_SLOTS - 1;
            const wanted_values::head_slot& slot = w.heads[table][s];
            if (slot.values == 0) break;
            if (slot.hash == h) {
                found |= slot.values;
                break;
            }
        }
    }
    return found;
}

const char* value_at(const wanted_values& w, int i) { return w.lower.get() + w.at[i]; }

}  // namespace

void wanted_make(wanted_values& w, const owned_text* values, uint16_t n) {
    w.count = n;
    w.wild_count = 0;
    std::memset(w.slot, -1, sizeof w.slot);
    std::memset(w.same_next, -1, sizeof w.same_next);
    int8_t last_of_slot[wanted_values::SLOTS] = {};
    size_t total = 0;
    for (uint16_t i = 0; i < n; ++i) total += std::strlen(values[i].get()) + 1;
    w.lower = text_alloc(total);
    char* out = w.lower.get();
    for (uint16_t i = 0; i < n; ++i) {
        w.at[i] = static_cast<uint32_t>(out - w.lower.get());
        for (const char* p = values[i].get(); *p; ++p)
            *out++ = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
        *out++ = '\0';
    }
    w.every_key = n > 0;
    w.head_lengths = 0;
    w.any_head = 0;
    for (uint16_t i = 0; i < n; ++i) {
        const char* v = value_at(w, i);
        if (std::strcmp(v, "*") != 0) w.every_key = false;
        if (has_wildcard(v)) {
            ++w.wild_count;
            const size_t length = std::strlen(v);
            w.head[i] = static_cast<uint16_t>(std::min<size_t>(std::strcspn(v, "*?"), UINT16_MAX));
            const char* star = std::strrchr(v, '*');
            const char* after = star ? star + 1 : v + length;
            const auto fixed_end = static_cast<size_t>(v + length - after);
            w.tail[i] = star && !std::strchr(after, '?') ? static_cast<uint16_t>(std::min<size_t>(fixed_end, UINT16_MAX)) : 0;
            file_under_head(w, i, v);
            continue;
        }
        const uint32_t h = text_hash(v);
        for (uint32_t s = h;; ++s) {
            s &= wanted_values::SLOTS - 1;
            if (w.slot[s] < 0) {
                w.slot[s] = static_cast<int8_t>(i);
                w.slot_hash[s] = h;
                last_of_slot[s] = static_cast<int8_t>(i);
                break;
            }
            if (w.slot_hash[s] == h && std::strcmp(value_at(w, w.slot[s]), v) == 0) {
                w.same_next[last_of_slot[s]] = static_cast<int8_t>(i);
                last_of_slot[s] = static_cast<int8_t>(i);
                break;
            }
        }
    }
}

uint16_t wanted_matches(const wanted_values& w, const char* key, uint8_t* out) {
    uint16_t found = 0;
    if (w.every_key) {
        for (uint16_t i = 0; i < w.count; ++i) out[found++] = static_cast<uint8_t>(i);
        return found;
    }
    // A key with a wildcard of its own may match any value: every one is compared.
    if (has_wildcard(key)) {
        for (uint16_t i = 0; i < w.count; ++i)
            if (pattern_compare(key, value_at(w, i)) == 0) out[found++] = static_cast<uint8_t>(i);
        return found;
    }
    int exact = -1;
    // Without exact values (everyone wanted, say) there is nothing to look up.
    if (w.wild_count < w.count) {
        const uint32_t h = text_hash(key);
        for (uint32_t s = h;; ++s) {
            s &= wanted_values::SLOTS - 1;
            const int i = w.slot[s];
            if (i < 0) break;
            if (w.slot_hash[s] == h && std::strcmp(value_at(w, i), key) == 0) {
                exact = i;
                break;
            }
        }
    }
    // The exact positions and the matching wildcard positions, merged in list order. Only the wildcard values
    // filed under the key's own first bytes are looked at, and of those only the ones whose fixed first and last
    // bytes the key has are compared.
    const size_t key_length = w.wild_count != 0 ? std::strlen(key) : 0;
    uint64_t left = w.wild_count != 0 ? candidates(w, key, key_length) : 0;
    while (exact >= 0 || left != 0) {
        const int next_wild = left != 0 ? __builtin_ctzll(left) : MAXPICKS;
        if (left != 0 && (exact < 0 || next_wild < exact)) {
            left &= left - 1;
            const auto i = static_cast<uint8_t>(next_wild);
            const char* v = value_at(w, i);
            if (w.head[i] > key_length || std::memcmp(key, v, w.head[i]) != 0) continue;
            if (w.tail[i] != 0 && (w.tail[i] > key_length - w.head[i] ||
                                   std::memcmp(key + key_length - w.tail[i], v + std::strlen(v) - w.tail[i], w.tail[i]) != 0))
                continue;
            if (pattern_compare(key, v) == 0) out[found++] = i;
        } else {
            out[found++] = static_cast<uint8_t>(exact);
            exact = w.same_next[exact];
        }
    }
    return found;
}
