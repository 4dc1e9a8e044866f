// End-to-end: a copy file that is one of the run's own files is refused; inputs on FIFOs and on a pipe given as
// standard input merge exactly as the same files on disk.
#include "fifo_feed.h"
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using e2e::dos;
using e2e::MERGE_COMPLETE;
using testing_support::fifo_feed;

const std::string LETTER = "Dear <name>,\nyour code is <IDCode>.\n";
const std::string SEARCH = ".pick. people.dat IDCode\nk1\n";

std::string people(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "IDCode = k" + std::to_string(i) + "\nname = \"Person " + std::to_string(i) +
             "\"\n\\/ a comment that pads the record out a little further\n==\n";
    return s;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every form of naming an input as the copy file: one line that names both, status 1, every file as it was.
TEST(CopyFileE2E, ACopyFileThatIsOneOfTheRunsFilesIsRefused) {
    const struct {
        const char* what;
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {"the address list", {"/out=people.dat"},
         "Sorry, Can't write to file people.dat: it is the address list people.dat\n"},
        {"the template", {"/out=letter.txt"},
         "Sorry, Can't write to file letter.txt: it is the letter template letter.txt\n"},
        {"the search file", {"/out=search.txt"},
         "Sorry, Can't write to file search.txt: it is the search file search.txt\n"},
        {"another path to it", {"/out=d\\..\\people.dat"},
         "Sorry, Can't write to file d\\..\\people.dat: it is the address list people.dat\n"},
        {"a symbolic link to it", {"/out=link.dat"},
         "Sorry, Can't write to file link.dat: it is the address list people.dat\n"},
        {"the diagnostic file", {"/diag", "/out=diagfile"},
         "Diagnostic file opened\nSorry, Can't write to file diagfile: it is the diagnostic file diagfile\n"},
    };
    const std::map<std::string, std::string> files = {
        {"letter.txt", LETTER}, {"search.txt", SEARCH}, {"people.dat", people(3)}, {"d/keep", ""}};
    for (const auto& c : cases) {
        std::string script = "ln -s people.dat link.dat && exec \"$0\" letter.txt search.txt";
        for (const std::string& w : c.words) script += " '" + w + "'";
        e2e::run_result r = e2e::run(e2e::shell_request(script, "\n", files));
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        for (const auto& [name, content] : files) EXPECT_EQ(r.file(name), content) << c.what << ": " << name;
    }
}

// Under /diag, "diagfile" is refused in the same way when it is an input: as the template, the search file or the
// address list, before anything is opened for writing.
TEST(CopyFileE2E, ADiagnosticFileThatIsAnInputIsRefused) {
    const struct {
        std::vector<std::string> words;
        std::map<std::string, std::string> files;
        std::string err;
    } cases[] = {
        {{"diagfile", "search.txt", "/diag"},
         {{"diagfile", LETTER}, {"search.txt", SEARCH}, {"people.dat", people(3)}},
         "Sorry, Can't write to file diagfile: it is the letter template diagfile\n"},
        {{"letter.txt", "diagfile", "/diag"},
         {{"letter.txt", LETTER}, {"diagfile", SEARCH}, {"people.dat", people(3)}},
         "Sorry, Can't write to file diagfile: it is the search file diagfile\n"},
        {{"letter.txt", "/da=diagfile", "/to=k1", "/diag"},
         {{"letter.txt", LETTER}, {"diagfile", people(3)}},
         "Sorry, Can't write to file diagfile: it is the address list diagfile\n"},
    };
    for (const auto& c : cases) {
        e2e::run_result r = e2e::run(e2e::merge_request(c.words, "\n", c.files));
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        for (const auto& [name, content] : c.files) EXPECT_EQ(r.file(name), content) << name;
    }
}

// "diagfile" linked to the address list that the search file names (known only once the search file is read):
// refused before a byte of the trace is written, the list as it was. An error later in such a search file ends
// the run without the trace being written there either; with "diagfile" apart, that trace is written whole.
TEST(CopyFileE2E, ADiagnosticFileLinkedToTheListTheSearchFileNamesIsRefused) {
    const std::string broken_search = ".pick. people.dat IDCode\nk1\n.tagname. (\n";
    const struct {
        const char* what;
        const char* link;
        std::string search;
        int status;
        std::string err_end;
    } cases[] = {
        {"hard link", "ln", SEARCH, 1,
         "Diagnostic file opened\nSorry, Can't write to file diagfile: it is the address list people.dat\n"},
        {"symbolic link", "ln -s", SEARCH, 1,
         "Diagnostic file opened\nSorry, Can't write to file diagfile: it is the address list people.dat\n"},
        {"hard link, error in the search file", "ln", broken_search, 1, ""},
    };
    for (const auto& c : cases) {
        const std::map<std::string, std::string> files = {
            {"letter.txt", LETTER}, {"search.txt", c.search}, {"people.dat", people(3)}};
        const std::string script =
            std::string(c.link) + " people.dat diagfile && exec \"$0\" letter.txt search.txt /diag";
        e2e::run_result r = e2e::run(e2e::shell_request(script, "\n", files));
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_TRUE(r.err.ends_with(c.err_end)) << c.what << "\n" << r.err;
        for (const auto& [name, content] : files) EXPECT_EQ(r.file(name), content) << c.what << ": " << name;
    }
    e2e::run_result apart = e2e::run(e2e::merge_request(
        {"letter.txt", "search.txt", "/diag"}, "\n",
        {{"letter.txt", LETTER}, {"search.txt", broken_search}, {"people.dat", people(3)}}));
    EXPECT_EQ(apart.status, 1);
    EXPECT_NE(apart.file("diagfile").find("search.txt line 3"), std::string::npos) << apart.file("diagfile");
}

// Standard output onto one of the inputs, appended or opened for reading and writing: refused before anything is
// written there, every input as it was. With standard error on that file too, nothing is written at all.
TEST(CopyFileE2E, StandardOutputOntoAnInputIsRefused) {
    const struct {
        const char* redirection;
        std::string err;
    } cases[] = {
        {">> people.dat", "Sorry, Can't write the letters to standard output: it is the address list people.dat\n"},
        {"1<> people.dat", "Sorry, Can't write the letters to standard output: it is the address list people.dat\n"},
        {">> search.txt", "Sorry, Can't write the letters to standard output: it is the search file search.txt\n"},
        {">> letter.txt",
         "Sorry, Can't write the letters to standard output: it is the letter template letter.txt\n"},
        {">> link.dat", "Sorry, Can't write the letters to standard output: it is the address list people.dat\n"},
        {">> people.dat 2>&1", ""},
        {"1<> people.dat 2>> people.dat", ""},
    };
    const std::map<std::string, std::string> files = {
        {"letter.txt", LETTER}, {"search.txt", SEARCH}, {"people.dat", people(3)}};
    for (const auto& c : cases) {
        const std::string script = "ln -s people.dat link.dat && \"$0\" letter.txt search.txt '/to=*' " +
                                   std::string(c.redirection) + " 2>&2; echo $? >status";
        e2e::run_result r = e2e::run(e2e::shell_request(script, "\n", files));
        EXPECT_EQ(r.file("status"), "1\n") << c.redirection;
        EXPECT_EQ(r.err, c.err) << c.redirection;
        for (const auto& [name, content] : files) EXPECT_EQ(r.file(name), content) << c.redirection << ": " << name;
    }
}

// A copy file that is none of them, or a device, is written as before.
TEST(CopyFileE2E, OtherCopyFilesAreWritten) {
    for (const char* out : {"copy.txt", "\\dev\\null"}) {
        e2e::run_result r = e2e::run(e2e::merge_request(
            {"letter.txt", "search.txt", std::string("/out=") + out}, "\n",
            {{"letter.txt", LETTER}, {"search.txt", SEARCH}, {"people.dat", people(3)}}));
        EXPECT_EQ(r.status, 0) << out << "\n" << r.err;
        EXPECT_EQ(r.out, dos("Dear Person 1,\nyour code is k1.\n")) << out;
        if (std::string(out) == "copy.txt") {
            EXPECT_EQ(r.file("copy.txt"), dos("Dear Person 1,\nyour code is k1.\n") + "\x1a");
        }
    }
}

// The search file, the address list and a template of several blocks, each on a FIFO: the letters, messages and
// status are those of the same run on files.
TEST(PipedInputE2E, InputsOnFifosMergeAsFilesDo) {
    std::string search = ".pick. people.dat IDCode\n";
    for (int i = 0; i < 60; ++i) search += "\\/ wanted key number " + std::to_string(i) + "\nk" + std::to_string(i * 7) + "*\n";
    // A number escape keeps the template from being held in memory: every letter reads it again from the start.
    std::string letter = "Letter \\d065\n";
    for (int i = 0; i < 40; ++i) letter += "Line " + std::to_string(i) + " for <name> (<IDCode>), and some more text.\n";
    const std::string list = people(400);

    e2e::run_result on_disk = e2e::run(e2e::merge_request(
        {"letter.txt", "search.txt"}, "\n", {{"letter.txt", letter}, {"search.txt", search}, {"people.dat", list}}));
    ASSERT_EQ(on_disk.status, 0) << on_disk.err;
    ASSERT_GT(count(on_disk.out, "Letter A\r\n"), 100u);

    const struct {
        const char* what;
        bool letter, search, list;
    } cases[] = {
        {"address list", false, false, true},
        {"search file", false, true, false},
        {"template", true, false, false},
        {"all three", true, true, true},
    };
    for (const auto& c : cases) {
        e2e::scratch_dir dir;
        if (!c.letter) dir.write("letter.txt", letter);
        if (!c.search) dir.write("search.txt", search);
        if (!c.list) dir.write("people.dat", list);
        std::vector<std::unique_ptr<fifo_feed>> feeds;
        if (c.letter) feeds.push_back(std::make_unique<fifo_feed>(dir.path() + "/letter.txt", letter));
        if (c.search) feeds.push_back(std::make_unique<fifo_feed>(dir.path() + "/search.txt", search));
        if (c.list) feeds.push_back(std::make_unique<fifo_feed>(dir.path() + "/people.dat", list));
        for (const auto& f : feeds) ASSERT_TRUE(f->made()) << c.what;
        e2e::run_request request = e2e::merge_request({"letter.txt", "search.txt"}, "\n");
        request.dir = dir.path();
        e2e::run_result r = e2e::run(request);
        EXPECT_EQ(r.status, on_disk.status) << c.what;
        EXPECT_EQ(r.out, on_disk.out) << c.what;
        EXPECT_EQ(r.err, on_disk.err) << c.what;
    }
}

// Without a temporary directory to keep a copy in, a piped address list is refused before the first letter.
TEST(PipedInputE2E, NoRoomForTheCopyIsReportedBeforeTheFirstLetter) {
    // A wrapper such as valgrind needs the temporary directory for itself.
    if (std::getenv("BRIMOX_TEST_WRAPPER")) GTEST_SKIP() << "runs under a wrapper";
    e2e::scratch_dir dir;
    dir.write("letter.txt", LETTER);
    fifo_feed feed(dir.path() + "/people.dat", people(3), std::chrono::seconds(5));
    ASSERT_TRUE(feed.made());
    e2e::run_request request = e2e::merge_request({"letter.txt", "/da=people.dat", "/to=k1"}, "\n");
    request.env = {"TMPDIR=" + dir.path() + "/none"};
    request.dir = dir.path();
    e2e::run_result r = e2e::run(request);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.find("--------< letter=") == std::string::npos) << r.err;
    EXPECT_TRUE(e2e::ends_with_fatal(r.err, "Can't keep a copy of people.dat to read it again", "getter",
                                      "in file people.dat"));
}

