// End-to-end: the search file and the address list as the built program reads them, with exact error reports.
#include "merge_texts.h"

#include <gtest/gtest.h>

namespace {

using e2e::banner;
using e2e::dos;
using e2e::MERGE_COMPLETE;

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const char* const PEOPLE = "code= a1\nname= Ann\n==\ncode= b2\nname= Bob\n==\n";

// The list and key named by the search file win over /datafile= and /tagname=; the list the options name is
// not even opened.
TEST(SparseE2E, SearchFileNamesReplaceTheOptions) {
    for (bool crlf : {false, true}) {
        const std::string search = ".pick. people code\nb2\n";
        e2e::run_result r = e2e::run(e2e::merge_request(
            {"letter", "search", "/datafile=other", "/tagname=name"}, "\n",
            {{"letter", "Dear <name>\n"}, {"search", crlf ? dos(search) : search}, {"people", PEOPLE}}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, dos("Dear Bob\n"));
        EXPECT_TRUE(ends_with(r.err, "-> \n.." + banner("b2") + MERGE_COMPLETE)) << r.err;
    }
}

// Without a pick line the list is "datafile" and the key "pickname", whatever the options said.
TEST(SparseE2E, SearchFileWithoutPickLineFallsBackToTheStartingNames) {
    e2e::run_result r = e2e::run(e2e::merge_request(
        {"letter", "search", "/datafile=people", "/tagname=code"}, "\n",
        {{"letter", "Dear <name>\n"}, {"search", "a1\n"}, {"datafile", "pickname= a1\nname= Al\n==\n"},
         {"people", PEOPLE}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dos("Dear Al\n"));
    EXPECT_TRUE(ends_with(r.err, "-> \n." + banner("a1") + MERGE_COMPLETE)) << r.err;
}

// An empty search file and no /to values: every person is read, nobody gets a letter.
TEST(SparseE2E, EmptySearchFilePrintsNoLetter) {
    e2e::run_result r = e2e::run(e2e::merge_request(
        {"letter", "search"}, "\n", {{"letter", "Dear <name>\n"}, {"search", ""}, {"datafile", PEOPLE}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(ends_with(r.err, "-> \n.." + MERGE_COMPLETE)) << r.err;
}

// A syntax error in the search file ends the run before the first-page prompt, with its position.
TEST(SparseE2E, SearchFileSyntaxErrorIsReportedBeforeThePrompt) {
    for (bool crlf : {false, true}) {
        const std::string search = ".define.\nfrom= Me\nz\n";
        e2e::run_result r = e2e::run(e2e::merge_request(
            {"letter", "search"}, "\n", {{"letter", "x\n"}, {"search", crlf ? dos(search) : search}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "SYNTAX_ERROR in file search line 3 character 1\n\n    z\n    ^\n");
    }
}

// Errors in the address list name the file as the user wrote it, the line and the character, exactly.
TEST(SparseE2E, AddressListErrorsNameTheirPosition) {
    struct list_case {
        const char* layout;
        std::string list;
        std::string report;
    };
    const list_case cases[] = {
        {"/force+", dos(".tagname.\na=\nb=\n.tagfill.\n= x\n==\n"),
         "SYNTAX_ERROR in file sub\\list line 7 character 0\n"
         "Fewer fields in a .tagfill. record than were in the .tagname (1 < 2)\n"},  // no line 7 to show
        {"/force-", "= Smith\n==\n",
         "SYNTAX_ERROR in file sub\\list line 2 character 0\n"
         "More .tagfill. =<tagfill>'s than were .tagname. <tagname>= (1 > 0)\n    ==\n    ^\n"},
        {"/force-", ".tagname.\n= x\n",
         "SYNTAX_ERROR in file sub\\list line 3 character 0\n.tagname. <tagname>=  missing the <tagname> entry\n"},
        {"/force-", ".tagname. x\n", "SYNTAX_ERROR in file sub\\list line 1 character 9\n\n    .tagname. x\n            ^\n"},
    };
    for (const list_case& c : cases) {
        e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/to=a1", "/datafile=sub\\list", c.layout}, "\n",
                                                     {{"letter", "x\n"}, {"sub/list", c.list}}));
        EXPECT_EQ(r.status, 1) << c.list;
        EXPECT_EQ(r.out, "") << c.list;
        EXPECT_TRUE(ends_with(r.err, "-> \n" + c.report)) << r.err;
    }
}

// A byte 26 ends the address list: what follows it is never read.
TEST(SparseE2E, EndOfFileMarkEndsTheAddressList) {
    e2e::run_result r = e2e::run(e2e::merge_request(
        {"letter", "/to=a1"}, "\n",
        {{"letter", "Dear <name>\n"}, {"datafile", dos("IDCode= a1\nname= Ann\n==\n") + "\x1a# not read ==\n"}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dos("Dear Ann\n"));
    EXPECT_TRUE(ends_with(r.err, "-> \n." + banner("a1") + MERGE_COMPLETE)) << r.err;
}

// Input beyond the program's limits ends the run with its report, after the letters that came before it; what
// stays within them merges.
TEST(SparseE2E, OversizedAndUnreadableInputEndsWithItsReport) {
    std::string garbage;
    for (uint32_t x = 12345; garbage.size() < 4096;) {
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        garbage += static_cast<char>((x >> 16) & 0xff);
    }
    std::string many_lines = "IDCode = a1\nname = first";
    for (int i = 0; i < 500; ++i) many_lines += "\\\n  line " + std::to_string(i);
    many_lines += "\n==\n";
    const std::string overflow = "FATAL ERROR: OOPS! Store overflow -- .k= 1024, .len= 1024\nat line ";
    struct bad_case {
        const char* what;
        std::string letter;
        std::string people;
        int status;
        std::string out;
        std::string err_tail;  // what standard error ends with, up to a fatal report's line number
        std::string rest;      // after that: the fatal report's module, or the rest of a syntax error
    };
    const bad_case cases[] = {
        {"a value of 5,000 characters", "Dear <name>\n", "IDCode = a1\nname = " + std::string(5000, 'x') + "\n==\n",
         1, "", "-> \n" + overflow, " in file c\nin file datafile line 2\n"},
        {"a value of 500 lines", "Dear <name>\n", many_lines, 1, "", "-> \n" + overflow,
         " in file c\nin file datafile line 2\n"},
        {"a letter line of 3,000 characters", "Dear <name> " + std::string(3000, 'y') + "\n",
         "IDCode = a1\nname = Ann\n==\n", 1, "", banner("a1") + overflow, " in file c\nin file letter line 1\n"},
        {"binary garbage", "Dear <name>\n", garbage, 1, "", "-> \nSYNTAX_ERROR in file datafile line 1 character 0\n",
         ".?.\n"},
        {"a value of 900 characters", "Dear <name>\n", "IDCode = a1\nname = " + std::string(900, 'x') + "\n==\n", 0,
         dos("Dear " + std::string(900, 'x') + "\n"), banner("a1") + MERGE_COMPLETE, ""},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::run_result r = e2e::run(
            e2e::merge_request({"letter", "/to=*"}, "\n", {{"letter", c.letter}, {"datafile", c.people}}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        const size_t at = r.err.rfind(c.err_tail);
        ASSERT_NE(at, std::string::npos) << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
        std::string rest = r.err.substr(at + c.err_tail.size());
        if (c.rest.rfind(" in file ", 0) == 0) rest.erase(0, rest.find_first_not_of("0123456789"));  // line number
        if (c.rest == ".?.\n") {
            // The garbage line is shown after the message with its control characters escaped, then the caret.
            ASSERT_TRUE(rest.rfind(".?.\n    ", 0) == 0 && ends_with(rest, "\n    ^\n")) << rest;
            const std::string shown = rest.substr(8, rest.size() - 15);
            EXPECT_GE(shown.size(), 160u);
            for (char ch : shown) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 32 && ch != 127) << shown;
            continue;
        }
        EXPECT_EQ(rest, c.rest);
    }
}

}  // namespace
