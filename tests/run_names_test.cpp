// The program search: its order, its start failures, and the lower-case extensions (tried by mzrun only, and
// only after the specified names).
#include "platform/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(ProgramSearchNames, LowerCaseExtensionsOnlyWhenAskedAndLast) {
    char dir_template[] = "/tmp/brimox-names-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path ? old_path : "";
    ::setenv("PATH", "/nonexistent", 1);
    auto put = [](const char* name) { std::ofstream(name) << "x"; };

    put("mine.exe");
    // The launcher's search (and the program's) keeps to the names it is specified with.
    EXPECT_EQ(find_program("mine"), "");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(find_program("mine", true), "mine.exe");
    put("mine.com");
    EXPECT_EQ(find_program("mine", true), "mine.com");
    put("mine.EXE");
    EXPECT_EQ(find_program("mine", true), "mine.EXE");
    EXPECT_EQ(find_program("mine"), "mine.EXE");
    // A name with an extension is tried as written only.
    EXPECT_EQ(find_program("mine.x", true), "");

    ::setenv("PATH", saved_path.c_str(), 1);
    ASSERT_EQ(::chdir(cwd), 0);
    for (const char* name : {"mine.exe", "mine.com", "mine.EXE"}) std::remove((dir + "/" + name).c_str());
    ::rmdir(dir.c_str());
}

// The program search: the current directory first, then PATH; as written, then ".COM", then ".EXE".
class ProgramSearch : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/brimox-run-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        old_cwd_ = cwd;
        const char* p = std::getenv("PATH");
        old_path_ = p ? p : "";
        ASSERT_EQ(::mkdir(path("bin1").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(path("bin2").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(path("here").c_str(), 0755), 0);
        ASSERT_EQ(::chdir(path("here").c_str()), 0);
        ::setenv("PATH", (path("bin1") + "::" + path("bin2")).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        ASSERT_EQ(::chdir(old_cwd_.c_str()), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string dir_, old_cwd_, old_path_;
};

TEST_F(ProgramSearch, Order) {
    put("bin2/tool.EXE", "x");
    EXPECT_EQ(find_program("tool"), path("bin2") + "/tool.EXE");
    put("bin1/tool.COM", "x");
    EXPECT_EQ(find_program("tool"), path("bin1") + "/tool.COM");
    put("here/tool.EXE", "x");
    EXPECT_EQ(find_program("tool"), "tool.EXE");
    put("here/tool.COM", "x");
    EXPECT_EQ(find_program("tool"), "tool.COM");
    put("here/tool", "x");
    EXPECT_EQ(find_program("tool"), "tool");

    // With an extension only that name is tried; with a directory only that place.
    put("bin2/other.bin", "x");
    EXPECT_EQ(find_program("other.bin"), path("bin2") + "/other.bin");
    EXPECT_EQ(find_program("other"), "");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(find_program("./other.bin"), "");
    EXPECT_EQ(find_program((path("bin2") + "/other.bin").c_str()), path("bin2") + "/other.bin");
    // A directory of that name is not a program.
    ASSERT_EQ(::mkdir(path("here/sub.d").c_str(), 0755), 0);
    EXPECT_EQ(find_program("sub.d"), "");
}

TEST_F(ProgramSearch, StartFailuresGiveTheErrorNumber) {
    char* argv[] = {const_cast<char*>("x"), nullptr};
    char* envp[] = {nullptr};
    EXPECT_EQ(start_program("nothing", argv, envp), ENOENT);
    put("here/junk.exe", "MZ but no header to speak of");
    EXPECT_EQ(start_program("junk.exe", argv, envp), ENOEXEC);
}

}  // namespace
