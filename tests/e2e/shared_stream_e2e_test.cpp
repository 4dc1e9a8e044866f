// Letters and messages in one file or pipe: everything lands in the order it was written, also with pauses, a
// syntax error in the middle of the list, a print spooler writing there too and a file that cannot be written.
#include "harness.h"
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using e2e::banner;
using e2e::dos;
using e2e::MERGE_COMPLETE;
using e2e::not_found_err;
using e2e::not_found_out;
using e2e::PAUSE;
using e2e::started;

const std::map<std::string, std::string> TWO_PERSONS = {{"letter", "Hello <IDCode>\n"},
                                                         {"datafile", "IDCode = a1\n==\nIDCode = b2\n==\n"}};

TEST(SharedStreamE2E, OneFileForBothStreamsKeepsProgramOrder) {
    // (Opened twice, for appending: each letter goes out whole before the messages after it.)
    for (const char* redirect : {">all 2>&1", "2>all >&2", "2>&1 | cat >all", ">>all 2>>all"}) {
        e2e::run_result r = e2e::run(e2e::shell_request(
            std::string("\"$0\" letter /to=a1,yy,b2,zz,a1 ") + redirect, "\n", TWO_PERSONS));
        EXPECT_EQ(r.status, 0) << redirect;
        EXPECT_EQ(r.file("all"), started("/letter= letter /to= a1, yy, b2, zz, a1 ") + "." + banner("a1") +
                                     dos("Hello a1\n") + banner("a1") + dos("Hello a1\n") + "." + banner("b2") + dos("Hello b2\n") +
                                     not_found_err("yy") + dos(not_found_out("IDCode", "yy")) +
                                     not_found_err("zz") + dos(not_found_out("IDCode", "zz")) + MERGE_COMPLETE)
            << redirect;
    }
}

// Each pause shows the page before it and then waits: the keys answer it after it is in the file.
TEST(SharedStreamE2E, PausesAndTheLettersBeforeThemStayInOrder) {
    e2e::run_result r = e2e::run(e2e::shell_request("exec \"$0\" letter /wait /to=a1,b2 >all 2>&1", "\n\n\n",
                                                 TWO_PERSONS));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file("all"), started("/letter= letter /wait+ /to= a1, b2 ") + "." + banner("a1") +
                                 dos("Hello a1\n") + PAUSE + "\n" + "." + banner("b2") + dos("Hello b2\n") + PAUSE +
                                 "\n" + MERGE_COMPLETE);
}

TEST(SharedStreamE2E, SyntaxErrorMidListFollowsTheLettersBeforeIt) {
    e2e::run_result r = e2e::run(e2e::shell_request(
        "exec \"$0\" letter /to=a* >all 2>&1", "\n",
        {{"letter", "Dear <IDCode>\n"}, {"datafile", "IDCode = a1\n==\nIDCode = a2\n==\nstray\nIDCode = a3\n==\n"}}));
    EXPECT_EQ(r.status, 1);
    const std::string all = r.file("all");
    const std::string before = started("/letter= letter /to= a* ") + "." + banner("a1") + dos("Dear a1\n") + "." +
                               banner("a2") + "-- This is the 2-nd letter for a*\n" + dos("Dear a2\n");
    ASSERT_EQ(all.substr(0, before.size()), before) << all;
    EXPECT_EQ(all.substr(before.size(), 35), "SYNTAX_ERROR in file datafile line ") << all;
    EXPECT_EQ(all.find(MERGE_COMPLETE), std::string::npos);
}

// The spooler writes to the same file on its own: the messages before its own stand before them.
TEST(SharedStreamE2E, SpoolerMessagesFollowTheMessagesWrittenBeforeThem) {
    e2e::scratch_dir dir;
    dir.write("bin/lpr", "#!/bin/sh\ncat > printed\necho spooled >&2\n", 0755);
    for (const auto& [name, content] : TWO_PERSONS) dir.write(name, content);
    e2e::run_request request = e2e::shell_request("exec \"$0\" letter /to=a1,b2 /print >all 2>&1", "\n", {});
    request.dir = dir.path();
    const char* path = std::getenv("PATH");
    e2e::run_result r = e2e::run(e2e::with_only_env(request, {"PATH=" + dir.path() + "/bin:" + (path ? path : "/bin")}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file("all"), started("/letter= letter /print+ /to= a1, b2 ") + "." + banner("a1") + "." +
                                 banner("b2") + "spooled\n" + MERGE_COMPLETE);
    EXPECT_EQ(r.file("printed"), dos("Hello a1\nHello b2\n"));
}

TEST(SharedStreamE2E, UnwritableSharedFileEndsWithStatus1) {
    e2e::run_result r = e2e::run(e2e::shell_request("\"$0\" letter /to=a1 >/dev/full 2>&1; echo $? >status", "\n",
                                                 TWO_PERSONS));
    EXPECT_EQ(r.file("status"), "1\n");
}

// With standard output closed and standard error on /dev/null, a merge that writes no letter still ends well.
TEST(SharedStreamE2E, ClosedStandardOutputBesideNullMessagesIsNotShared) {
    e2e::run_result r = e2e::run(e2e::shell_request("\"$0\" letter >&- 2>/dev/null; echo $? >status", "\n",
                                                 TWO_PERSONS));
    EXPECT_EQ(r.file("status"), "0\n");
}

}  // namespace
