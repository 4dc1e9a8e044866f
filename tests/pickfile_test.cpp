// Tests of the search (pick) file reader: wanted values, and the address-list and key names it hands over.
#include "driver/merge.h"
#include "driver/pickfile.h"
#include "scanner/c.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::capture_stderr;
using testing_support::reset_scanner_state;
using testing_support::temp_file;

namespace {

// Runs read_pickfile on small texts and checks what it leaves in the shared settings, picks and
// tags. SetUp resets the scanner state and gives both names values that differ from every expected
// result, so a test can tell a replaced name from an untouched one. Tests go through read(), then
// compare the names and the list from wanted(); TearDown drops the names and resets again, so
// nothing reaches the next test.
class ReadPickfile : public ::testing::Test {
protected:
    void SetUp() override {
        reset_scanner_state();
        // Names as the options would have set them.
        settings.datafile = text_copy("given.lst");
        settings.pickname = text_copy("GivenKey");
    }
    void TearDown() override {
        settings.datafile.reset();
        settings.pickname.reset();
        reset_scanner_state();
    }

    // Reads the pick file holding text into settings; returns the exit status (-1 when it returned) and stderr.
    int read(const std::string& text, std::string* err = nullptr) {
        // The file object ends with this call, so its path is kept in path_ for tests that expect
        // it in an error message.
        temp_file file(text, "search.fil");
        path_ = file.path();
        int status = 0;
        std::string e = capture_stderr(
            [&] { read_pickfile(file.path().c_str(), settings.datafile, settings.pickname); }, &status);
        if (err) *err = e;
        return status;
    }

    std::vector<std::string> wanted() const {
        std::vector<std::string> v;
        // picks.k counts the entries in use, and is also the index where the next one goes.
        for (int i = 0; i < picks.k; ++i) v.emplace_back(picks.a[i].get());
        return v;
    }

    std::string path_;
};

TEST_F(ReadPickfile, PickLineNamesReplaceTheOptions) {
    ASSERT_EQ(read(".pick. people.lst IDCode\nsmith jones\n"), -1);
    EXPECT_STREQ(settings.datafile.get(), "people.lst");
    EXPECT_STREQ(settings.pickname.get(), "IDCode");
    EXPECT_EQ(wanted(), (std::vector<std::string>{"smith", "jones"}));
}

TEST_F(ReadPickfile, WithoutPickLineTheStartingNamesReplaceTheOptions) {
    ASSERT_EQ(read("a\nb c\n"), -1);
    EXPECT_STREQ(settings.datafile.get(), "datafile");
    EXPECT_STREQ(settings.pickname.get(), "pickname");
    EXPECT_EQ(wanted(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ReadPickfile, EmptyFileAddsNoValues) {
    // In the last text a 0x1A byte ends the input, so a, b and c are not picked up. The literal is
    // split because a hex escape would otherwise take the following a as another digit.
    for (const char* text : {"", "\n  \n", "\x1A" "a b c\n"}) {
        reset_scanner_state();
        ASSERT_EQ(read(text), -1);
        EXPECT_EQ(picks.k, 0) << text;
        EXPECT_STREQ(settings.datafile.get(), "datafile");
        EXPECT_STREQ(settings.pickname.get(), "pickname");
    }
}

TEST_F(ReadPickfile, ValuesAddToThoseAlreadyWanted) {
    owned_text given = text_copy("fromoption");
    // The entry takes over the text, and k moves from 0 to 1, so x from the file lands behind it.
    picks.a[picks.k++] = std::move(given);
    ASSERT_EQ(read("x\n"), -1);
    EXPECT_EQ(wanted(), (std::vector<std::string>{"fromoption", "x"}));
}

TEST_F(ReadPickfile, SendtoIsAPickLine) {
    ASSERT_EQ(read(".SendTo. list.dat Code\nx\n"), -1);
    EXPECT_STREQ(settings.datafile.get(), "list.dat");
    EXPECT_STREQ(settings.pickname.get(), "Code");
    EXPECT_EQ(wanted(), (std::vector<std::string>{"x"}));
}

TEST_F(ReadPickfile, DefineSectionThenPickLine) {
    ASSERT_EQ(read(".define.\nsender= Head Office\n.pick. d.lst k\nz\n"), -1);
    EXPECT_STREQ(settings.datafile.get(), "d.lst");
    EXPECT_STREQ(settings.pickname.get(), "k");
    EXPECT_EQ(wanted(), (std::vector<std::string>{"z"}));
    int slot = -1;
    // Slots without a name are skipped, since a std::string can't be built from null.
    for (int i = 0; i < tags.len; ++i)
        if (tags.a[i].tagname && std::string(tags.a[i].tagname.get()) == "sender") slot = i;
    // Stops here when no slot matched, before -1 could be used as an index.
    ASSERT_GE(slot, 0);
    // The blank after the equals sign is not part of the value.
    EXPECT_STREQ(tags.a[slot].tagfill.get(), "Head Office");
}

TEST_F(ReadPickfile, DefineSectionThenATokenIsAnError) {
    std::string err;
    EXPECT_EQ(read(".define.\nsender= Me\nz\n", &err), 1);
    EXPECT_EQ(err, "SYNTAX_ERROR in file " + path_ + " line 3 character 1\n\n    z\n    ^\n");
}

TEST_F(ReadPickfile, MissingFileIsAnOpenFailure) {
    int status = 0;
    // Called directly, because read() would first create the file.
    std::string err = capture_stderr(
        [&] { read_pickfile("/nonexistent-dir/search.fil", settings.datafile, settings.pickname); }, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "Sorry, Can't read from file /nonexistent-dir/search.fil\n");
}

}  // namespace
