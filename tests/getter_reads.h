// Reading a getter in tests: a number of characters, or all to the end; texts that tell positions apart.
#pragma once

#include "input/getter.h"

#include <string>

namespace testing_support {

inline std::string read_n(getter* g, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(getter_getc(g)));
    return s;
}

inline std::string read_to_end(getter* g) {
    std::string s;
    for (int c; (c = getter_getc(g)) != -1;) s.push_back(static_cast<char>(c));
    return s;
}

// n characters, the marker first, then numbers separated by blanks, ten to a line.
inline std::string numbered_text(size_t n, const std::string& marker = "", const char* line_end = "\n") {
    std::string s = marker;
    for (size_t i = 0; s.size() < n; ++i) s += std::to_string(i) + (i % 10 == 9 ? line_end : " ");
    s.resize(n);
    return s;
}

}  // namespace testing_support
