// A command's text split into words as a shell splits them, with nothing expanded.
#include "platform/command_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandWords, SplitAsAShellQuotes) {
    struct split_case {
        const char* text;
        std::vector<std::string> words;
    };
    // Inside double quotes a backslash goes only before a double quote, a backslash, $ or a
    // backquote, so \n there keeps both its characters. Outside quotes it makes the next character
    // plain, and before a line end both vanish. Quoted and unquoted pieces that touch form one
    // word: a'b c'd is "ab cd".
    const split_case cases[] = {
        {"/usr/sbin/sendmail -i -t", {"/usr/sbin/sendmail", "-i", "-t"}},
        {"  lpr\t-P  office\n", {"lpr", "-P", "office"}},
        {"msmtp -C 'my rc' -t", {"msmtp", "-C", "my rc", "-t"}},
        {"a'b c'd", {"ab cd"}},
        {"say \"a \\\"b\\\" \\\\ \\$HOME \\` \\n\"", {"say", "a \"b\" \\ $HOME ` \\n"}},
        {"no\\ split \\'x", {"no split", "'x"}},
        {"$HOME *.txt ~ `date` a;b", {"$HOME", "*.txt", "~", "`date`", "a;b"}},
        {"''", {""}},
        {"line\\\ncontinued", {"linecontinued"}},
    };
    for (const split_case& c : cases) {
        // Made anew for each case, so no result depends on whether split_command clears what it is
        // handed.
        std::vector<std::string> words;
        std::string error;
        EXPECT_TRUE(split_command(c.text, &words, &error)) << c.text << ": " << error;
        EXPECT_EQ(words, c.words) << c.text;
    }
}

TEST(CommandWords, UnclosedQuotesAndEmptyCommandsAreErrors) {
    // The escaped quote in the second case does not close the string. Blanks alone count as empty,
    // whereas '' above gives one empty word.
    const std::pair<const char*, const char*> cases[] = {
        {"sendmail 'unclosed", "unclosed ' in the command"},
        {"sendmail \"unclosed \\\"", "unclosed \" in the command"},
        {"", "the command is empty"},
        {" \t\n", "the command is empty"},
    };
    for (const auto& [text, message] : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_FALSE(split_command(text, &words, &error)) << text;
        EXPECT_EQ(error, message) << text;
    }
}

}  // namespace
