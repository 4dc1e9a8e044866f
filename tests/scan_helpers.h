// Helpers for the scanner and character-source tests: fatal-report matching, leak-tolerant fatal paths, runs of
// parse over STRING and FILER getters, and capture of a text stream through a temporary file.
#pragma once

#include "input/getter.h"
#include "platform/textout.h"
#include "scanner/typedef.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace scan_helpers {

// True when report is exactly "FATAL ERROR: <message>\nat line <N> in file <module>\n".
inline bool is_fatal_report(const std::string& report, const std::string& message, const std::string& module) {
    const std::string head = "FATAL ERROR: " + message + "\nat line ";
    const std::string tail = " in file " + module + "\n";
    if (report.size() <= head.size() + tail.size()) return false;
    if (report.compare(0, head.size(), head) != 0) return false;
    if (report.compare(report.size() - tail.size(), tail.size(), tail) != 0) return false;
    const std::string line = report.substr(head.size(), report.size() - head.size() - tail.size());
    return line.find_first_not_of("0123456789") == std::string::npos;
}

// Heap blocks that a fatal report strands when it unwinds out of an operation half done are lost by design (the
// real program exits there); inside this scope they are kept out of the leak report.
struct leaks_ignored {
    leaks_ignored() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~leaks_ignored() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    leaks_ignored(const leaks_ignored&) = delete;
    leaks_ignored& operator=(const leaks_ignored&) = delete;
};

// The text as a std::string ("(absent)" for none), for comparisons.
inline std::string str(const owned_text& t) { return t ? std::string(t.get()) : std::string("(absent)"); }

// A text stream on a temporary file; contents() flushes and returns every byte written so far.
class stream_capture {
public:
    stream_capture() {
        char tmpl[] = "/tmp/brimox-stream-XXXXXX";
        int fd = ::mkstemp(tmpl);
        if (fd >= 0) ::close(fd);
        path_ = tmpl;
        stream_ = ts_open_file(path_.c_str());
    }
    ~stream_capture() {
        if (stream_) ts_close(stream_);
        std::remove(path_.c_str());
    }
    stream_capture(const stream_capture&) = delete;
    stream_capture& operator=(const stream_capture&) = delete;
    text_stream* stream() const { return stream_; }
    std::string contents() const {
        ts_flush(stream_);
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
private:
    std::string path_;
    text_stream* stream_ = nullptr;
};

}  // namespace scan_helpers
