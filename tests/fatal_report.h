// Recognising one fatal report in captured standard error, whatever its line number.
#pragma once

#include <string>

namespace testing_support {

// True when err is exactly "FATAL ERROR: <message>\nat line <digits> in file <module>\n".
inline bool is_fatal_report(const std::string& err, const std::string& message, const std::string& module) {
    const std::string head = "FATAL ERROR: " + message + "\nat line ";
    const std::string tail = " in file " + module + "\n";
    if (err.size() <= head.size() + tail.size() || err.compare(0, head.size(), head) != 0) return false;
    if (err.compare(err.size() - tail.size(), tail.size(), tail) != 0) return false;
    const std::string line = err.substr(head.size(), err.size() - head.size() - tail.size());
    return line.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace testing_support
