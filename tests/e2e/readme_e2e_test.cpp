// End-to-end: the shell examples of the README's sections for Linux users, run as a user pastes them.
#include "harness.h"
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps carriage returns and \x1a bytes as they are on disk, which the comparisons
// below depend on. A file that cannot be opened reads as an empty string, without an error.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The command lines of the code blocks between two headings: lines indented four or more blanks that follow a
// blank line or another such line (list text is indented two).
std::vector<std::string> example_lines(const std::string& readme, const std::string& from, const std::string& to) {
    size_t begin = readme.find("\n" + from + "\n");
    // The line feeds on both sides make a heading match only as a whole line. If the first heading
    // is absent, this search starts at npos and also yields npos, so both expectations report.
    size_t end = readme.find("\n" + to + "\n", begin);
    EXPECT_NE(begin, std::string::npos) << from;
    EXPECT_NE(end, std::string::npos) << to;
    std::vector<std::string> lines;
    // EXPECT does not leave the function, and substr with begin at npos would throw. The callers'
    // size checks then stop the test on the empty list.
    if (begin == std::string::npos || end == std::string::npos) return lines;
    std::istringstream in(readme.substr(begin, end - begin));
    bool after_blank_or_code = false;
    for (std::string line; std::getline(in, line);) {
        size_t indent = line.find_first_not_of(' ');
        // The indent alone is not enough: a line indented six directly under a paragraph is
        // wrapped text, while the same line after an empty line is code. A line of blanks has
        // indent npos, so it is no code but lets the next line be.
        bool code = indent != std::string::npos && indent >= 4 && after_blank_or_code;
        if (code) lines.push_back(line.substr(indent));
        after_blank_or_code = code || indent == std::string::npos;
    }
    return lines;
}

// Does in C++ what the README's tr -d '\r\032' does: octal 032 is 3*8+2 = 26, the byte \x1a.
std::string unix_text(std::string s) {
    std::erase(s, '\r');
    std::erase(s, '\x1a');
    return s;
}

