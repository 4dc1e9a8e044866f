// End-to-end: where brimox-import's list goes: a file replaced whole (through links, keeping its mode), what is no
// regular file written through, an output that is the input refused, and a full disk or file-size limit reported.
#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const CSV = "IDCode,name\n1,Ann\n2,Bob\n";
const char* const LIST = ".tagname.\nIDCode =\nname =\n.tagfill.\n= 1\n= Ann\n==\n= 2\n= Bob\n==\n";

// Runs a shell command line in the directory, with $IMPORT naming the built brimox-import.
e2e::run_result shell(const e2e::scratch_dir& dir, const std::string& command) {
    e2e::run_request request;
    request.program = "/bin/sh";
    request.args = {"-c", command};
    request.env = {std::string("IMPORT=") + BRIMOX_IMPORT_BINARY};
    request.dir = dir.path();
    return e2e::run(request);
}

// The names in the directory (a folder's entries as "folder/name"), sorted.
std::vector<std::string> names_in(const e2e::scratch_dir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        names.push_back(entry.path().lexically_relative(dir.path()).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// Symbolic links in a directory: each name with the text it holds.
using link_list = std::vector<std::pair<std::string, std::string>>;

// A symbolic link holding text, made at name in the directory.
void make_link(const e2e::scratch_dir& dir, const std::string& text, const std::string& name) {
    ASSERT_EQ(::symlink(text.c_str(), (dir.path() + "/" + name).c_str()), 0) << name << ": " << std::strerror(errno);
}

void make_links(const e2e::scratch_dir& dir, const link_list& links) {
    for (const auto& [name, text] : links) make_link(dir, text, name);
}

std::string link_text(const std::string& path) {
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Each link is still there, holding what it held.
void expect_links_stay(const e2e::scratch_dir& dir, const link_list& links) {
    for (const auto& [name, text] : links) EXPECT_EQ(link_text(dir.path() + "/" + name), text) << name;
}

// A regular file is replaced by rename; one that a link names is replaced and the link stays. The new file keeps
// the mode of the one it replaces; a new one is made 0666 less the umask.
TEST(ImportOutputE2E, AFileIsReplacedThroughItsLinksKeepingItsMode) {
    e2e::scratch_dir dir;
    dir.write("in.csv", CSV);
    dir.write("private.dat", "old", 0600);
    dir.write("lists/shared.dat", "old", 0640);
    ASSERT_EQ(::mkdir((dir.path() + "/links").c_str(), 0755), 0);
    // a relative link is read from its own folder, and a chain of links is followed to its end
    const link_list links = {
        {"shared", "lists/shared.dat"}, {"links/chain", "../shared"}, {"dangling", "lists/new.dat"}};
    make_links(dir, links);
    e2e::run_result r = shell(dir, "umask 027 && $IMPORT in.csv -o private.dat && $IMPORT in.csv -o links/chain && "
                                   "$IMPORT in.csv -o dangling && $IMPORT in.csv -o fresh.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("private.dat"), LIST);
    EXPECT_EQ(mode_of(dir.path() + "/private.dat"), S_IFREG | 0600);
    EXPECT_EQ(dir.read("lists/shared.dat"), LIST);
    EXPECT_EQ(mode_of(dir.path() + "/lists/shared.dat"), S_IFREG | 0640);
    expect_links_stay(dir, links);
    EXPECT_EQ(dir.read("lists/new.dat"), LIST);
    EXPECT_EQ(mode_of(dir.path() + "/lists/new.dat"), S_IFREG | 0640);
    EXPECT_EQ(mode_of(dir.path() + "/fresh.dat"), S_IFREG | 0640);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dangling", "fresh.dat", "in.csv", "links", "links/chain",
                                                        "lists", "lists/new.dat", "lists/shared.dat", "private.dat",
                                                        "shared"}));
}

// What is not a regular file is written straight through, never replaced: a FIFO, a device, standard output by
// its name in /dev, each also behind a link.
TEST(ImportOutputE2E, WhatIsNoRegularFileIsWrittenThrough) {
    e2e::scratch_dir dir;
    dir.write("in.csv", CSV);
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
    const link_list links = {{"to-fifo", "fifo"}, {"null", "/dev/null"}, {"stdout", "/dev/stdout"}};
    make_links(dir, links);
    e2e::run_result r = shell(dir, "cat fifo > got & $IMPORT in.csv -o to-fifo || exit; wait $! || exit; "
                                   "$IMPORT in.csv -o null && $IMPORT in.csv -o stdout");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, LIST);
    EXPECT_EQ(dir.read("got"), LIST);
    EXPECT_TRUE(S_ISFIFO(mode_of(dir.path() + "/fifo")));
    EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
    expect_links_stay(dir, links);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"fifo", "got", "in.csv", "null", "stdout", "to-fifo"}));
    // standard output that is a file, named through /dev, is written as standard output is: after what it holds
    r = shell(dir, "{ echo first; $IMPORT in.csv -o stdout; } > all.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("all.dat"), std::string("first\n") + LIST);
    // a folder is refused before anything is written
    r = shell(dir, "mkdir folder && $IMPORT in.csv -o folder");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: in.csv: cannot write to folder: Is a directory\n");
}

