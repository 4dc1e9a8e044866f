// File names: split and join, the host form with backslashes, wildcards, the program's own name, the length limit.
#include "platform/path.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

namespace {

struct split_case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
};

constexpr split_case SPLIT_CASES[] = {
    {"", "", "", "", ""},
    {"letter.txt", "", "", "letter", ".txt"},
    {"LETTER", "", "", "LETTER", ""},
    {"C:\\DOCS\\LETTER.TXT", "C:", "\\DOCS\\", "LETTER", ".TXT"},
    {"c:letter.txt", "c:", "", "letter", ".txt"},
    {"X:", "X:", "", "", ""},
    {"z:\\", "z:", "\\", "", ""},
    {"/home/ann/list.dat", "", "/home/ann/", "list", ".dat"},
    {"dir/sub\\file", "", "dir/sub\\", "file", ""},   // either separator, the last one ends the directory
    {"dir\\sub/file.x", "", "dir\\sub/", "file", ".x"},
    {"archive.tar.gz", "", "", "archive.tar", ".gz"},  // only the last dot starts the extension
    {"dir.d/file", "", "dir.d/", "file", ""},          // a dot in the directory is no extension
    {".profile", "", "", ".profile", ""},              // nor is a leading dot
    {"a/.hidden", "", "a/", ".hidden", ""},
    {"name.", "", "", "name", "."},
    {"1:file", "", "", "1:file", ""},                  // a drive is one letter
    {"ab:file", "", "", "ab:file", ""},
    {":file", "", "", ":file", ""},
    {"C:*.TXT", "C:", "", "*", ".TXT"},
    {"d:\\mail\\?ist.*", "d:", "\\mail\\", "?ist", ".*"},
};

TEST(Path, SplitIntoDriveDirectoryNameAndExtension) {
    for (const split_case& c : SPLIT_CASES) {
        const path_parts p = split_path(c.path);
        EXPECT_EQ(p.drive, c.drive) << c.path;
        EXPECT_EQ(p.dir, c.dir) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.ext, c.ext) << c.path;
        EXPECT_EQ(join_path(p), c.path);
    }
}

TEST(Path, JoinPutsThePartsTogetherAsGiven) {
    EXPECT_EQ(join_path({"C:", "\\DOCS\\", "LETTER", ".BAK"}), "C:\\DOCS\\LETTER.BAK");
    EXPECT_EQ(join_path({"", "", "list", ""}), "list");
    EXPECT_EQ(join_path({}), "");
    // A part replaced keeps the rest as the user wrote it.
    path_parts p = split_path("a:\\x\\prog.exe");
    p.ext = ".LST";
    EXPECT_EQ(join_path(p), "a:\\x\\prog.LST");
    p.dir.clear();
    p.drive.clear();
    EXPECT_EQ(join_path(p), "prog.LST");
}

TEST(Path, HostPathTurnsEveryBackslashIntoASlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"letter.txt", "letter.txt"},
        {"docs\\mail\\letter.txt", "docs/mail/letter.txt"},
        {"\\\\twice\\\\", "//twice//"},
        {"mixed/a\\b", "mixed/a/b"},
        {"C:\\LIST.DAT", "C:/LIST.DAT"},  // the drive is left for the caller
    };
    for (const auto& [name, host] : cases) EXPECT_EQ(host_path(name), host) << name;
}

TEST(Path, Wildcards) {
    for (const char* text : {"*", "?", "*.txt", "list?.dat", "a\\b*", "x*y?z"}) EXPECT_TRUE(has_wildcards(text)) << text;
    for (const char* text : {"", "list.dat", "C:\\A\\B.C", "[a-z]", "~/x"}) EXPECT_FALSE(has_wildcards(text)) << text;
}

TEST(Path, ProgramNameDropsDirectoryDriveAndExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/brimox", "brimox"},
        {"brimox", "brimox"},
        {"C:\\BIN\\BRIMOX.EXE", "BRIMOX"},
        {"C:MAIL.COM", "MAIL"},
        {"./run.me.sh", "run.me"},
        {"/x/.hidden", ".hidden"},
        {"", ""},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(program_name(path), name) << path;
    // The test program's own path, as the system gives it.
    EXPECT_EQ(program_name(resolve_program_path("unused")), "brimox_tests");
    EXPECT_EQ(running_program_name("unused"), "brimox_tests");
}

TEST(Path, TheLengthLimitIsTheSystemsLongestPath) {
    EXPECT_EQ(MAX_PATH_LENGTH, static_cast<size_t>(PATH_MAX - 1));
    // A path of the longest length splits and joins back whole.
    std::string longest = "C:\\" + std::string(MAX_PATH_LENGTH - 7, 'd') + "\\n.e";
    ASSERT_EQ(longest.size(), MAX_PATH_LENGTH);
    const path_parts p = split_path(longest);
    EXPECT_EQ(p.drive, "C:");
    EXPECT_EQ(p.dir.size(), MAX_PATH_LENGTH - 5);
    EXPECT_EQ(p.name, "n");
    EXPECT_EQ(p.ext, ".e");
    EXPECT_EQ(join_path(p), longest);
    EXPECT_EQ(host_path(longest).size(), MAX_PATH_LENGTH);
}

}  // namespace
