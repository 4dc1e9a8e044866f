// The wanted values of a merge: a hash of the exact values, the wildcard values compared in their order.
#include "driver/wanted.h"

#include "driver/tools.h"

#include <cstring>

namespace {

bool has_wildcard(const char* s) { return std::strpbrk(s, "*?") != nullptr; }

// FNV-1a over the bytes of the text.
uint32_t text_hash(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
    return h;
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
    for (uint16_t i = 0; i < n; ++i) {
        const char* v = value_at(w, i);
        if (std::strcmp(v, "*") != 0) w.every_key = false;
        if (has_wildcard(v)) {
            w.wild[w.wild_count++] = static_cast<uint8_t>(i);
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
    // The exact positions and the matching wildcard positions, merged in list order.
    uint16_t k = 0;
    while (exact >= 0 || k < w.wild_count) {
        if (k < w.wild_count && (exact < 0 || w.wild[k] < exact)) {
            const uint8_t i = w.wild[k++];
            if (pattern_compare(key, value_at(w, i)) == 0) out[found++] = i;
        } else {
            out[found++] = static_cast<uint8_t>(exact);
            exact = w.same_next[exact];
        }
    }
    return found;
}