// A scratch copy of the bundled example, in a folder whose name holds only file-name characters, as the
// README's does; removed at the end.
struct examples_copy {
    // mkdtemp overwrites the X's in place, hence the writable array. On failure dir stays empty,
    // which the tests assert against before they use it.
    examples_copy() {
        char dir_template[] = "/tmp/brimox_readme_XXXXXX";
        if (!::mkdtemp(dir_template)) return;
        dir = dir_template;
        for (const auto& entry : fs::directory_iterator(e2e::source_dir() + "/examples"))
            fs::copy(entry.path(), dir + "/" + entry.path().filename().string());
    }
    ~examples_copy() {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // A second owner of the same path would delete the folder while the first still uses it.
    examples_copy(const examples_copy&) = delete;
    examples_copy& operator=(const examples_copy&) = delete;
    std::string dir;
};

struct expectation {
    std::string line_holds;  // a piece of the command line that picks it
    // This is the exit status of the whole bash line, so for a pipeline it is that of the last
    // command: the row ending in grep expects 1 because grep found no match.
    int status;
    std::function<void(const e2e::run_result&, const std::string& dir)> check;
};

TEST(ReadmeE2E, ExamplesForLinuxUsersWorkWhenPasted) {
    const std::string readme = read_all(e2e::source_dir() + "/README.md");
    std::vector<std::string> lines = example_lines(readme, "## File names on Linux", "## Launchers");
    // Also guards the lines[0] below; an empty list must not be indexed.
    ASSERT_GT(lines.size(), 10u);
    // The set-up line makes a scratch copy of the example; the test makes its own, in a folder whose name holds
    // only file-name characters, as the README's does.
    ASSERT_EQ(lines[0], "export PATH=\"$PWD/build:$PATH\"; cp -r examples /tmp/brimox_try && cd /tmp/brimox_try");
    // The set-up line matches no row of the table, so leaving it in would fail the loop as an
    // unknown example.
    lines.erase(lines.begin());

    const examples_copy scratch;
    ASSERT_FALSE(scratch.dir.empty());
    const std::string& dir = scratch.dir;

    // The reference text comes from running the program directly, without a shell. The rows below
    // then check that quoting, backslash paths and redirection in the pasted lines lead to the
    // same bytes.
    const std::string example_out = e2e::run([&] {
        e2e::run_request r;
        r.dir = dir;
        r.args = {"letter.txt", "search.txt"};
        r.input = "\n";
        return r;
    }()).out;
    // Without this, an empty reference would equal the empty output of a failed run.
    ASSERT_NE(example_out.find("Dear Ms. Byron,"), std::string::npos) << example_out;
    auto file = [&](const std::string& name) { return read_all(dir + "/" + name); };
    auto merged = [&](const e2e::run_result& r, const std::string&) {
        EXPECT_EQ(r.out, example_out);
        EXPECT_NE(r.err.find("\nMerge complete\n"), std::string::npos) << r.err;
    };
    auto nothing = [](const e2e::run_result&, const std::string&) {};

    // Order matters: the loop below takes the last row whose piece occurs in the line, so a row
    // with a more specific piece must stand below the general one. Backslashes are doubled for
    // C++: '\\\\' here is '\\' in the README.
    const expectation expected[] = {
        {"mkdir -p sub", 0, nothing},
        {"brimox 'sub\\letter.txt' search.txt", 0, merged},
        {"brimox \"$(pwd | tr / '\\\\')\\\\letter.txt\" search.txt", 0, merged},
        {"printf '.pick. sub\\\\people.dat IDCode", 0,
         [&](const e2e::run_result&, const std::string&) {
             // The README line holds two backslashes, which printf turns into one. The search file
             // made here is what the example with 'sub\search.txt' reads later, so the lines must
             // run in README order.
             EXPECT_EQ(file("sub/search.txt"), ".pick. sub\\people.dat IDCode\n1001\n");
         }},
        {"brimox 'sub\\letter.txt' 'sub\\search.txt'", 0,
         [](const e2e::run_result& r, const std::string&) {
             // sub/search.txt picks just 1001, so Byron gets a letter and Reyes does not.
             EXPECT_NE(r.out.find("Dear Ms. Byron,"), std::string::npos) << r.out;
             EXPECT_EQ(r.out.find("Reyes"), std::string::npos) << r.out;
         }},
        {"brimox my-letter.txt search.txt", 1,
         [](const e2e::run_result& r, const std::string&) {
             EXPECT_EQ(r.err.rfind("?" "?- I couldn't decipher: \nTHE CORRECT USAGE IS:\n", 0), 0u) << r.err;
             // The output is the command line from the hyphen on: my-letter.txt is cut before
             // "-letter.txt", with no line feed at the end.
             EXPECT_EQ(r.out, "-letter.txt search.txt");
         }},
        {"printf '\\n' | brimox letter.txt search.txt > letters.txt", 0,
         [&](const e2e::run_result&, const std::string&) { EXPECT_EQ(file("letters.txt"), example_out); }},
        {"yes '' | brimox letter.txt search.txt /wait > letters.txt", 0,
         [&](const e2e::run_result& r, const std::string&) {
             EXPECT_EQ(file("letters.txt"), example_out);
             EXPECT_NE(r.err.find("\nMerge complete\n"), std::string::npos) << r.err;
         }},
        {"|| echo \"merge failed: $?\"", 0,
         [&](const e2e::run_result& r, const std::string&) {
             // Status 0 proves little here, since a successful echo after || also gives 0. Empty
             // output shows that the echo did not run.
             EXPECT_EQ(r.out, "");
             EXPECT_NE(file("messages.txt").find("\nMerge complete\n"), std::string::npos);
         }},
        {"tr -d '\\r' < letters.txt > letters_unix.txt", 0,
         [&](const e2e::run_result&, const std::string&) {
             // This tr removes carriage returns alone while unix_text also drops \x1a, so the two
             // agree as long as the letters on standard output hold no \x1a.
             EXPECT_EQ(file("letters_unix.txt"), unix_text(example_out));
         }},
        {"tr -d '\\r\\032' < copy.txt > copy_unix.txt", 0,
         [&](const e2e::run_result&, const std::string&) {
             const std::string copy = file("copy.txt");
             // Guards back() on an empty string. The ASSERT leaves just this lambda; the test goes
             // on with the next line.
             ASSERT_FALSE(copy.empty());
             EXPECT_EQ(copy.back(), '\x1a');
             EXPECT_EQ(file("copy_unix.txt"), unix_text(copy));
         }},
        {"/ff /out=copy.txt > /dev/null", 0,
         [&](const e2e::run_result&, const std::string&) {
             const std::string copy = file("copy.txt");
             EXPECT_EQ(std::count(copy.begin(), copy.end(), '\f'), 3);
         }},
        {"awk 'BEGIN { RS = \"\\f\" }", 0,
         [&](const e2e::run_result&, const std::string& d) {
             std::string joined;
             for (const char* name : {"copy1.txt", "copy2.txt", "copy3.txt"}) {
                 const std::string one = file(name);
                 EXPECT_EQ(one.rfind("Brimox Mail Order, 1 Dock Street", 0), 0u) << name << ": " << one;
                 // awk removes the form feed that separates records, so it is put back before
                 // comparing with the whole copy.
                 joined += one + "\f";
             }
             // The \x1a at the end of copy.txt follows the last form feed. Left in awk's input it
             // would count as a fourth record and create copy4.txt.
             EXPECT_FALSE(fs::exists(d + "/copy4.txt"));
             EXPECT_EQ(joined, unix_text(file("copy.txt")));
         }},
        {"env 'tolvanik.def=/out=copy.txt /ff'", 0,
         [&](const e2e::run_result&, const std::string&) {
             // A shell assignment cannot set a variable whose name holds a dot, but env can. The
             // options given that way must yield the form feeds and the closing \x1a.
             const std::string copy = file("copy.txt");
             EXPECT_EQ(std::count(copy.begin(), copy.end(), '\f'), 3);
             EXPECT_EQ(copy.back(), '\x1a');
         }},
        {"| grep -n '<'", 1, [](const e2e::run_result& r, const std::string&) { EXPECT_EQ(r.out, ""); }},
        {"brimox letter.txt /datafile=people.dat /to=1001,2*", 0,
         [](const e2e::run_result& r, const std::string&) {
             EXPECT_NE(r.out.find("Dear Ms. Byron,"), std::string::npos) << r.out;
             EXPECT_NE(r.out.find("Dear Mr. Reyes,"), std::string::npos) << r.out;
             EXPECT_EQ(r.out.find("Couldn't find"), std::string::npos) << r.out;
         }},
    };

    // Together with the loop's ASSERT this keeps README and table in step: an unknown example
    // fails there, a row without an example fails at the end.
    std::vector<bool> used(std::size(expected), false);
    for (const std::string& line : lines) {
        size_t which = std::size(expected);
        for (size_t i = 0; i < std::size(expected); ++i)
            if (line.find(expected[i].line_holds) != std::string::npos) which = i;
        ASSERT_LT(which, std::size(expected)) << "an example the test does not know: " << line;
        used[which] = true;

        // Each line gets its own bash, so a cd or a variable does not carry over to the next;
        // files in the scratch folder do.
        e2e::run_request run;
        run.program = "/bin/bash";
        run.args = {"-c", line};
        run.dir = dir;
        // Answers for commands that read standard input directly; a command behind a pipe reads
        // the pipe instead.
        run.input = "\n\n\n\n";
        const char* path = std::getenv("PATH");
        // The build folder comes first so that a bare brimox finds the built program, while tr,
        // awk and grep come from the rest of the path.
        run = e2e::with_only_env(run, {"PATH=" + e2e::build_dir() + ":" + (path ? path : "/usr/bin:/bin"), "HOME=" + dir});
        e2e::run_result r = e2e::run(run);
        EXPECT_EQ(r.status, expected[which].status) << line << "\n" << r.err;
        // Checked at once, because later examples overwrite files such as letters.txt and
        // copy.txt.
        expected[which].check(r, dir);
    }
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_TRUE(used[i]) << "no example holds: " << expected[i].line_holds;
}

// The examples of the Linux command line's section, run as pasted: every one known, every one as it says.
TEST(ReadmeE2E, ExamplesOfTheLinuxCommandLineWorkWhenPasted) {
    const std::string readme = read_all(e2e::source_dir() + "/README.md");
    std::vector<std::string> lines = example_lines(readme, "## The Linux command line", "## A short tour");
    ASSERT_GT(lines.size(), 5u);
    // The synopsis is indented like code and so is collected too, but it is no command; it is
    // dropped below with the set-up line.
    ASSERT_EQ(lines[0], "brimox [OPTION]... LETTER [SEARCH-FILE]");
    ASSERT_EQ(lines[1], "export PATH=\"$PWD/build:$PATH\"; cp -r examples /tmp/brimox_linux && cd /tmp/brimox_linux");
    lines.erase(lines.begin(), lines.begin() + 2);

    const examples_copy scratch;
    ASSERT_FALSE(scratch.dir.empty());
    const std::string& dir = scratch.dir;
    fs::create_directories(dir + "/bin");
    {
        std::ofstream lpr(dir + "/bin/lpr");
        lpr << "#!/bin/sh\nprintf '%s|' \"$@\" > lpr_args.txt\ncat > printed.txt\n";
    }
    // A file made by ofstream has no execute permission, and the shell could not run it as lpr.
    fs::permissions(dir + "/bin/lpr", fs::perms::owner_all);
    auto file = [&](const std::string& name) { return read_all(dir + "/" + name); };
    // The sender's heading stands once in each letter, so counting it counts letters.
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };

