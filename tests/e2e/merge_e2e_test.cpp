// End-to-end: whole merges through the built program, compared byte for byte on every stream and file.
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using e2e::banner;
using e2e::dos;
using e2e::MERGE_COMPLETE;
using e2e::not_found_err;
using e2e::not_found_out;
using e2e::started;

const char EOF_MARK = '\x1a';

// ---- the free layout ----------------------------------------------------------------------------------

// A person without the key tag, a tagname section with a default, positional records, then a record of
// named fields that keeps the town of the record before it.
const char* const FREE_PEOPLE =
    "name = Nobody\n"
    "==\n"
    ".tagname.\n"
    "IDCode =\n"
    "first =\n"
    "last =\n"
    "town = Springfield\n"
    ".tagfill.\n"
    "= s4\n= Sam\n= Stone\n=\n==\n"
    "= A1\n= Ann\n= Archer\n= Shelbyville\n==\n"
    "IDCode = S3\n"
    "first = Sue\n"
    "last = Smith\n"
    "==\n";

const char* const FREE_LETTER =
    "To <first> <last>, <town>\n"
    "Dear <first>,\n"
    "your code is <IDCode>.\n";

const std::string SAM = "To Sam Stone, Springfield\nDear Sam,\nyour code is s4.\n";
const std::string SUE = "To Sue Smith, Shelbyville\nDear Sue,\nyour code is S3.\n";

// Each person in list order gets one letter per wanted value matched, in the order of the wanted values; a
// wildcard matches keys in either case; a repeat is announced; the value that found nobody is reported on both
// streams; the copy holds the letters alone.
TEST(MergeE2E, FreeLayoutLettersNoticesAndEndReport) {
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/data=people", "/to=S3,s*,zz", "/out=copy"}, "\n", {{"letter", FREE_LETTER}, {"people", FREE_PEOPLE}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, started("/letter= letter /data= people /out= copy /to= S3, s*, zz ") +
                         "." + "." + banner("s4") + "." + "." + banner("S3") + banner("S3") +
                         "-- This is the 2-nd letter for s*\n" + not_found_err("zz") + MERGE_COMPLETE);
    EXPECT_EQ(r.out, dos(SAM + SUE + SUE + not_found_out("IDCode", "zz")));
    EXPECT_EQ(r.file("copy"), dos(SAM + SUE + SUE) + EOF_MARK);
}

// ---- the forced layout --------------------------------------------------------------------------------

TEST(MergeE2E, ForcedLayoutWithDefineTagnameAndTagfillSections) {
    const char* people =
        ".define.\n"
        "sender = The Corner Shop\n"
        ".tagname.\n"
        "IDCode =\n"
        "name =\n"
        "title = Customer\n"
        ".tagfill.\n"
        "= k1\n= Kim\n=\n==\n"
        "= K2\n= Lee\n= Dr.\n==\n";
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/data=people", "/force", "/to=k*", "/out=copy"}, "\n", {{"letter", "From <sender>\nDear <title> <name> (<IDCode>)\n"},
                                            {"people", people}}));
    const std::string kim = "From The Corner Shop\nDear Customer Kim (k1)\n";
    const std::string lee = "From The Corner Shop\nDear Dr. Lee (K2)\n";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, started("/letter= letter /data= people /out= copy /force+ /to= k* ") + "." + banner("k1") +
                         "." + banner("K2") + "-- This is the 2-nd letter for k*\n" + MERGE_COMPLETE);
    EXPECT_EQ(r.out, dos(kim + lee));
    EXPECT_EQ(r.file("copy"), dos(kim + lee) + EOF_MARK);
}

// ---- the search file ----------------------------------------------------------------------------------

// The pick line names the address list and the key tag; its values follow the /to values.
TEST(MergeE2E, SearchFileNamesTheListAndKeyAndAddsWantedValues) {
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "search", "/to=zz"}, "\n", {{"letter", "Hello <name>\n"},
                                            {"search", ".pick. people code\na1\nB*\n"},
                                            {"people", "code = A1\nname = Ann\n==\ncode = b2\nname = Bob\n==\n"
                                                       "code = c3\nname = Cy\n==\n"}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, started("/letter= letter /pick= search /to= zz ") + "." + banner("A1") + "." +
                         banner("b2") + "." + not_found_err("zz") + MERGE_COMPLETE);
    EXPECT_EQ(r.out, dos("Hello Ann\nHello Bob\n" + not_found_out("code", "zz")));
}

