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
        // The heading keeps its 16-bit counter; the caret stands at the place itself.
        {"a line longer than 65,535 characters", "name= A\r\n" + std::string(70000, ' ') + "== x\r\n",
         "SYNTAX_ERROR in file people line 2 character 4464\n.?.\n    " + std::string(81, ' ') + "== x\n    " +
             std::string(80, ' ') + "^\n"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_result r = e2e::run(
            e2e::merge_request({"letter", "/data=people", "/to=a"}, "\n", {{"letter", "x\n"}, {"people", c.list}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.err, "-> \n" + c.report)) << r.err;
    }
}

// A fatal report while the address list or the search file is read names the line where the item began, past
// the blanks and empty lines before it, though its line feed has been read; for a key value that is resolved
// when its record is complete, the line of the item that set it.
TEST(ReportsE2E, FatalReportNamesTheLineWhereTheItemBegan) {
    const std::string overflow = "OOPS! Store overflow -- .k= 1024, .len= 1024";
    const std::string long_value(1024, 'v');
    std::string columns = "IDCode = 1\n";
    for (int i = 1; i <= 64; ++i) columns += "t" + std::to_string(i) + " = x\n";
    std::string wanted = ".pick. people IDCode\n";
    for (int i = 1; i <= 65; ++i) wanted += "v" + std::to_string(i) + "\n";
    struct item_case {
        const char* what;
        std::string people;
        std::string search;  // a search file to read first, when not empty
        std::string message;
        const char* module;
        const char* place;
    };
    const item_case cases[] = {
        {"a value of 1,024 characters", "IDCode=1\nv=" + long_value + "\n==\n", "", overflow, "xfer",
         "in file people line 2"},
        {"the same after empty lines", "IDCode=1\n\n \n  v=" + long_value + "\n==\n", "", overflow, "xfer",
         "in file people line 4"},
        {"a 65th tag name", columns + "==\n", "", "Out of room for tags .. Only 64 allowed at once", "tags",
         "in file people line 65"},
        {"a 65th wanted value", "IDCode = v1\n==\n", wanted, "Too many /to=a,b,c .. Only 64 allowed", "tags",
         "in file search line 66"},
        {"a key value that refers to itself", "x=2\nIDCode=a<IDCode>\nx=1\n\n==\n", "", "OOPS! Pushtable overflow",
         "c", "in file people line 2"},
        {"the same set by the search file", "x=1\n\n==\n", ".define.\nIDCode=a<IDCode>\n.pick. people IDCode\na\n",
         "OOPS! Pushtable overflow", "c", "in file search line 2"},
    };
    for (const item_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"letter", "/data=people", "/to=1"};
        if (!c.search.empty()) args = {"letter", "search"};
        e2e::run_result r = e2e::run(
            e2e::merge_request(args, "\n", {{"letter", "x\n"}, {"people", c.people}, {"search", c.search}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(e2e::ends_with_fatal(r.err, c.message, c.module, c.place));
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

// A directory given as the template, the search file or the address list: the read error names it.
TEST(ReportsE2E, ReadErrorNamesTheFile) {
    struct dir_case {
        std::vector<std::string> args;
        std::string place;
    };
    const dir_case cases[] = {
        {{"sub\\dir", "search"}, "in file sub\\dir\n"},
        {{"letter", "sub\\dir"}, "in file sub\\dir\n"},
        {{"letter", "/data=sub\\dir", "/to=a1"}, "in file sub\\dir\n"},
    };
    for (const dir_case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        e2e::scratch_dir dir;
        dir.write("sub/dir/x", "");
        dir.write("letter", "Dear <name>\n");
        dir.write("search", ".pick. people IDCode\na1\n");
        dir.write("people", "IDCode = a1\nname = Ann\n==\n");
        e2e::run_request request = e2e::merge_request(c.args, "\n");
        request.dir = dir.path();
        e2e::run_result r = e2e::run(request);
        EXPECT_EQ(r.status, 1);
        ASSERT_TRUE(ends_with(r.err, "\n" + c.place)) << r.err;
        EXPECT_TRUE(e2e::ends_with_fatal(r.err.substr(0, r.err.size() - c.place.size()), "Read error _Z 512", "getter"));
    }
}

// A letter line that overflows the store names its template line, whether the template is read into pieces or
// scanned for every letter (a number escape), also when the overflow comes with the line feed itself and after
// an erased line.
TEST(ReportsE2E, StoreOverflowNamesTheTemplateLine) {
    const std::string overflow = "OOPS! Store overflow -- .k= 1024, .len= 1024";
    struct line_case {
        const char* what;
        std::string letter;
        std::string place;
    };
    const line_case cases[] = {
        {"a long third line", "a\nb\n" + std::string(2000, 'y') + "\nz\n", "in file letter line 3\n"},
        {"the line feed overflows", "a\nb\n" + std::string(1024, 'y') + "\nz\n", "in file letter line 3\n"},
        {"after an erased line", "a\n<nobody?>\n<name> " + std::string(2000, 'y') + "\n", "in file letter line 3\n"},
        {"a value past the end", "a\n" + std::string(1020, 'y') + "<name>\n", "in file letter line 2\n"},
    };
    for (const line_case& c : cases) {
        for (bool scanned : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (scanned ? ", scanned" : ", pieces"));
            const std::string letter = (scanned ? std::string("\\d065") : std::string()) + c.letter;
            e2e::run_result r = e2e::run(e2e::merge_request(
                {"letter", "/data=people", "/to=a1"}, "\n",
                {{"letter", letter}, {"people", "IDCode = a1\nname = Ann\n==\n"}}));
            EXPECT_EQ(r.status, 1);
            ASSERT_TRUE(ends_with(r.err, "\n" + c.place)) << r.err.substr(r.err.size() > 200 ? r.err.size() - 200 : 0);
            EXPECT_TRUE(e2e::ends_with_fatal(r.err.substr(0, r.err.size() - c.place.size()), overflow, "c"));
        }
    }
}

// Reports that no input causes name no place: a copy file that cannot be written.
TEST(ReportsE2E, WriteFailuresNameNoInput) {
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/data=people", "/to=a1", "/out=\\dev\\full"}, "\n",
                                                    {{"letter", "Dear <name>\n"}, {"people", "IDCode = a1\nname = Ann\n==\n"}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("in file letter"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("in file people"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FATAL ERROR: "), std::string::npos) << r.err;
}

}  // namespace