    // As above, the last matching row wins. Without PDF support the single piece "--pdf" takes
    // both the --pdf= and the --pdf-dir= example and expects status 1.
    const expectation expected[] = {
        {"brimox --data people.dat letter.txt > letters.txt", 0,
         [&](const e2e::run_result& r, const std::string&) {
             EXPECT_EQ(r.err, "");
             EXPECT_EQ(count(file("letters.txt"), "Brimox Mail Order, 1 Dock Street"), 3u);
             EXPECT_EQ(file("letters.txt").find('\r'), std::string::npos);
         }},
        {"-t 1001 -t '2*'", 0,
         [&](const e2e::run_result&, const std::string&) {
             const std::string some = file("some.txt");
             EXPECT_NE(some.find("Dear Ms. Byron,"), std::string::npos) << some;
             EXPECT_NE(some.find("Dear Mr. Reyes,"), std::string::npos) << some;
             // Of the keys 1001, 1002 and 2003, the middle one matches neither 1001 nor 2*, so its
             // letter must be absent.
             EXPECT_EQ(some.find("Okafor"), std::string::npos) << some;
         }},
        {"--to-file keys.txt", 0,
         [&](const e2e::run_result&, const std::string&) {
             EXPECT_EQ(count(file("chosen.txt"), "Brimox Mail Order, 1 Dock Street"), 2u);
         }},
        {"brimox ./letter.txt search.txt", 0,
         [&](const e2e::run_result& r, const std::string&) {
             // The program's status 3 is printed by the example itself, so the shell line still
             // ends with 0.
             EXPECT_EQ(r.out, "status 3\n");
             EXPECT_EQ(file("report.txt"), "brimox: no person whose IDCode matches 9999\n");
         }},
        {"--print='lpr -P office'", 0,
         [&](const e2e::run_result& r, const std::string&) {
             EXPECT_EQ(r.out, "");
             // The option's value is split into words: 'lpr -P office' reaches the script as the
             // two arguments -P and office.
             EXPECT_EQ(file("lpr_args.txt"), "-P|office|");
             EXPECT_EQ(count(file("printed.txt"), "Brimox Mail Order, 1 Dock Street"), 3u);
         }},
#if BRIMOX_HAVE_PDF
        {"--pdf=letters.pdf --font-size=10", 0,
         [&](const e2e::run_result& r, const std::string&) {
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(r.err, "");
             EXPECT_EQ(file("letters.pdf").rfind("%PDF-", 0), 0u);
         }},
        {"--pdf-dir=pdf --paper=letter --margin=15", 0,
         [&](const e2e::run_result& r, const std::string&) {
             // Each PDF is named after its person's IDCode, and the names are listed on standard
             // output.
             EXPECT_EQ(r.out, "1001.pdf\n1002.pdf\n2003.pdf\n");
             EXPECT_EQ(r.err, "");
             EXPECT_EQ(file("pdf/2003.pdf").rfind("%PDF-", 0), 0u);
         }},
#else
        {"--pdf", 1, [](const e2e::run_result&, const std::string&) {}},
#endif
        {"brimox --check letter.txt --data people.dat", 0,
         [&](const e2e::run_result& r, const std::string&) {
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(r.err, "");
         }},
        {"brimox -q -d people.dat letter.txt > /var/tmp/letters.txt", 0,
         [&](const e2e::run_result& r, const std::string&) {
             EXPECT_EQ(r.out, "");
             EXPECT_EQ(r.err, "");
         }},
    };
    std::vector<bool> used(std::size(expected), false);
    // A copy, because the line may be rewritten below. The row is chosen first, since the cron
    // row's piece contains the very path that gets replaced.
    for (std::string line : lines) {
        size_t which = std::size(expected);
        for (size_t i = 0; i < std::size(expected); ++i)
            if (line.find(expected[i].line_holds) != std::string::npos) which = i;
        ASSERT_LT(which, std::size(expected)) << "an example the test does not know: " << line;
        used[which] = true;
        // The cron job's file goes to the scratch folder.
        if (const size_t at = line.find("/var/tmp/letters.txt"); at != std::string::npos)
            line.replace(at, std::strlen("/var/tmp/letters.txt"), dir + "/cron.txt");
        e2e::run_request run;
        run.program = "/bin/bash";
        run.args = {"-c", line};
        run.dir = dir;
        const char* path = std::getenv("PATH");
        run = e2e::with_only_env(run, {"PATH=" + dir + "/bin:" + e2e::build_dir() + ":" + (path ? path : "/usr/bin:/bin"),
                                       "HOME=" + dir});
        e2e::run_result r = e2e::run(run);
        EXPECT_EQ(r.status, expected[which].status) << line << "\n" << r.err;
        expected[which].check(r, dir);
    }
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_TRUE(used[i]) << "no example holds: " << expected[i].line_holds;
}

}  // namespace