// Both streams on one pipe: each letter and each end-report line comes right after its banner.
TEST(MergeE2E, LettersAndReportLinesFollowTheirBannersOnASharedStream) {
    e2e::run_result r = e2e::run(e2e::shell_request("exec \"$0\" letter /to=a1,yy,b2,zz 2>&1", "\n",
                                                 {{"letter", "Hello <IDCode>\n"},
                                                  {"datafile", "IDCode = a1\n==\nIDCode = b2\n==\n"}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, started("/letter= letter /to= a1, yy, b2, zz ") + "." + banner("a1") + dos("Hello a1\n") +
                         "." + banner("b2") + dos("Hello b2\n") + not_found_err("yy") +
                         dos(not_found_out("IDCode", "yy")) + not_found_err("zz") +
                         dos(not_found_out("IDCode", "zz")) + MERGE_COMPLETE);
}

// ---- smaller merges -----------------------------------------------------------------------------------

TEST(MergeE2E, NoWantedValuesReadsEveryPersonAndPrintsNothing) {
    e2e::run_result r = e2e::run(e2e::merge_request({"letter"}, "\n", {{"letter", "Hello\n"},
                                            {"datafile", "IDCode = a1\n==\nIDCode = a2\n==\nIDCode = a3\n==\n"}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, started("/letter= letter ") + "..." + MERGE_COMPLETE);
    EXPECT_EQ(r.out, "");
}

// A key that refers to other tags is matched on what the references stand for, lowercased; the banner shows the
// value as written.
TEST(MergeE2E, KeyWithTagReferencesIsResolvedBeforeMatching) {
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/to=smith-ann"}, "\n", {{"letter", "Dear <name>, key <IDCode>\n"},
                                            {"datafile", "name = Ann\nLast = SMITH\nIDCode = <LAST>-<name>\n==\n"}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, started("/letter= letter /to= smith-ann ") + "." + banner("<LAST>-<name>") + MERGE_COMPLETE);
    EXPECT_EQ(r.out, dos("Dear Ann, key SMITH-Ann\n"));
}

// No list is opened (none exists here), no letter and no end report; both files still end with the byte 26.
TEST(MergeE2E, UnsortRefusesButClosesTheCopyAndDiagnosticFiles) {
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/to=a1", "/sort-", "/out=copy", "/diag"}, "\n", {{"letter", "Hello\n"}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Diagnostic file opened\n" + started("/letter= letter /out= copy /diag+ /sort- /to= a1 ") +
                         "OOPS! we can't do unsort -- yet");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.file("copy"), std::string(1, EOF_MARK));
    std::string diag = r.file("diagfile");
    ASSERT_FALSE(diag.empty());
    EXPECT_EQ(diag.back(), EOF_MARK);
}

TEST(MergeE2E, DiagnosticFileGetsPickLineTraceAndEndMark) {
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/to=a1", "/diag"}, "\n", {{"letter", "Hello\n"}, {"datafile", "IDCode = a1\n==\n"}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Diagnostic file opened\n" + started("/letter= letter /diag+ /to= a1 ") + "." +
                         banner("a1") + MERGE_COMPLETE);
    EXPECT_EQ(r.out, dos("Hello\n"));
    const std::string diag = r.file("diagfile");
    const std::string first_line = ".pick. datafile= datafile pickname= IDCode\r\n";
    EXPECT_EQ(diag.substr(0, first_line.size()), first_line) << diag;
    EXPECT_NE(diag.find("a1"), std::string::npos) << "the dump of the wanted values";
    EXPECT_NE(diag.find("datafile line 1 char "), std::string::npos) << "the trace of the list";
    EXPECT_NE(diag.find("EQUALS_EQUALS_SUP"), std::string::npos) << "the item lines of the list";
    ASSERT_FALSE(diag.empty());
    EXPECT_EQ(diag.back(), EOF_MARK);
    EXPECT_EQ(diag.find(EOF_MARK), diag.size() - 1);
    size_t bare = 0;
    for (size_t i = 0; i < diag.size(); ++i) bare += diag[i] == '\n' && (i == 0 || diag[i - 1] != '\r');
    EXPECT_EQ(bare, 0u) << "line feeds without a carriage return";
}

