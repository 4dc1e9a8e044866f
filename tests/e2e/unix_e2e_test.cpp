// End-to-end: the Unix conventions around the merge: --help and --version, a reader that goes away, mzrun's
// launcher names, both outputs on the null device, and the binfmt.d rule that the install writes.
#include "harness.h"
#include "merge_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

using e2e::dos;
using e2e::shell_request;

std::string mzrun() { return e2e::build_dir() + "/mzrun"; }

// The same script through bash (for PIPESTATUS), with the program as $0 and mzrun as $1.
e2e::run_request bash_request(const std::string& script, std::map<std::string, std::string> files = {}) {
    e2e::run_request request = shell_request(script, "", std::move(files));
    request.program = "/bin/bash";
    request.args.push_back(mzrun());
    return request;
}

// An address list of n persons with keys p0, p1, ... and a one-line letter for each.
std::map<std::string, std::string> many_persons(int n) {
    std::string data;
    for (int i = 0; i < n; ++i) data += "IDCode = p" + std::to_string(i) + "\nname = Person number " + std::to_string(i) + "\n==\n";
    return {{"letter", "Dear <name>, this is the letter for <IDCode>.\n"}, {"data", data}, {"enter", "\n"}};
}

std::string letters_for(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "Dear Person number " + std::to_string(i) + ", this is the letter for p" + std::to_string(i) + ".\n";
    return dos(out);
}

// --help and --version (Linux command lines) answer on standard output with status 0; the help names the
// options of both forms. Started by a launcher, --help alone is the DOS form's usage text on standard output.
TEST(UnixE2E, HelpAndVersionAnswerOnStandardOutput) {
    const std::string usage = e2e::run({}).err;  // the usage text of a bare command line
    ASSERT_EQ(usage.rfind("THE CORRECT USAGE IS:\n", 0), 0u) << usage;

    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"--help"}, {"-h"},
                                                                                         {"letter", "--help"}}) {
        e2e::run_request help;
        help.args = words;
        e2e::run_result r = e2e::run(help);
        EXPECT_EQ(r.status, 0) << words[0];
        EXPECT_EQ(r.out.rfind("Usage: brimox [OPTION]... LETTER [SEARCH-FILE]\n", 0), 0u) << r.out;
        for (const char* option : {"--data=FILE", "--to-file=FILE", "--print[=COMMAND]", "--dos-text", "/create=NAME",
                                   "/datafile=", "/tagname="})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        EXPECT_EQ(r.err, "");
    }

    e2e::run_request version;
    version.args = {"--version"};
    e2e::run_result r = e2e::run(version);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "brimox 1.1\n");
    EXPECT_EQ(r.err, "");

    e2e::run_request launched;
    launched.args = {"--help"};
    launched.env = {"tolvanik.arg="};
    r = e2e::run(launched);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);

    // An answer that cannot be written is no success.
    r = e2e::run(shell_request("exec \"$0\" --version >/dev/full", "", {}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox: cannot write to standard output: No space left on device\n");
}

TEST(UnixE2E, MzrunHelpAndVersion) {
    e2e::run_request help;
    help.program = mzrun();
    help.args = {"--help"};
    e2e::run_result r = e2e::run(help);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: mzrun FILE [ARG...]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(".COM, .EXE, .com and .exe"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    help.args = {"--version"};
    r = e2e::run(help);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "mzrun 1.1\n");
    EXPECT_EQ(r.err, "");

    help.args = {};
    r = e2e::run(help);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "usage: mzrun FILE [ARG...]\n");
}

// A reader that stops early ends the merge by SIGPIPE, without a report; what was written to the copy file and
// "diagfile" is handed on as at a fatal end (no end mark: the run did not finish).
TEST(UnixE2E, AReaderThatGoesAwayEndsTheRunBySigpipe) {
    const int n = 6000;  // far more than a pipe and the program's buffer hold
    e2e::run_result r = e2e::run(bash_request(
        "\"$0\" letter /datafile=data /to=* /out=copy /diag <enter | head -c 100 >head; echo \"${PIPESTATUS[0]}\"",
        many_persons(n)));
    EXPECT_EQ(r.out, "141\n");
    EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << r.err.substr(r.err.size() > 400 ? r.err.size() - 400 : 0);
    EXPECT_EQ(r.err.find(e2e::MERGE_COMPLETE), std::string::npos);
    EXPECT_EQ(r.file("head"), letters_for(n).substr(0, 100));

    const std::string copy = r.file("copy");
    const std::string all = letters_for(n);
    EXPECT_GT(copy.size(), 100u);
    EXPECT_LT(copy.size(), all.size());
    EXPECT_EQ(all.compare(0, copy.size(), copy), 0) << "the copy is not the start of the letters";
    EXPECT_FALSE(r.file("diagfile").empty());
    EXPECT_NE(r.file("diagfile").back(), '\x1a');
}

