// Wildcard holes in the argument text: answered by a command-line word or by a line typed on standard input.
#include "input/getter.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdio_ext.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::exit_status;
using testing_support::text_vector;
using testing_support::stdin_feed;


// Reads argument texts through a getter and checks what each %...% hole turns into. The text is
// built from two default texts and the command-line words; a hole in a default text takes the next
// unread word if there is one, and other holes prompt on standard error and read a line from
// standard input. read_text does a whole reading with all streams captured, while the save and
// restore tests hold an argument_source themselves. Answers are kept in the global
// wildcard_answers, outside the getter, so the state must be reset between independent readings.
const char* const NAMES[] = {"tolvanik.def", "tolvanik.arg", nullptr};

// An ARGER over the default texts and the words, closed and freed with the object.
class argument_source {
public:
    // The getter is opened in the body, after both vectors are built, and freed in the
    // destructor's body, before they are destroyed, so the pointers it was given stay valid for as
    // long as it lives.
    argument_source(const std::vector<std::string>& words, const std::vector<std::string>& env)
        : argv_(with_program_name(words)), envp_(env) {
        g_ = getter_open_args(envp_.get(), argv_.get(), NAMES);
    }
    ~argument_source() { getter_free(g_); }
    argument_source(const argument_source&) = delete;
    argument_source& operator=(const argument_source&) = delete;
    getter* get() { return g_; }
    // Every character up to the end of data.
    std::string read_all() {
        std::string s;
        // The end is the int -1, so byte 255 must arrive as 255 and not as a negative char; the
        // table case whose answer ends in \xff would come out short otherwise.
        for (int c; (c = getter_getc(g_)) != -1;) s += static_cast<char>(c);
        return s;
    }
private:
    static std::vector<std::string> with_program_name(const std::vector<std::string>& words) {
        std::vector<std::string> all{"brimox"};
        all.insert(all.end(), words.begin(), words.end());
        return all;
    }
    text_vector argv_;
    text_vector envp_;
    getter* g_;
};

struct reading {
    int status;        // -1 when the reading ended normally
    std::string text;  // the argument text as delivered
    std::string out;
    std::string err;
};