// ---- the first-page prompt ----------------------------------------------------------------------------

const std::map<std::string, std::string> ONE_PERSON = {{"letter", "Hello <IDCode>\n"},
                                                       {"datafile", "IDCode = a1\n==\n"}};

TEST(MergeE2E, EveryStartKeyAtTheFirstPromptStartsTheMerge) {
    for (const char* key : {"\n", "\r", "G", "g"}) {
        e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/to=a1"}, key, ONE_PERSON));
        EXPECT_EQ(r.status, 0) << "key " << int(key[0]);
        EXPECT_EQ(r.err, started("/letter= letter /to= a1 ") + "." + banner("a1") + MERGE_COMPLETE)
            << "key " << int(key[0]);
        EXPECT_EQ(r.out, dos("Hello a1\n")) << "key " << int(key[0]);
    }
}

// The prompt names the program file that runs: a copy under another name by that name, a symbolic link (and a
// link to a link) by the name of the file it leads to, however it is started.
TEST(MergeE2E, TheFirstPromptNamesTheProgramFileThatRuns) {
    e2e::scratch_dir bin;
    std::FILE* from = std::fopen(e2e::binary().c_str(), "rb");
    ASSERT_NE(from, nullptr);
    std::string bytes;
    for (int c; (c = std::getc(from)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(from);
    bin.write("sender.bin", bytes, 0755);
    ASSERT_EQ(::symlink("sender.bin", (bin.path() + "/mailer").c_str()), 0);
    ASSERT_EQ(::symlink("mailer", (bin.path() + "/post").c_str()), 0);
    ASSERT_EQ(::symlink(e2e::binary().c_str(), (bin.path() + "/letters.sh").c_str()), 0);
    const struct {
        std::string program, argv0, name;
    } cases[] = {
        {bin.path() + "/sender.bin", "", "sender"},
        {bin.path() + "/mailer", "", "sender"},
        {bin.path() + "/post", "anything", "sender"},
        {bin.path() + "/letters.sh", "", "brimox"},
    };
    for (const auto& c : cases) {
        e2e::run_request request = e2e::merge_request({"letter", "/to=a1"}, "\n", ONE_PERSON);
        request.program = c.program;
        request.argv0 = c.argv0;
        e2e::run_result r = e2e::run(request);
        EXPECT_EQ(r.status, 0) << c.program;
        EXPECT_EQ(r.err.substr(0, c.name.size() + 2), "\n" + c.name + " ") << c.program;
    }
}

// "Q", "q" and the end of input quit before any letter, the end of input with its report and status 1; the copy
// file was opened but gets nothing.
TEST(MergeE2E, QuitOrEndOfInputAtTheFirstPromptEndsWithoutLetters) {
    for (const char* input : {"Q", "q", ""}) {
        e2e::run_result r =
            e2e::run(e2e::merge_request({"letter", "/to=a1", "/out=copy"}, input, ONE_PERSON));
        const bool ended = *input == '\0';
        EXPECT_EQ(r.status, ended ? 1 : 0) << "input \"" << input << "\"";
        EXPECT_EQ(r.err, started("/letter= letter /out= copy /to= a1 ") +
                             (ended ? "Sorry, standard input ended at the prompt\n" : ""))
            << "input \"" << input << "\"";
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.has("copy"));
        EXPECT_EQ(r.file("copy"), "");
    }
}

TEST(MergeE2E, InvalidKeyAtTheFirstPromptAsksAgain) {
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/to=a1"}, "x ", ONE_PERSON));
    const std::string prompt = e2e::first_prompt("/letter= letter /to= a1 ");
    const std::string again = "? ----Please respond <enter>, Q, or q----\a\n";
    EXPECT_EQ(r.status, 1);
    // Two invalid keys, then the end of input ends the run.
    EXPECT_EQ(r.err, prompt + again + prompt + again + prompt + "\n" + "Sorry, standard input ended at the prompt\n");
    EXPECT_EQ(r.out, "");
}

// ---- files that cannot be read or written ----------------------------------------------------------------

TEST(MergeE2E, MissingOrUnwritableFilesAreReportedWithStatus1) {
    struct failure {
        std::vector<std::string> args;
        std::map<std::string, std::string> files;
        std::string err;
    };
    const std::map<std::string, std::string> no_letter = {{"datafile", "IDCode = a1\n==\n"}};
    const std::map<std::string, std::string> no_list = {{"letter", "Hello\n"}};
    std::map<std::string, std::string> diag_is_a_directory = ONE_PERSON;
    diag_is_a_directory["diagfile/keep"] = "";
    const std::string long_name(300, 'n');
    const failure cases[] = {
        {{"nope", "/to=a1"}, no_letter,
         started("/letter= nope /to= a1 ") + "." + banner("a1") + "Sorry, Can't read from file nope\n"},
        {{"letter", "/data=nolist", "/to=a1"}, no_list,
         started("/letter= letter /data= nolist /to= a1 ") + "Sorry, Can't read from file nolist\n"},
        {{"letter", "nosearch"}, ONE_PERSON, "Sorry, Can't read from file nosearch\n"},
        {{"letter", "/to=a1", "/out=nodir\\copy"}, ONE_PERSON, "Sorry, Can't write to file nodir\\copy\n"},
        {{"letter", "/to=a1", "/diag"}, diag_is_a_directory, "Sorry, Can't write to file diagfile\nIs a directory\n"},
        {{long_name, "/to=a1"}, no_letter,
         started("/letter= " + long_name + " /to= a1 ") + "." + banner("a1") + "Sorry, Can't read from file " +
             long_name + "\nFile name too long\n"},
    };
    for (const failure& c : cases) {
        e2e::run_result r = e2e::run(e2e::merge_request(c.args, "\n", c.files));
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// Out of descriptors, the template cannot be opened: the report names the file and, on the next line, why.
TEST(MergeE2E, AnOpenFailureOtherThanAMissingFileGivesTheSystemsReason) {
#ifdef BRIMOX_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (its checks misread memory without them)";
#endif
    // A wrapper such as valgrind needs descriptors of its own.
    if (std::getenv("BRIMOX_TEST_WRAPPER")) GTEST_SKIP() << "runs under a wrapper";
    e2e::run_result r = e2e::run(e2e::shell_request("ulimit -n 4 && exec \"$0\" letter /to=a1", "\n", ONE_PERSON));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("Sorry, Can't read from file letter\nToo many open files\n")) << r.err;
}

// A syntax error in the middle of the list ends the run; the letters before it are whole in the copy file
// (which gets no end mark) and on standard output.
TEST(MergeE2E, SyntaxErrorMidListKeepsTheLettersAlreadyWritten) {
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/to=a*", "/out=copy"}, "\n", {{"letter", "Dear <name>,\nsee you.\n"},
                                            {"datafile", "IDCode = a1\nname = Ann\n==\nIDCode = a2\nname = Al\n"
                                                         "==\nstray\nIDCode = a3\n==\n"}}));
    const std::string letters = "Dear Ann,\nsee you.\nDear Al,\nsee you.\n";
    EXPECT_EQ(r.status, 1);
    const std::string before = started("/letter= letter /out= copy /to= a* ") + "." + banner("a1") + "." +
                               banner("a2") + "-- This is the 2-nd letter for a*\n";
    ASSERT_EQ(r.err.substr(0, before.size()), before) << r.err;
    const std::string report = "SYNTAX_ERROR in file datafile line ";
    EXPECT_EQ(r.err.substr(before.size(), report.size()), report) << r.err;
    EXPECT_EQ(r.err.find(MERGE_COMPLETE), std::string::npos);
    EXPECT_EQ(r.out, dos(letters));
    EXPECT_EQ(r.file("copy"), dos(letters));
}

