// Shared test fixtures: program start-up once per binary, fatal reports caught in-process, state resets.
#pragma once

#include "fatal_report.h"
#include "input/getter.h"
#include "scanner/next.h"
#include "test_core.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using test_core::program_ended;

// Runs f with the test exit hook; returns the exit status if f ended the program, or -1 if it returned.
int exit_status(const std::function<void()>& f);

// Runs f, capturing standard error; returns what was written. status receives as exit_status does.
std::string capture_stderr(const std::function<void()>& f, int* status = nullptr);

// The shared reset (tags, column list, wanted values, store, table stack), and no diagnostics stream.
inline void reset_scanner_state() {
    test_core::reset_state();
    diag_stream = nullptr;
}

using test_core::set_tag;

// What a syntax error in a file with these bytes shows after its message for line `line`, character `ch`: the
// line as read (carriage returns dropped, a byte 26 ending the data, a tab shown as \t; short lines with no
// other control characters only) and a caret under that character, each indented by four blanks; "" when the
// file has no such line.
std::string shown_place(const std::string& content, unsigned line, unsigned ch);

// The text with a carriage return before every line feed (the DOS form of its lines).
inline std::string with_crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A null-terminated vector of C texts over owned strings.
class text_vector {
public:
    explicit text_vector(std::vector<std::string> texts) : texts_(std::move(texts)) {
        for (std::string& t : texts_) ptrs_.push_back(t.data());
        ptrs_.push_back(nullptr);
    }
    char* const* get() const { return ptrs_.data(); }
private:
    std::vector<std::string> texts_;
    std::vector<char*> ptrs_;
};

// Standard input replaced by a pipe that holds the given text (it must fit in the pipe), for the lifetime of
// the object; what the stream had buffered before and after is dropped.
class stdin_feed {
public:
    explicit stdin_feed(const std::string& text);
    ~stdin_feed();
    stdin_feed(const stdin_feed&) = delete;
    stdin_feed& operator=(const stdin_feed&) = delete;
private:
    int saved_ = -1;
};

// A file in a fresh temporary directory with the given bytes; removed when the object dies.
// The bytes of the file, "" when it cannot be read.
std::string file_contents(const std::string& path);

class temp_file {
public:
    explicit temp_file(const std::string& content, const std::string& name = "input.txt");
    ~temp_file();
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    const std::string& path() const { return path_; }
private:
    std::string dir_;
    std::string path_;
};

}  // namespace testing_support
