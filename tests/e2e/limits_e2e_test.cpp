// End-to-end: tag references that multiply and very many command-line words end in bounded time.
#include "merge_texts.h"

#include <gtest/gtest.h>

namespace {

using e2e::ends_with_fatal;

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Tags t0 to t<levels - 1>, each `width` references to the next, the last level `leaf`, after the key's value.
// The leaf "" gives values that expand to nothing after going through width^(levels - 1) references; the leaf
// BROKEN_LEAF gives as many references to a value of two lines, each erased again by an optional reference to
// nothing, so that what every value on the way gives depends on where it is resolved (the line break's indent),
// and each is resolved at every reference.
const std::string BROKEN_LEAF = "<u><nobody?>\nu = a\\\n  b";

std::string nested_tags(const std::string& key_value, int width, int levels, const std::string& leaf = "\"\"") {
    std::string list = "IDCode = " + key_value + "\n";
    for (int i = 0; i + 1 < levels; ++i) {
        list += "t" + std::to_string(i) + " = ";
        for (int n = 0; n < width; ++n) list += "<t" + std::to_string(i + 1) + ">";
        list += "\n";
    }
    return list + "t" + std::to_string(levels - 1) + " = " + leaf + "\n==\n";
}

std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

const std::string TOO_MUCH = "Tag references in one line expand too much .. Only 1000000 characters of values allowed";

// Thirteen tags, each of the first twelve eight references to the next, the last one erased lines: a few hundred
// bytes whose full resolution would go through 8^12 references. The template read into pieces, the template
// scanned for every letter (a number escape keeps it from being read into pieces) and the key value: each stops
// with the report of the limit.
TEST(LimitsE2E, MultiplyingReferencesStopAtTheLimit) {
    struct where {
        const char* name;
        std::string letter;
        std::string key;
        std::string place;
    };
    // The report names the template line, or for the key the address list's line that set the key's value.
    for (const where& w : {where{"pieces", "x\n[<t0>]\n", "1", "in file letter line 2\n"},
                           where{"scanned", "x\n\\d065[<t0>]\n", "1", "in file letter line 2\n"},
                           where{"key", "[<t1>]\n", "<t0>", "in file people line 1\n"}}) {
        SCOPED_TRACE(w.name);
        e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/data=people", "/to=1"}, "\n",
                                                        {{"letter", w.letter},
                                                         {"people", nested_tags(w.key, 8, 13, BROKEN_LEAF)}}));
        EXPECT_EQ(r.status, 1);
        ASSERT_TRUE(ends_with(r.err, w.place)) << r.err;
        EXPECT_TRUE(ends_with_fatal(r.err.substr(0, r.err.size() - w.place.size()), TOO_MUCH, "parse"));
    }
}

// The same references to values that expand to nothing wherever they stand: each value is resolved once a letter
// (and once a key) and its text reused, so the letters are made in a few milliseconds, where the 8^12
// references were refused, and twenty letters of a thousand lines through 11^5 references each took three
// minutes (a limit of ten seconds of processor time is far beyond what they take, under valgrind too).
TEST(LimitsE2E, ValuesAreResolvedOnceALetter) {
    struct where {
        const char* name;
        std::string letter;
        std::string people;
        std::string out;
    };
    const std::string twenty = repeated(nested_tags("1", 11, 6), 20);
    for (const where& w :
         {where{"pieces", "x\n[<t0>]\n", nested_tags("1", 8, 13), "x\n[]\n"},
          where{"scanned", "x\n\\d065[<t0>]\n", nested_tags("1", 8, 13), "x\nA[]\n"},
          where{"key", "[<t1>]\n", nested_tags("<t0>1", 8, 13), "[]\n"},
          where{"twenty letters", repeated("[<t0>]\n", 1000), twenty, repeated(repeated("[]\n", 1000), 20)},
          where{"twenty scanned", "\\d065\n" + repeated("[<t0>]\n", 1000), twenty,
                repeated("A\n" + repeated("[]\n", 1000), 20)}}) {
        SCOPED_TRACE(w.name);
        e2e::run_result r = e2e::run(e2e::shell_request("exec prlimit --cpu=10 \"$0\" letter /data=people /to=1",
                                                        "\n", {{"letter", w.letter}, {"people", w.people}}));
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);
        EXPECT_EQ(r.out, e2e::dos(w.out)) << r.out.substr(0, 400);
    }
}