// From the address-list states no path leads to a result other than a person or the end of the data, so the
// "Is this a datafile?" report cannot be reached from a list file; what is checked here is that constructs of
// the search-file language in an address list are refused as syntax errors, not taken for an end.
TEST(MergeE2E, SearchFileConstructsInAnAddressListAreSyntaxErrors) {
    struct list_case {
        const char* layout;
        const char* list;
    };
    for (const list_case& c : {list_case{"/force-", ".pick. other IDCode\n"},
                               list_case{"/force+", ".sendto. other\n"},
                               list_case{"/force+", ".define.\n.pick.\n"}}) {
        e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/to=a1", c.layout}, "\n", {{"letter", "Hello\n"}, {"datafile", c.list}}));
        EXPECT_EQ(r.status, 1) << c.list;
        EXPECT_NE(r.err.find("SYNTAX_ERROR in file datafile line "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(MERGE_COMPLETE), std::string::npos) << r.err;
    }
}

// ---- standard output that cannot be written -------------------------------------------------------------

TEST(MergeE2E, ClosedStandardOutputIsReportedAndKeepsTheCopyClean) {
    e2e::run_request request = e2e::merge_request({"letter", "/to=a1,zz", "/out=copy"}, "\n", ONE_PERSON);
    request.close_stdout = true;
    e2e::run_result r = e2e::run(request);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(e2e::ends_with_fatal(r.err, "Can't write the letters to standard output", "tools"));
    EXPECT_EQ(r.err.find(MERGE_COMPLETE), std::string::npos);
    // The copy file holds the letter once: it never stood in for the closed standard output.
    EXPECT_EQ(r.file("copy"), dos("Hello a1\n"));
}

TEST(MergeE2E, FullStandardOutputIsReported) {
    // Only the end report goes to standard output here: the failure is found before "Merge complete".
    e2e::run_result r = e2e::run(e2e::shell_request("exec \"$0\" letter /to=zz >/dev/full", "\n", ONE_PERSON));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find(MERGE_COMPLETE), std::string::npos) << r.err;
    EXPECT_TRUE(e2e::ends_with_fatal(r.err, "Can't write the letters to standard output", "mame"));
}

