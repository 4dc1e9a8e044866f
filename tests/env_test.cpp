// Lookup of the two default texts in an environment list.
#include "launch/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Feeds small environment lists to get_envv and compares the texts it returns for two wanted
// names. Each table row goes through lookup, which turns the strings into the null-terminated
// pointer arrays the function takes, copies the results and frees them. Two further tests call
// get_envv directly, for an empty environment and for a wanted name that is not in normal form.
struct lookup_case {
    const char* what;
    std::vector<std::string> environment;
    std::string def;  // result for "tolvanik.def"
    std::string arg;  // result for "tolvanik.arg"
};

// Runs get_envv over the environment for the two wanted names; the results are released here.
std::vector<std::string> lookup(std::vector<std::string> environment) {
    // These pointers lead into the strings of the by-value parameter, so they stay valid until
    // lookup returns.
    std::vector<char*> env;
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    const char* const names[] = {"tolvanik.def", "tolvanik.arg", nullptr};
    // One entry more than there are names: the last must still be null after the call.
    char* result[3] = {nullptr, nullptr, nullptr};
    get_envv(env.data(), result, names);
    std::vector<std::string> out;
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(result[i], nullptr);
        // A null result is replaced by a marker, because building a std::string from null is
        // undefined; the remaining rows can then still run.
        out.push_back(result[i] ? result[i] : "(missing)");
        std::free(result[i]);
    }
    EXPECT_EQ(result[2], nullptr);
    return out;
}

// Names are compared without regard to case or outer blanks, while the value is everything after
// the first equals sign. "TOLVANIK.DEF = /p" thus matches tolvanik.def and gives " /p" with its
// leading blank. A later entry replaces an earlier one even when it has no equals sign, which
// leaves an empty text.
TEST(GetEnvv, NamesCompareInNormalFormAndValuesStayAsWritten) {
    const lookup_case cases[] = {
        {"neither set", {"PATH=/bin", "HOME=/root"}, "", ""},
        {"plain", {"tolvanik.def=/p /w", "tolvanik.arg=/l=x"}, "/p /w", "/l=x"},
        {"blanks around the equals sign", {"TOLVANIK.DEF = /p"}, " /p", ""},
        {"blanks and tabs before the name", {" \t tolvanik.def=x"}, "x", ""},
        {"case of the name", {"Tolvanik.Arg=x"}, "", "x"},
        {"case of the value kept", {"tolvanik.def=/To=AbC "}, "/To=AbC ", ""},
        {"blank inside the name", {"TOLVANIK .DEF=x"}, "", ""},
        {"a longer name", {"tolvanik.define=x", "xtolvanik.def=y"}, "", ""},
        {"last entry wins", {"tolvanik.arg=first", "PATH=/bin", "tolvanik.arg=second"}, "", "second"},
        {"a later unset-looking entry still wins", {"tolvanik.def=x", "tolvanik.def"}, "", ""},
        {"entry without an equals sign", {"tolvanik.def"}, "", ""},
        {"only the first equals sign splits", {"tolvanik.def==a=b"}, "=a=b", ""},
        {"empty value", {"tolvanik.arg="}, "", ""},
        {"the launcher's entry", {"tolvanik.arg=/w", "tolvanik.arg= /p"}, "", " /p"},
        {"bytes above 127 kept", {"tolvanik.def=\xe9\xff"}, "\xe9\xff", ""},
    };
    for (const lookup_case& c : cases) {
        std::vector<std::string> r = lookup(c.environment);
        EXPECT_EQ(r[0], c.def) << c.what;
        EXPECT_EQ(r[1], c.arg) << c.what;
    }
}

// A name that is not found gives an allocated empty string, not null, so callers can read and free
// each result without a check.
TEST(GetEnvv, AnEmptyEnvironmentGivesEmptyTexts) {
    char* none[] = {nullptr};
    const char* const names[] = {"tolvanik.def", "tolvanik.arg", nullptr};
    char* result[3] = {nullptr, nullptr, nullptr};
    get_envv(none, result, names);
    EXPECT_STREQ(result[0], "");
    EXPECT_STREQ(result[1], "");
    EXPECT_EQ(result[2], nullptr);
    // Every result is a text of its own.
    EXPECT_NE(result[0], result[1]);
    std::free(result[0]);
    std::free(result[1]);
}

TEST(GetEnvv, WantedNamesAreInNormalFormToo) {
    std::string entry = "TOLVANIK.DEF=v";
    char* env[] = {entry.data(), nullptr};
    // Here the outer blanks, the tab and the mixed case are on the wanted side, so normalising
    // only the environment's names would fail to match.
    const char* const names[] = {"  Tolvanik.Def\t ", nullptr};
    char* result[2] = {nullptr, nullptr};
    get_envv(env, result, names);
    EXPECT_STREQ(result[0], "v");
    EXPECT_EQ(result[1], nullptr);
    std::free(result[0]);
}

}  // namespace
