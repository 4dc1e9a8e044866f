// The console reads: one key and one line from the same buffered standard input, and their ends of input.
#include "platform/console.h"

#include "scan_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

using scan_helpers::stdin_feed;
using testing_support::capture_stderr;

namespace {

TEST(Console, KeysAndLinesShareOneInputStream) {
    stdin_feed feed("ab\nline two\r\nR");
    std::string line;
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(capture_stderr([&] { line = ask_line("First"); }), "First -> ");
    EXPECT_EQ(line, "b");
    EXPECT_STREQ(ask_line("Second"), "line two");  // the carriage return of the line end goes too
    EXPECT_EQ(read_key(), 'R');
    EXPECT_EQ(read_key(), 'Q');                    // end of input acts like Q, every time
    EXPECT_EQ(read_key(), 'Q');
    EXPECT_STREQ(ask_line("Third"), "");           // and gives an empty line
}

TEST(Console, AskLineCutsALongLineAtItsBuffer) {
    const std::string long_line(ASK_LINE_SIZE + 100, 'x');
    stdin_feed feed(long_line + "\nnext\n");
    EXPECT_EQ(std::string(ask_line("Long")), std::string(ASK_LINE_SIZE - 1, 'x'));
    EXPECT_STREQ(ask_line("Next"), "next");
}

TEST(Console, KeysAboveTheAsciiRangeComeBackSigned) {
    stdin_feed feed("\xe9");
    EXPECT_EQ(read_key(), static_cast<signed char>(0xe9));
}

}  // namespace