// An output that is the input, by standard output or by -o (through a link or a second name too), is refused
// before anything is written, and the input is left as it was.
TEST(ImportOutputE2E, AnOutputThatIsTheInputIsRefused) {
    struct example {
        std::string command;
        std::string input;  // the input's name in the message
    };
    const std::vector<example> examples = {
        {"$IMPORT p.csv >> p.csv", "p.csv"},
        {"$IMPORT p.csv 1<> p.csv", "p.csv"},
        {"$IMPORT ./p.csv -o - >> p.csv", "./p.csv"},
        {"$IMPORT - < p.csv >> p.csv", "standard input"},
        {"$IMPORT p.csv -o p.csv", "p.csv"},
        {"$IMPORT p.csv -o link", "p.csv"},
        {"$IMPORT p.csv -o second", "p.csv"},
        {"$IMPORT - -o p.csv < p.csv", "standard input"},
        {"$IMPORT p.csv -o stdout >> p.csv", "p.csv"},
    };
    for (const example& e : examples) {
        e2e::scratch_dir dir;
        dir.write("p.csv", CSV);
        make_link(dir, "p.csv", "link");
        ASSERT_EQ(::link((dir.path() + "/p.csv").c_str(), (dir.path() + "/second").c_str()), 0);
        make_link(dir, "/dev/stdout", "stdout");
        e2e::run_result r = shell(dir, e.command);
        EXPECT_EQ(r.status, 1) << e.command;
        EXPECT_EQ(r.err, "brimox-import: " + e.input + ": input file is output file\n") << e.command;
        EXPECT_EQ(r.out, "") << e.command;
        EXPECT_EQ(dir.read("p.csv"), CSV) << e.command;
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"link", "p.csv", "second", "stdout"})) << e.command;
        EXPECT_EQ(link_text(dir.path() + "/stdout"), "/dev/stdout");
    }
    // another file's standard output is no concern of the check
    e2e::scratch_dir dir;
    dir.write("p.csv", CSV);
    e2e::run_result r = shell(dir, "$IMPORT p.csv >> out.dat");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("out.dat"), LIST);
}

// A file-size limit or a full disk ends the conversion with the write error; no unfinished file stays.
TEST(ImportOutputE2E, AFileSizeLimitIsAWriteError) {
    e2e::scratch_dir dir;
    std::string csv = "IDCode,name\n";
    for (int i = 0; i < 2000; ++i) csv += std::to_string(i) + ",Person " + std::to_string(i) + "\n";
    dir.write("in.csv", csv);
    dir.write("out.dat", "old");
    // the shell counts the limit in blocks of 512 or 1024 bytes: either is far below the list
    e2e::run_result r = shell(dir, "ulimit -f 8 && $IMPORT in.csv -o out.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: in.csv: cannot write to out.dat: File too large\n");
    EXPECT_EQ(dir.read("out.dat"), "old");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.csv", "out.dat"}));
    r = shell(dir, "ulimit -f 8 && $IMPORT in.csv > big.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: in.csv: cannot write to standard output: File too large\n");
    make_link(dir, "/dev/full", "full");
    r = shell(dir, "$IMPORT in.csv -o full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brimox-import: in.csv: cannot write to full: No space left on device\n");
    EXPECT_TRUE(S_ISCHR(mode_of("/dev/full")));
}

// Any name the file system takes is a name the list can be written under, however little room it leaves for a
// temporary name beside it.
TEST(ImportOutputE2E, TheLongestNameIsWritten) {
    const long longest = ::pathconf("/tmp", _PC_NAME_MAX);
    ASSERT_GT(longest, 16);
    // plain letters, and letters of two bytes each, where a shortened name must not cut a character in two
    for (const std::string& unit : {std::string("n"), std::string("\xC3\xA9")}) {
        e2e::scratch_dir dir;
        dir.write("in.csv", CSV);
        std::string name;
        while (name.size() + unit.size() <= static_cast<size_t>(longest)) name += unit;
        if (name.size() < static_cast<size_t>(longest)) name += "x";
        dir.write("name", name);
        e2e::run_result r = shell(dir, "$IMPORT in.csv -o \"$(cat name)\" && rm name");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dir.read(name), LIST);
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.csv", name}));
    }
}

}  // namespace