// The address list read from standard input, behind the key that answers the first-page prompt: the prompt
// takes its key alone and the list gets everything after it.
TEST(PipedInputE2E, AddressListOnStandardInputAfterThePromptKey) {
    const std::map<std::string, std::string> files = {{"letter.txt", LETTER}, {"people.dat", people(400)}};
    e2e::run_result on_disk =
        e2e::run(e2e::shell_request("printf '\\n' | \"$0\" letter.txt '/da=people.dat' '/to=k1*'", "", files));
    e2e::run_result piped = e2e::run(
        e2e::shell_request("{ printf '\\n'; cat people.dat; } | \"$0\" letter.txt '/da=\\dev\\stdin' '/to=k1*'", "", files));
    ASSERT_EQ(on_disk.status, 0) << on_disk.err;
    EXPECT_EQ(count(on_disk.err, "--------< letter="), 111u);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, on_disk.out);
    EXPECT_EQ(count(piped.err, "--------< letter="), 111u);
    // After the prompt (which restates the file names) the messages are the same.
    const size_t disk_prompt_end = on_disk.err.find("-> "), piped_prompt_end = piped.err.find("-> ");
    ASSERT_NE(piped_prompt_end, std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.substr(piped_prompt_end), on_disk.err.substr(disk_prompt_end));
    EXPECT_TRUE(piped.err.ends_with(MERGE_COMPLETE)) << piped.err;
}

}  // namespace
