// The place a syntax error shows for argument text: the text read so far and a caret under its last character.
#include "input/getter.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::capture_stderr;

std::string report(const getter* g) {
    int status = 0;
    std::string err = capture_stderr([&] { report_syntax_error(g, "%s", "bad"); }, &status);
    EXPECT_EQ(status, 1);
    return err;
}

// The ARGER's text is a blank before every default text and every word; control characters are escaped and
// the caret stands under the last character delivered, a pushed-back one not counted.
TEST(SyntaxErrorPlace, ArgumentTextWithACaret) {
    char* environment[] = {const_cast<char*>("BRIMOX_TEST_ONE=/p"), nullptr};
    char* words[] = {const_cast<char*>("prog"), const_cast<char*>("a"), const_cast<char*>("b\tc"), nullptr};
    const char* names[] = {"BRIMOX_TEST_ONE", "BRIMOX_TEST_TWO", nullptr};
    getter_ptr g(getter_open_args(environment, words, names));
    for (int i = 0; i < 8; ++i) getter_getc(g.get());  // " /p  a b"
    const int last = getter_getc(g.get());             // the tab, read and given back
    getter_ungetc(g.get(), last);
    EXPECT_EQ(report(g.get()), "OOPS! SYNTAX_ERROR in arguments: \n    bad\n     /p  a b\\tc\n           ^\n");
}

TEST(SyntaxErrorPlace, StringTextWithACaret) {
    getter_ptr g(getter_open_string("one\ntwo"));
    for (int i = 0; i < 5; ++i) getter_getc(g.get());  // "one\nt"
    EXPECT_EQ(report(g.get()), "OOPS! SYNTAX_ERROR in arguments: \n    bad\n    one\\ntwo\n         ^\n");
}

}  // namespace
