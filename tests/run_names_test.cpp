// The lower-case extensions of the program search: tried by mzrun only, and only after the specified names.
#include "platform/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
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

}  // namespace