TEST(MergeE2E, FullCopyFileIsReported) {
    e2e::run_result r =
        e2e::run(e2e::shell_request("ln -s /dev/full copy && exec \"$0\" letter /to=a1 /out=copy", "\n", ONE_PERSON));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(e2e::ends_with_fatal(r.err, "Write error 1x9", "tools"));
}

// The suffix of a count line's count.
std::string ordinal(int n) {
    if (n % 100 >= 11 && n % 100 <= 13) return "th";
    return n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
}

// The count lines of one value's letters one after another (counted up from the line before): through 9 to 10,
// the suffixes of 11 to 13, 21 to 23, 99 to 100 and 111 to 113.
TEST(MergeE2E, LetterCountsOfOneValueOneAfterAnother) {
    const int persons = 115;
    std::string people;
    for (int i = 1; i <= persons; ++i) people += "IDCode = a" + std::to_string(i) + "\n==\n";
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/data=people", "/to=a*"}, "\n",
                                                 {{"letter", "<IDCode>\n"}, {"people", people}}));
    std::string err = started("/letter= letter /data= people /to= a* ");
    for (int i = 1; i <= persons; ++i) {
        err += "." + banner("a" + std::to_string(i));
        if (i >= 2) err += "-- This is the " + std::to_string(i) + "-" + ordinal(i) + " letter for a*\n";
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, err + MERGE_COMPLETE);
}

