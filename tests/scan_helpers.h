// Helpers for the scanner and character-source tests: leak-tolerant fatal paths, capture of a text stream through
// a temporary file, standard input fed from a pipe, and the store put in and read back.
#pragma once

#include "test_support.h"

#include "input/getter.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "scanner/typedef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace scan_helpers {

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

using testing_support::stdin_feed;

// A test on the store: the scanner state reset before and after, bytes put in and read back.
class store_fixture : public ::testing::Test {
protected:
    void SetUp() override { testing_support::reset_scanner_state(); }
    void TearDown() override { testing_support::reset_scanner_state(); }

    static void put(const std::string& bytes) {
        for (char c : bytes) store_byte(static_cast<unsigned char>(c));
    }
    static std::string stored(uint16_t from = 0) {
        return std::string(reinterpret_cast<const char*>(store.a) + from, store.k - from);
    }
};

}  // namespace scan_helpers
