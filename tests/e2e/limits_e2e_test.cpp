// End-to-end: tag references that multiply and very many command-line words end in bounded time.
#include "merge_texts.h"

#include <gtest/gtest.h>

namespace {

using e2e::ends_with_fatal;

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Thirteen tags, each of the first twelve eight references to the next, the last one empty: a few hundred bytes
// whose full resolution would go through 8^12 references.
std::string multiplying_tags(const std::string& key_value) {
    std::string list = "IDCode = " + key_value + "\n";
    for (int i = 0; i < 12; ++i) {
        list += "t" + std::to_string(i) + " =";
        list += " ";
        for (int n = 0; n < 8; ++n) list += "<t" + std::to_string(i + 1) + ">";
        list += "\n";
    }
    return list + "t12 = \"\"\n==\n";
}

const std::string TOO_MUCH = "Tag references in one line expand too much .. Only 1000000 characters of values allowed";

// The template read into pieces, the template scanned for every letter (a number escape keeps it from being
// read into pieces) and the key value: each stops with the report of the limit.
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
        e2e::run_result r = e2e::run(e2e::merge_request(
            {"letter", "/data=people", "/to=1"}, "\n", {{"letter", w.letter}, {"people", multiplying_tags(w.key)}}));
        EXPECT_EQ(r.status, 1);
        ASSERT_TRUE(ends_with(r.err, w.place)) << r.err;
        EXPECT_TRUE(ends_with_fatal(r.err.substr(0, r.err.size() - w.place.size()), TOO_MUCH, "parse"));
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