// The count line of each letter after a wanted value's first: two values taking turns, a person with an empty key
// between them, the counts through 9 to 10 and 99 to 100, and the suffixes of 11 to 13 and 111 to 113.
TEST(MergeE2E, LetterCountsOfTwoValuesTakingTurns) {
    const int persons = 115;
    std::string people;
    for (int i = 1; i <= persons; ++i) {
        people += "IDCode = a" + std::to_string(i) + "\n==\nIDCode = b" + std::to_string(i) + "\n==\n";
        if (i == 50) people += "IDCode =\n==\n";
    }
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/data=people", "/to=a*,b*"}, "\n",
                                                 {{"letter", "<IDCode>\n"}, {"people", people}}));
    std::string err = started("/letter= letter /data= people /to= a*, b* ");
    for (int i = 1; i <= persons; ++i) {
        for (const char* value : {"a", "b"}) {
            err += "." + banner(value + std::to_string(i));
            if (i >= 2)
                err += "-- This is the " + std::to_string(i) + "-" + ordinal(i) + " letter for " + value + "*\n";
        }
        if (i == 50) err += ".";
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, err + MERGE_COMPLETE);
}

// One wanted value may select more persons than a 16-bit counter holds: the count goes on past 65,535 and the
// value is not reported as having found nobody.
TEST(MergeE2E, LetterCountsGoOnPastSixteenBits) {
    const int persons = 65537;
    std::string people;
    people.reserve(static_cast<size_t>(persons) * 16);
    for (int i = 0; i < persons; ++i) people += "IDCode = p" + std::to_string(i) + "\n==\n";
    e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/data=people", "/to=*"}, "\n",
                                                 {{"letter", "<IDCode>\n"}, {"people", people}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Couldn't find"), std::string::npos);
    EXPECT_NE(r.err.find("-- This is the 65537-th letter for *\n"), std::string::npos);
    EXPECT_NE(r.err.find("-- This is the 65536-th letter for *\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 8), "p65536\r\n");
}

// Each person's dot, banners and count lines as keys of every length follow one another: short keys after long
// ones and the other way round, keys of 1, 15, 16, 31 and 32 bytes and more, an empty one, one with a reference,
// under one wanted value (each count line after a key of another length) and under several (a person matched by
// more than one, count lines of 33 to 63 bytes, of more, and of more than a message holds).
TEST(MergeE2E, BannersOfKeysOfEveryLengthInTurn) {
    const std::vector<std::string> keys = {"k" + std::string(44, 'x'), "k", "", "k" + std::string(30, 'y'),
                                           "k" + std::string(14, 'z'), "K" + std::string(31, 'w'), "k<name>",
                                           "k" + std::string(15, 'v'), "kq", "z", "kr"};
    std::string people;
    for (const std::string& key : keys) people += "IDCode = " + key + "\nname = Kim\n==\n";
    const std::vector<std::vector<std::string>> wanted_lists = {
        {"*"}, {"*", "k*", "K", "k" + std::string(60, '*'), "k" + std::string(230, '*')}};
    for (const std::vector<std::string>& wanted : wanted_lists) {
        std::string to = "/to=", shown;
        for (const std::string& w : wanted) {
            to += (&w == &wanted[0] ? "" : ",") + w;
            shown += (&w == &wanted[0] ? "" : ", ") + w;
        }
        e2e::run_result r = e2e::run(e2e::merge_request({"letter", "/data=people", to}, "\n",
                                                     {{"letter", "<IDCode>\n"}, {"people", people}}));
        std::string err = started("/letter= letter /data= people /to= " + shown + " ");
        std::vector<int> counts(wanted.size());
        for (const std::string& key : keys) {
            err += ".";
            if (key.empty()) continue;  // a field left empty gives the key no value: the dot alone
            std::string lower = key == "k<name>" ? "kkim" : key;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (size_t i = 0; i < wanted.size(); ++i) {
                if (i != 0 && (i == 2 ? lower != "k" : lower[0] != 'k')) continue;
                err += banner(key);
                if (++counts[i] >= 2)
                    err += "-- This is the " + std::to_string(counts[i]) + "-" + ordinal(counts[i]) +
                           " letter for " + wanted[i] + "\n";
            }
        }
        EXPECT_EQ(r.status, 0) << to;
        EXPECT_EQ(r.err, err + MERGE_COMPLETE) << to;
    }
}

}  // namespace
