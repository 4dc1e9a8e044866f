// The wanted values of a Linux-form run: any number of exact values in a hash set, up to 64 with wildcards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The most values holding '*' or '?' (each is compared with every key in turn).
inline constexpr size_t MAX_WILDCARD_VALUES = 64;

// Each value as given (for the report of those that found nobody), folded for matching; an exact value is found
// through the hash of its bytes, a wildcard value is compared. A value given twice is kept once. Values and keys
// are UTF-8, folded without regard to case for all of Unicode and '?' one character; with `bytes` they are bytes,
// ASCII letters folded and '?' one byte, as the DOS form compares them.
struct linux_wanted {
    bool bytes = false;                           // set before the first value
    std::vector<std::string> given;               // in the order given, each once
    std::vector<std::string> lower;               // the same, folded
    std::vector<std::u32string> chars;            // the same, folded, as characters (unless `bytes`)
    std::vector<uint64_t> found;                  // persons each value selected
    std::unordered_map<std::string, uint32_t> exact;  // lowercased exact value -> its index
    std::vector<uint32_t> wild;                   // indexes of the values with wildcards
    bool every_key = false;                       // no value at all, or a lone '*': every person is wanted
};

// Adds a value; false (nothing added) when it holds a wildcard and MAX_WILDCARD_VALUES are there already.
bool wanted_add(linux_wanted& w, std::string_view value);
// Call once every value is in.
void wanted_ready(linux_wanted& w);
// Whether the person with this key (as it stands in the list) is wanted; counts the values that select it. A key
// that is not valid UTF-8 is compared as bytes.
bool wanted_person(linux_wanted& w, const char* key);
