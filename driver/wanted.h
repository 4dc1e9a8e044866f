// The wanted values of a merge in lowercase, the exact ones found through a hash and the others compared in turn.
#pragma once

#include "scanner/typedef.h"

#include <cstdint>

// Made once per run: the list does not change while the address list is read. A value without '*' or '?'
// matches only a key equal to it byte for byte (when the key holds no wildcard itself), so the exact values sit
// in a hash table keyed by their bytes; values with wildcards are filed by their fixed first bytes.
struct wanted_values {
    owned_text lower;             // the wanted values in lowercase, each ended by a NUL
    uint32_t at[MAXPICKS];        // where each begins in lower
    uint16_t count = 0;
    // For each wildcard value (by position): the bytes before its first wildcard and after its last '*' (when no
    // '?' follows it), which a key without a wildcard of its own must begin and end with to match.
    uint16_t head[MAXPICKS];
    uint16_t tail[MAXPICKS];
    // The wildcard values grouped by their fixed first bytes: for each of a few head lengths, a table from the
    // hash of those bytes to the values (one bit a position) that begin so; a key looks up its own first bytes
    // of each length and compares only the values found there, and those of any_head.
    static_assert(MAXPICKS <= 64, "a wanted value's position is one bit of a 64-bit mask");
    static constexpr int HEAD_LENGTHS = 8;
    static constexpr uint16_t HEAD_SLOTS = 2 * MAXPICKS;  // a power of two, at most half full
    struct head_slot {
        uint32_t hash;
        uint64_t values;  // 0: an empty slot
    };
    uint16_t head_length[HEAD_LENGTHS];
    int head_lengths = 0;
    head_slot heads[HEAD_LENGTHS][HEAD_SLOTS];
    uint64_t any_head = 0;  // the wildcard values without fixed first bytes, or of a length left out
    uint16_t wild_count = 0;      // how many values hold a wildcard
    static constexpr uint16_t SLOTS = 4 * MAXPICKS;  // a power of two, at most a quarter full
    int8_t slot[SLOTS];           // the first position of an exact value, or -1
    uint32_t slot_hash[SLOTS];
    int8_t same_next[MAXPICKS];   // the next position that holds the same exact value, or -1
    bool every_key = false;       // every value is a lone '*', which every key matches
};

// Lowercases the n values and builds the table.
void wanted_make(wanted_values& w, const owned_text* values, uint16_t n);

// The positions of the values that match the (lowercased) key, ascending, as comparing the key with every value
// in turn by pattern_compare gives them; returns how many were written to out (room for MAXPICKS). When
// every_key is set the key is not looked at (it may be null).
uint16_t wanted_matches(const wanted_values& w, const char* key, uint8_t* out);
