// End-to-end: what reports show of the input that caused them: the line of a syntax error with a caret, the
// file and line of a fatal report, names as the user wrote them, control characters escaped.
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A syntax error in the address list shows the line as read (carriage returns dropped, a tab escaped, a long
// line cut to 160 characters around the place) and a caret under the character the heading names.
TEST(ReportsE2E, SyntaxErrorShowsTheLineAndACaret) {
    struct line_case {
        const char* what;
        std::string list;
        std::string report;
    };
    const std::string blanks(200, ' ');
    const line_case cases[] = {
        {"a tab and DOS line ends", "name= A\r\nx= \x01\r\n\t== x\r\n",
         "SYNTAX_ERROR in file people line 3 character 1\n.?.\n    \\t== x\n    ^\n"},
        {"a long line", "name= A\n" + blanks + "== x" + std::string(300, 'y') + "\n",
         "SYNTAX_ERROR in file people line 2 character 200\n.?.\n    " + std::string(81, ' ') + "== x" +
             std::string(75, 'y') + "\n    " + std::string(80, ' ') + "^\n"},
        {"right after a line feed", "name= A\n== x\n",
         "SYNTAX_ERROR in file people line 2 character 0\n.?.\n    == x\n    ^\n"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_result r = e2e::run(
            e2e::merge_request({"letter", "/data=people", "/to=a"}, "\n", {{"letter", "x\n"}, {"people", c.list}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.err, "-> \n" + c.report)) << r.err;
    }
}

// A launcher that cannot be written is named as the user wrote it, with its backslash; nothing is left behind.
TEST(ReportsE2E, CreateFailureNamesTheLauncherAsWritten) {
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/create=nodir\\mine"}, "", {{"letter", "x\n"}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Sorry, Can't write to file nodir\\mine.exe\n");
    EXPECT_EQ(r.files.size(), 1u);
}

// A launcher whose program is gone names it with its control characters escaped: the name a launcher holds
// never reaches the terminal as raw bytes.
TEST(ReportsE2E, LauncherShowsAMissingProgramEscaped) {
    e2e::scratch_dir dir;
    const std::string odd = "p\x1b[2J\x07\tq";
    dir.write(odd + "/brimox", file_bytes(e2e::binary()), 0755);
    e2e::run_request s;
    s.program = dir.path() + "/" + odd + "/brimox";
    s.dir = dir.path();
    s.args = {"/create=mine"};
    e2e::run_result made = e2e::run(s);
    ASSERT_TRUE(made.has("mine.exe")) << made.err;
    const std::string program = dir.path() + "/" + odd + "/brimox";
    ASSERT_EQ(std::rename(program.c_str(), (program + ".moved").c_str()), 0);

    e2e::run_request later;
    later.program = e2e::build_dir() + "/mzrun";
    later.dir = dir.path();
    later.args = {"mine.exe"};
    e2e::run_result r = e2e::run(later);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("FATAL ERROR: Cannot find "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("/p\\x1b[2J\\x07\\tq/brimox -- error number=2\nat line "), std::string::npos) << r.err;
    for (char c : r.err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << r.err;
}

}  // namespace