// Reads the whole argument text with the given typed input.
reading read_text(const std::vector<std::string>& words, const std::vector<std::string>& env,
                  const std::string& typed = "") {
    // The pipe is in place even when nothing is typed, so an unexpected question meets the end of
    // input instead of waiting at a terminal.
    stdin_feed in(typed);
    argument_source source(words, env);
    reading r{};
    // ts_stdout has a buffer of its own: this flush keeps earlier output out of the capture, and
    // the one after the reading brings the reading's own output into it.
    ts_flush(ts_stdout());
    std::fflush(stderr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // text is assigned only if read_all returns, so after a fatal exit it stays empty and status
    // holds the exit code.
    r.status = exit_status([&] { r.text = source.read_all(); });
    ts_flush(ts_stdout());
    std::fflush(stderr);
    r.err = ::testing::internal::GetCapturedStderr();
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
}

class WildExpand : public ::testing::Test {
protected:
    void SetUp() override { testing_support::reset_scanner_state(); }
    void TearDown() override { testing_support::reset_scanner_state(); }
};

struct hole_case {
    const char* what;
    std::vector<std::string> words;
    std::vector<std::string> env;
    std::string typed;
    std::string text;
    std::string err;  // the prompts
};

// Expected texts follow one layout: a blank, the .def text, a blank, the .arg text, then a blank
// before each word still unread. With no defaults the words therefore follow three blanks, and a
// .def text alone is followed by two before the first word. A word used as an answer vanishes from
// its place together with its blank. Prompts show a tilde as an equals sign, but answers are not
// scanned again, so their % and ~ come through as they are.
TEST_F(WildExpand, HolesAreAnsweredByAWordOrByATypedLine) {
    const hole_case cases[] = {
        {"a word fills a hole of a default text and is not read again",
         {"mine.txt", "/p"}, {"tolvanik.def=/l=%Letter file%"}, "", " /l=mine.txt  /p", ""},
        {"a hole of the launcher's text takes the word too",
         {"mine.txt"}, {"tolvanik.arg=/l=%Letter file%"}, "", "  /l=mine.txt", ""},
        {"two holes take two words in order",
         {"a", "b", "c"}, {"tolvanik.def=%x%=%y%"}, "", " a=b  c", ""},
        {"without a word the user is asked",
         {}, {"tolvanik.def=/l=%Letter file%"}, "typed.txt\n", " /l=typed.txt ", "Letter file -> "},
        {"a hole in a command-line word is always asked",
         {"/l=%name%", "next"}, {}, "x\n", "   /l=x next", "name -> "},
        {"a hole in a word after a word is asked as well",
         {"/p", "/l=%name%"}, {"tolvanik.def=/w"}, "x\n", " /w  /p /l=x", "name -> "},
        {"two signs in a row give an empty prompt",
         {"/l=%%"}, {}, "y\n", "   /l=y", " -> "},
        {"a hole without its closing sign takes the rest of the text as prompt",
         {"/l=%rest", "of it"}, {}, "z\n", "   /l=z", "rest of it -> "},
        {"an open hole of a default text runs into the words and asks",
         {"a"}, {"tolvanik.def=%open"}, "z\n", " z", "open  a -> "},
        {"a blank between words and a tilde show in the prompt",
         {"/to=%x~y", "z%/p"}, {}, "v\n", "   /to=v/p", "x=y z -> "},
        {"an answer is delivered unchanged",
         {"%q%"}, {}, "%a%~b\xe9\xff\n", "   %a%~b\xe9\xff", "q -> "},
        {"an answer from a word is delivered unchanged",
         {"%x~%", "\xe9"}, {"tolvanik.def=/l=%f%"}, "", " /l=%x~%  \xe9", ""},
        {"end of input gives an empty answer",
         {"/l=%f%"}, {}, "", "   /l=", "f -> "},
        {"a typed carriage return is dropped", {"%f%"}, {}, "ab\r\n", "   ab", "f -> "},
    };
    for (const hole_case& c : cases) {
        // The fixture resets only around the whole test, and answers kept from one case would
        // otherwise reach the next.
        testing_support::reset_scanner_state();
        reading r = read_text(c.words, c.env, c.typed);
        EXPECT_EQ(r.status, -1) << c.what << "\n" << r.err;
        EXPECT_EQ(r.text, c.text) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
    }
}

// Sixteen holes h0 to h15 get the answers 0 to 15, run together in the text. The seventeenth has a
// line waiting, so only the limit can stop it, and the error follows the h15 prompt directly: the
// count is checked before h16 is asked.
TEST_F(WildExpand, SixteenNewHolesAreAllowedAndTheSeventeenthIsFatal) {
    std::string word, typed, text = "   ";
    for (int i = 0; i < 16; ++i) {
        word += "%h" + std::to_string(i) + "%";
        typed += std::to_string(i) + "\n";
        text += std::to_string(i);
    }
    reading r = read_text({word}, {}, typed);
    EXPECT_EQ(r.status, -1) << r.err;
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(wildcard_answers.k, 16);

    testing_support::reset_scanner_state();
    r = read_text({word + "%h16%"}, {}, typed + "16\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("h15 -> FATAL ERROR: Too many wildcards .. Only 16 allowed\nat line "), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - std::string(" in file wild\n").size()), " in file wild\n") << r.err;
}

TEST_F(WildExpand, AHoleMetAgainAfterARestoreDeliversItsAnswerAndAsksNothing) {
    stdin_feed in("first\nsecond\n");
    argument_source source({"/l=%a%", "/o=%b%"}, {});
    getter start;
    getter_save(source.get(), &start);
    std::string err = testing_support::capture_stderr([&] {
        EXPECT_EQ(source.read_all(), "   /l=first /o=second");
        getter_restore(&start, source.get());
        // Both typed lines are used up by now, so asking again would meet the end of input and
        // give empty answers. The same text and a count still at 2 show that the stored answers
        // were used.
        EXPECT_EQ(source.read_all(), "   /l=first /o=second");
    });
    EXPECT_EQ(err, "a -> b -> ");
    EXPECT_EQ(wildcard_answers.k, 2);
}

// The first reading gives w1 to the hole and leaves w2 as a plain word. After the restore the hole
// must get w1 again, not move on to w2, and the count of answers must stay at 1.
TEST_F(WildExpand, ARestoreBeforeAHoleTakesTheSameWordAgain) {
    stdin_feed in("");
    argument_source source({"w1", "w2"}, {"tolvanik.def=%a%"});
    getter start;
    getter_save(source.get(), &start);
    std::string err = testing_support::capture_stderr([&] {
        EXPECT_EQ(source.read_all(), " w1  w2");
        getter_restore(&start, source.get());
        EXPECT_EQ(source.read_all(), " w1  w2");
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(wildcard_answers.k, 1);
}

// Each ? met while the hole looks for a word is used up and prints one line on standard output and
// both defaults on standard error; mine then fills the hole. Standard output has carriage returns
// because it goes through the text stream.
TEST_F(WildExpand, QuestionWordsBeforeAHoleShowTheDefaults) {
    reading r = read_text({"?", "?", "mine", "/p"}, {"tolvanik.def=/l=%L%", "tolvanik.arg=/w"});
    EXPECT_EQ(r.status, -1) << r.err;
    EXPECT_EQ(r.text, " /l=mine /w /p");
    EXPECT_EQ(r.out, "\"wild\"= wild\r\n\"wild\"= wild\r\n");
    EXPECT_EQ(r.err, "User-defined defaults: /l=%L%\n/create'd arguments: /w\n"
                     "User-defined defaults: /l=%L%\n/create'd arguments: /w\n");
}

TEST_F(WildExpand, QuestionWordsBeforeAHoleMetAgainShowOnlyTheWildLine) {
    stdin_feed in("");
    argument_source source({"?", "mine"}, {"tolvanik.def=%L%"});
    getter start;
    getter_save(source.get(), &start);
    auto read_with_output = [&](std::string* out) {
        ts_flush(ts_stdout());
        ::testing::internal::CaptureStdout();
        std::string err = testing_support::capture_stderr([&] { EXPECT_EQ(source.read_all(), " mine "); });
        ts_flush(ts_stdout());
        *out = ::testing::internal::GetCapturedStdout();
        return err;
    };
    std::string out;
    EXPECT_EQ(read_with_output(&out), "User-defined defaults: %L%\n");
    EXPECT_EQ(out, "\"wild\"= wild\r\n");
    getter_restore(&start, source.get());
    std::string again = read_with_output(&out);
    // The ? is met again after the restore and repeats its line on standard output, but the
    // defaults are not shown a second time.
    EXPECT_EQ(out, "\"wild\"= wild\r\n");
    EXPECT_EQ(again, "");
}

// The words are read from the argument list in order: a "?" taken away while the command-line words are being
// read must neither skip a word nor let the reading run past the end of the list.
TEST_F(WildExpand, AQuestionWordAlreadyReadIsNotTakenByAHoleInALaterWord) {
    reading r = read_text({"?", "/l=%x%", "/p"}, {}, "v\n");
    EXPECT_EQ(r.status, -1) << r.err;
    // The ? was delivered as ordinary text before the hole was reached, so it shows no defaults,
    // and /p still follows the typed answer.
    EXPECT_EQ(r.text, "   ? /l=v /p");
    EXPECT_EQ(r.err, "x -> ");
    EXPECT_EQ(r.out, "");
}

TEST_F(WildExpand, ASignInsideADefaultTextIsOrdinaryWhileReadingWildcardsIsSet) {
    stdin_feed in("");
    argument_source source({"w"}, {"tolvanik.def=%a%"});
    // With this flag set the percent signs pass through as text: no hole is opened, w stays an
    // ordinary word and no answer is stored.
    source.get()->arg.reading_wildcard = 1;
    EXPECT_EQ(source.read_all(), " %a%  w");
    EXPECT_EQ(wildcard_answers.k, 0);
}

}  // namespace