// The letters and the progress dots both on the null device are not handed over letter by letter, nor are they
// on one shared file, where the messages go into the letters' buffer. The shell's /proc/self/io counts the write calls of the children it has waited for.
TEST(UnixE2E, BothOutputsOnTheNullDeviceAreNotFlushedPerLetter) {
    if (std::getenv("BRIMOX_TEST_WRAPPER")) GTEST_SKIP() << "a wrapper makes write calls of its own";
    const int n = 400;
    const std::string count_writes =
        "; while read -r key value; do [ \"$key\" = syscw: ] && echo \"$value\"; done </proc/$$/io";
    e2e::run_result null_device = e2e::run(
        bash_request("\"$0\" letter /datafile=data /to=* <enter >/dev/null 2>/dev/null" + count_writes, many_persons(n)));
    e2e::run_result one_file = e2e::run(
        bash_request("\"$0\" letter /datafile=data /to=* <enter >both 2>&1" + count_writes, many_persons(n)));
    ASSERT_FALSE(null_device.out.empty());
    ASSERT_FALSE(one_file.out.empty());
    EXPECT_LT(std::atol(null_device.out.c_str()), 50) << null_device.out;
    // One shared file keeps letters and messages in order in one buffer, so it is not written per letter either.
    EXPECT_LT(std::atol(one_file.out.c_str()), 50) << one_file.out;
    EXPECT_NE(one_file.file("both").find(letters_for(1)), std::string::npos);
}

// mzrun finds a launcher by the name /create gave it; the specified names come first.
TEST(UnixE2E, MzrunTriesLowerCaseExtensionsAfterTheSpecifiedNames) {
    e2e::run_request create;
    create.files = {{"letter", "Dear <name>,\n"}, {"data", "IDCode = a1\nname = Ann\n==\nIDCode = b2\nname = Bob\n==\n"}};
    create.args = {"letter", "/datafile=data", "/create=mine", "/to=zz"};
    create.input = "\n";
    e2e::run_result made = e2e::run(create);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(made.has("mine.exe"));

    e2e::run_request later;
    later.program = mzrun();
    later.dir = made.dir;
    later.input = "\n";
    later.args = {"mine", "/to=b2"};
    e2e::run_result r = e2e::run(later);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dos("Dear Bob,\n"));

    // Which file a bare name starts, with scripts standing in for launchers: the current directory before PATH
    // within each search, and the specified search (as written, .COM, .EXE) before the lower-case one.
    struct name_case {
        std::vector<std::string> here, on_path;
        std::string expected;
    };
    const name_case cases[] = {
        {{"tool.exe"}, {}, "here/tool.exe"},
        {{"tool.com", "tool.exe"}, {}, "here/tool.com"},
        {{"tool.EXE", "tool.com"}, {}, "here/tool.EXE"},
        {{"tool.exe"}, {"tool.EXE"}, "bin/tool.EXE"},
        {{}, {"tool.exe"}, "bin/tool.exe"},
        {{"tool"}, {"tool.com"}, "here/tool"},
        {{}, {}, ""},
    };
    for (const name_case& c : cases) {
        e2e::scratch_dir dir;
        auto script = [](const std::string& name) { return "#!/bin/sh\necho " + name + "\n"; };
        dir.write("here/letter", "");
        for (const std::string& f : c.here) dir.write("here/" + f, script("here/" + f), 0755);
        for (const std::string& f : c.on_path) dir.write("bin/" + f, script("bin/" + f), 0755);
        e2e::run_request run;
        run.program = mzrun();
        run.args = {"tool"};
        run.dir = dir.path() + "/here";
        run = e2e::with_only_env(run, {"PATH=" + dir.path() + "/bin:/usr/bin:/bin"});
        e2e::run_result got = e2e::run(run);
        if (c.expected.empty()) {
            EXPECT_EQ(got.status, 127);
            EXPECT_EQ(got.err, "mzrun: cannot run tool: No such file or directory\n");
        } else {
            EXPECT_EQ(got.status, 0) << c.expected << ": " << got.err;
            EXPECT_EQ(got.out, c.expected + "\n");
        }
    }
}

// The install writes the binfmt.d rule with the real path of the installed mzrun; nothing is registered.
TEST(UnixE2E, InstallWritesTheBinfmtRuleForTheInstalledMzrun) {
    e2e::scratch_dir place;
    ASSERT_EQ(std::system(("mkdir '" + place.path() + "/real' && ln -s real '" + place.path() + "/linked'").c_str()), 0);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(place.path().c_str(), real), nullptr);

    e2e::run_request install;
    install.program = BRIMOX_CMAKE_COMMAND;
    install.args = {"--install", e2e::build_dir(), "--prefix", place.path() + "/linked"};
    e2e::run_result r = e2e::run(install);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string rule = place.read("real/lib/binfmt.d/brimox.conf");
    EXPECT_EQ(rule, "# brimox launchers (written by brimox /create) run through mzrun\n"
                    ":brimox-launcher:M:28:brimox-rider::" + std::string(real) + "/real/bin/mzrun:\n");
    EXPECT_FALSE(place.read("real/bin/mzrun").empty());
    EXPECT_FALSE(place.read("real/bin/brimox").empty());

    // Staged for a package: the path that the files will have once unpacked.
    install.args = {"--install", e2e::build_dir(), "--prefix", "/usr/local"};
    install.env = {"DESTDIR=" + place.path() + "/staged"};
    r = e2e::run(install);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(place.read("staged/usr/local/lib/binfmt.d/brimox.conf"),
              "# brimox launchers (written by brimox /create) run through mzrun\n"
              ":brimox-launcher:M:28:brimox-rider::/usr/local/bin/mzrun:\n");
}

}  // namespace
