// The wanted values of a Linux-form run: any number of exact values in a hash set, up to 64 with wildcards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The most values holding '*' or '?' (a bit each in the masks of the trie below).
inline constexpr size_t MAX_WILDCARD_VALUES = 64;

// Each value as given (for the report of those that found nobody), folded for matching; an exact value is found
// through the hash of its bytes, a wildcard value is compared. A value given twice is kept once. Values and keys
// are UTF-8, folded without regard to case for all of Unicode and '?' one character; with `bytes` they are bytes,
// ASCII letters folded and '?' one byte, as the DOS form compares them.
//
// A key without wildcards of its own can only match a wildcard value that it begins with the value's fixed first
// bytes (those before its first '*' or '?') and ends with its fixed last ones (after its last wildcard), so the
// wildcard values are filed in a trie of their fixed first bytes: a key walks down it along its own bytes and
// only the values met on the way whose last bytes it has are compared. The bytes filed are those of the text the
// value is compared as: its folded bytes, or (unless `bytes`) the UTF-8 form of its folded characters.
struct linux_wanted {
    bool bytes = false;                           // set before the first value
    std::vector<std::string> given;               // in the order given, each once
    std::vector<std::string> lower;               // the same, folded
    std::vector<std::u32string> chars;            // the same, folded, as characters (unless `bytes`)
    std::vector<uint64_t> found;                  // persons each value selected
    // The exact values by the hash of their folded bytes: open addressing, a power of two, at most half full.
    struct exact_slot {
        uint64_t hash = 0;
        uint32_t index = UINT32_MAX;  // UINT32_MAX: an empty slot
    };
    std::vector<exact_slot> exact;
    size_t exact_count = 0;
    std::vector<uint32_t> wild;                   // indexes of the values with wildcards
    // Made by wanted_ready; bit j of a mask stands for the value wild[j].
    struct head_edge {
        uint64_t from = 0;  // (node << 8 | byte) + 1; 0: an empty slot
        uint32_t to = 0;
    };
    std::vector<uint64_t> head_ends;              // per trie node (0 the root): the values whose first bytes end there
    std::vector<head_edge> head_edges;            // the trie's edges, open addressing (a power of two, at most half full)
    uint64_t ascii_wild = 0;                      // the values of ASCII text, compared as bytes with a key of no UTF-8
    std::vector<std::string> wild_text;           // per value: the bytes filed (the head) and matched at the end (the tail)
    std::vector<uint32_t> head_length, tail_length;
    bool every_key = false;                       // no value at all, or a lone '*': every person is wanted
};

// Adds a value; false (nothing added) when it holds a wildcard and MAX_WILDCARD_VALUES are there already.
bool wanted_add(linux_wanted& w, std::string_view value);
// Call once every value is in.
void wanted_ready(linux_wanted& w);
// Whether the person with this key (as it stands in the list) is wanted; counts the values that select it. A key
// that is not valid UTF-8 is compared as bytes.
bool wanted_person(linux_wanted& w, const char* key);
