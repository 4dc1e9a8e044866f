// The DOS text writer: what ts_write, ts_write_line and the calls built on them put in a file, whatever the
// buffer holds when they are called, is the DOS form of the lines (every line feed after a carriage return).
#include "platform/textout.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t BUFFER_BYTES = TS_BUFFER_BYTES;

using testing_support::file_contents;

// A write through the stream and the text it stands for.
struct text_write {
    const char* what;
    std::function<void(text_stream*)> write;
    std::string text;
};

std::vector<text_write> writes() {
    std::string lines;  // short lines that cross the buffer's end at many places
    for (int i = 0; i < 6; ++i) lines += std::string(47, static_cast<char>('a' + i)) + "\n";
    const std::string long_line = std::string(300, 'y') + "\n";
    return {
        {"ts_write of lines", [=](text_stream* s) { ts_write(s, lines.data(), lines.size()); }, lines},
        {"ts_write of breaks", [](text_stream* s) { ts_write(s, "a\nbc\n\nd", 7); }, "a\nbc\n\nd"},
        {"ts_write_line of a line", [](text_stream* s) { ts_write_line(s, "line one\n", 9); }, "line one\n"},
        {"ts_write_line without a break", [](text_stream* s) { ts_write_line(s, "no break", 8); }, "no break"},
        {"ts_write_line of a break alone", [](text_stream* s) { ts_write_line(s, "\n", 1); }, "\n"},
        {"ts_write_line of nothing", [](text_stream* s) { ts_write_line(s, "", 0); }, ""},
        {"ts_write_line of a long line",
         [=](text_stream* s) { ts_write_line(s, long_line.data(), long_line.size()); }, long_line},
        {"ts_putc of a break", [](text_stream* s) { ts_putc(s, '\n'); }, "\n"},
        {"ts_puts", [](text_stream* s) { ts_puts(s, "end\n"); }, "end\n"},
        {"ts_printf", [](text_stream* s) { ts_printf(s, "%d\n%s\n", 42, "x"); }, "42\nx\n"},
    };
}

// Fills the buffer with fill bytes that hold no line feed, makes every write to a new file, and returns the
// file's bytes.
std::string written(size_t fill, const std::vector<text_write>& ws) {
    testing_support::temp_file file("", "out.txt");
    text_stream* s = ts_open_file(file.path().c_str());
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    const std::string filler(fill, '.');
    ts_write(s, filler.data(), filler.size());
    for (const text_write& w : ws) w.write(s);
    EXPECT_EQ(ts_close(s), 0);
    return file_contents(file.path());
}

// The fill levels where a write meets the buffer's end: every one within reach of the writes at either end of
// the buffer, and a sample of those between (where every write fits, as at an empty buffer).
std::vector<size_t> fill_levels(size_t reach) {
    std::vector<size_t> levels;
    for (size_t f = 0; f <= reach; ++f) levels.push_back(f);
    for (size_t f = reach + 1; f < BUFFER_BYTES - 2 * reach; f += 4093) levels.push_back(f);
    for (size_t f = BUFFER_BYTES - 2 * reach; f <= BUFFER_BYTES; ++f) levels.push_back(f);
    return levels;
}

TEST(TextOut, AllWritesAtEveryFillLevelGiveTheDosForm) {
    const std::vector<text_write> ws = writes();
    std::string text;
    for (const text_write& w : ws) text += w.text;
    for (size_t fill : fill_levels(text.size())) {
        const std::string got = written(fill, ws);
        const std::string want = std::string(fill, '.') + testing_support::with_crlf(text);
        ASSERT_EQ(got.size(), want.size()) << "fill " << fill;
        ASSERT_TRUE(got == want) << "fill " << fill << ": first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    }
}

// Each write alone, so that a fault in one is not hidden by the room another one left.
TEST(TextOut, EachWriteAloneAtTheBufferEndGivesTheDosForm) {
    for (const text_write& w : writes()) {
        SCOPED_TRACE(w.what);
        const size_t reach = 2 * w.text.size() + 2;
        for (size_t fill = BUFFER_BYTES - reach; fill <= BUFFER_BYTES; ++fill) {
            const std::string got = written(fill, {w});
            ASSERT_TRUE(got == std::string(fill, '.') + testing_support::with_crlf(w.text)) << "fill " << fill;
        }
    }
}

// Many bufferfuls, whatever way the bytes come (translated, raw, or made in the stream's room) and wherever a
// flush falls among them: the file holds them all in their order.
TEST(TextOut, ManyBufferfulsArriveWholeAndInOrder) {
    testing_support::temp_file file("", "out.txt");
    text_stream* s = ts_open_file(file.path().c_str());
    ASSERT_NE(s, nullptr);
    std::string want;
    char line[64];
    for (int i = 0; want.size() < 5 * BUFFER_BYTES + BUFFER_BYTES / 3; ++i) {
        const int n = std::snprintf(line, sizeof line, "%d %.*s\n", i, i % 37, "abcdefghijklmnopqrstuvwxyz0123456789");
        const size_t length = static_cast<size_t>(n);
        size_t avail = 0;
        switch (i % 3) {
        case 0: ts_write(s, line, length); break;
        case 1:
            line[length - 1] = '\r';
            ts_write_bytes(s, line, length);
            ts_put_raw(s, '\n');
            break;
        default: {
            char* room = ts_room(s, &avail);
            if (avail >= length + 1) {
                std::memcpy(room, line, length - 1);
                std::memcpy(room + length - 1, "\r\n", 2);
                ts_commit(s, length + 1);
            } else {
                ts_write_line(s, line, length);
            }
        }
        }
        want.append(line, length - 1).append("\r\n");
        if (i == 40000) {
            ASSERT_TRUE(ts_flush(s));
        }
    }
    EXPECT_FALSE(ts_error(s));
    ASSERT_EQ(ts_close(s), 0);
    const std::string got = file_contents(file.path());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "first difference at byte "
                             << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
}

}  // namespace