// Deep but narrow references and a long line of references stay well inside the limit.
TEST(LimitsE2E, RealLettersStayInsideTheLimit) {
    std::string people = "IDCode = 1\n";
    for (int i = 0; i < 40; ++i) people += "c" + std::to_string(i) + " = x<c" + std::to_string(i + 1) + ">\n";
    people += "c40 = end\n==\n";
    std::string letter;
    for (int i = 0; i < 20; ++i) letter += "<c0>";
    letter += "\n";
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/data=people", "/to=1"}, "\n",
                                                    {{"letter", letter}, {"people", people}}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string one = std::string(40, 'x') + "end";
    std::string line;
    for (int i = 0; i < 20; ++i) line += one;
    EXPECT_EQ(r.out, e2e::dos(line + "\n"));
}

// The indent stored after a line break of a value counts with the values: 14,641 references to a value of two
// lines, each indented under 400 bytes and then erased by an optional reference to nothing, go through few
// characters of values but store six million bytes of indents.
TEST(LimitsE2E, IndentsCountWithTheValues) {
    std::string people = "IDCode = 1\n";
    const std::string levels = "vzyxw";
    for (size_t i = 0; i + 1 < levels.size(); ++i) {
        people += std::string(1, levels[i]) + " = ";
        for (int n = 0; n < 11; ++n) people += "<" + std::string(1, levels[i + 1]) + ">";
        people += "\n";
    }
    people += "w = <u><nobody?>\nu = a\\\n  b\n==\n";
    e2e::run_result r = e2e::run(e2e::merge_request(
        {"letter", "/data=people", "/to=1"}, "\n",
        {{"letter", std::string(400, 'x') + "<v>|\nend\n"}, {"people", people}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with_fatal(r.err, TOO_MUCH, "parse", "in file letter line 1"));
    EXPECT_EQ(r.out, "");
}

const std::string TOO_MUCH_IN_A_LETTER =
    "Tag references in one letter expand too much .. Only 1000000 characters of values allowed beyond what its "
    "lines hold";

// Lines that each stay inside the limit of a line but go through far more than they hold (300,000 characters of
// values resolved at every reference, for a line that holds "[]"): the letter is refused once what its lines went
// through beyond what they hold passes the limit, at its fourth line, and the work stops there (a few
// milliseconds; when only each line was bounded, twenty letters of the thousand lines took far more than the ten
// seconds of processor time given). The template read into pieces, the same lines for the composer, and the
// template scanned for every letter.
TEST(LimitsE2E, ALetterOfManyNestingLinesIsRefused) {
    const std::string people = repeated(nested_tags("1", 11, 5, BROKEN_LEAF), 20);
    struct where {
        const char* name;
        std::string letter;
        std::string option;
        std::string place;
        std::string shown;  // the lines before, each empty between its brackets
    };
    for (const where& w :
         {where{"pieces", repeated("[<t0>]\n", 1000), " /wait", "in file letter line 4", repeated("[]\n", 3)},
          where{"composed", repeated("[<t0>]\n", 1000), "", "in file letter line 4", repeated("[]\n", 3)},
          where{"scanned", "\\d065\n" + repeated("[<t0>]\n", 1000), "", "in file letter line 5",
                "A\n" + repeated("[]\n", 3)}}) {
        SCOPED_TRACE(w.name);
        const std::string script = "exec prlimit --cpu=10 \"$0\" letter /data=people /to=1" + w.option;
        e2e::run_result r = e2e::run(e2e::shell_request(script, repeated("\n", 4), {{"letter", w.letter},
                                                                                   {"people", people}}));
        EXPECT_EQ(r.status, 1) << r.err.substr(0, 400);
        EXPECT_TRUE(ends_with_fatal(r.err, TOO_MUCH_IN_A_LETTER, "parse", w.place));
        EXPECT_EQ(r.out, e2e::dos(w.shown));
    }
}

// A key of nested references, resolved for every person (a record of nothing but "==" repeats the one before): a
// key that goes through 300,000 characters of values resolved at every reference refuses the run at the fourth
// person; keys within their allowance, and keys whose values are reused, are resolved for all 2,001 persons.
TEST(LimitsE2E, KeysOfManyNestingPersonsAreRefused) {
    struct keys {
        const char* name;
        std::string person;
        int status;
    };
    for (const keys& k : {keys{"refused", nested_tags("<t0>1", 11, 5, BROKEN_LEAF), 1},
                          keys{"within", nested_tags("<t0>1", 3, 5, BROKEN_LEAF), 0},
                          keys{"reused", nested_tags("<t0>1", 11, 6), 0}}) {
        SCOPED_TRACE(k.name);
        const std::string people = k.person + repeated("==\n", 2000);
        e2e::run_result r = e2e::run(e2e::shell_request("exec prlimit --cpu=10 \"$0\" letter /data=people /to=1",
                                                        "\n", {{"letter", "x\n"}, {"people", people}}));
        EXPECT_EQ(r.status, k.status) << r.err.substr(0, 400);
        if (k.status == 0) {
            EXPECT_EQ(r.out, repeated(e2e::dos("x\n"), 2001));
            continue;
        }
        EXPECT_TRUE(ends_with_fatal(r.err,
                                    "Tag references in the keys expand too much .. Only 1000000 characters of values "
                                    "allowed beyond what the keys hold",
                                    "parse", "in file people line 1"));
        EXPECT_EQ(r.out, repeated(e2e::dos("x\n"), 3));
    }
}

// Long letters whose lines each go through a fair number of references, and lines of values that hold many of
// them: far more work in a letter than the limit, but each line within its allowance, or as much as it holds.
TEST(LimitsE2E, LongLettersOfNestedReferencesAreWritten) {
    // 3,000 lines that each go through 121 references to empty values.
    e2e::run_result r = e2e::run(e2e::merge_request(
        {"letter", "/data=people", "/to=1"}, "\n",
        {{"letter", repeated("[<t0>]\n", 3000)}, {"people", nested_tags("1", 11, 3)}}));
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);
    EXPECT_EQ(r.out, e2e::dos(repeated("[]\n", 3000)));

    // One line that goes through 300,000 characters, far beyond its allowance, then plain lines: each line counts
    // what it went through itself, with and without the composer.
    for (const char* option : {"/wait", "/ff"}) {
        SCOPED_TRACE(option);
        r = e2e::run(e2e::merge_request({"letter", "/data=people", "/to=1", option}, "\n\n\n",
                                        {{"letter", "[<t0>]\n" + repeated("plain\n", 100)},
                                         {"people", nested_tags("1", 11, 5, BROKEN_LEAF)}}));
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);
        EXPECT_EQ(r.out, e2e::dos("[]\n" + repeated("plain\n", 100)) + (option == std::string("/ff") ? "\f" : ""));
    }

    // 200 lines that each hold 800 bytes made from a value of 200 references, each through a chain of ten: 10,800
    // characters a line, within what its bytes allow.
    std::string people = "IDCode = 1\nrow = " + repeated("<a0>", 200) + "\n";
    for (int i = 0; i < 9; ++i) people += "a" + std::to_string(i) + " = <a" + std::to_string(i + 1) + ">\n";
    people += "a9 = wxyz\n==\n";
    r = e2e::run(e2e::merge_request({"letter", "/data=people", "/to=1"}, "\n",
                                    {{"letter", repeated("<row>\n", 200)}, {"people", people}}));
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);
    EXPECT_EQ(r.out, e2e::dos(repeated(repeated("wxyz", 200) + "\n", 200)));
}

// 65,536 words and more after the program's name: every one is read (the last option given counts).
TEST(LimitsE2E, MoreThan65535Words) {
    for (size_t extra : {65534u, 65535u, 70000u}) {
        SCOPED_TRACE(extra);
        std::vector<std::string> args = {"letter", "/data=people", "/to=1"};
        args.insert(args.end(), extra - 1, "/ff");
        args.push_back("/out=copy");
        e2e::run_result r = e2e::run(e2e::merge_request(args, "\n", {{"letter", "Hi <IDCode>\n"},
                                                                     {"people", "IDCode = 1\n==\n"}}));
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
        EXPECT_EQ(r.file("copy"), e2e::dos("Hi 1\n\f") + '\x1a');
    }
}

}  // namespace
