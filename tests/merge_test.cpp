// The commit of pending options into settings and the picks list, the options text, defaults and usage text.
#include "driver/merge.h"
#include "scanner/c.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::capture_stderr;

// Commits the pending options held in the global opts and checks the three results: the settings,
// the picks list and the options text. A test fills opts through the give helpers or directly,
// each value with its marker, and then calls commit, which may be repeated because a commit
// empties the pending texts and markers. Settings and picks persist between commits, so the state
// is reset both before and after each test.
class CommitOptions : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::reset_scanner_state();
        settings = setting_record{};
        options_text.reset();
        clear_options(opts);
        // give_to writes straight into the slots of this list, so it must exist before a test
        // gives values.
        make_to_list(opts);
    }
    void TearDown() override {
        clear_options(opts);
        settings = setting_record{};
        options_text.reset();
        testing_support::reset_scanner_state();
    }
    // A null value still sets the marker, which is how "given as none" differs from "not given".
    static void give_text(owned_text& field, uint8_t& given, const char* value) {
        field = value ? text_copy(value) : owned_text();
        given = 1;
    }
    // Values are added behind those already pending, without a look at to_capacity, so a test must
    // stay within the list.
    static void give_to(std::vector<std::string> values) {
        for (const std::string& v : values) opts.to_list[opts.to_count++] = text_copy(v);
        opts.to_given = 1;
    }
    static std::string commit() {
        commit_options(opts, options_text);
        return options_text ? options_text.get() : "(none)";
    }
};

TEST_F(CommitOptions, EveryPieceInItsFixedOrder) {
    // The options are given in exactly the reverse of the order expected in the text, so the order
    // can only come from the commit itself.
    give_to({"a", "b", "c"});
    opts.sort = 1, opts.sort_given = 1;
    opts.force = 0, opts.force_given = 1;
    opts.wait = 1, opts.wait_given = 1;
    opts.print = 0, opts.print_given = 1;
    opts.ff = 1, opts.ff_given = 1;
    opts.usage = 0, opts.usage_given = 1;
    opts.diag = 1, opts.diag_given = 1;
    give_text(opts.outfile, opts.outfile_given, "copy.txt");
    give_text(opts.create, opts.create_given, "mine.exe");
    give_text(opts.tagname, opts.tagname_given, "Key");
    give_text(opts.datafile, opts.datafile_given, "people");
    give_text(opts.pickfile, opts.pickfile_given, "search");
    give_text(opts.letterfile, opts.letterfile_given, "letter");
    // Each piece ends with one blank, including the last. A boolean shows plus for 1 and minus for
    // 0, so a given 0 is still written out.
    EXPECT_EQ(commit(), "/letter= letter /pick= search /data= people /tagname= Key /create= mine.exe /out= copy.txt "
                        "/diag+ /usage- /ff+ /print- /wait+ /force- /sort+ /to= a, b, c ");

    EXPECT_STREQ(settings.letterfile.get(), "letter");
    EXPECT_STREQ(settings.pickfile.get(), "search");
    EXPECT_STREQ(settings.datafile.get(), "people");
    // The value given as tagname is stored under the name pickname.
    EXPECT_STREQ(settings.pickname.get(), "Key");
    EXPECT_STREQ(settings.create.get(), "mine.exe");
    EXPECT_STREQ(settings.outfile.get(), "copy.txt");
    EXPECT_TRUE(settings.diag);
    EXPECT_FALSE(settings.usage);
    EXPECT_TRUE(settings.ff);
    EXPECT_FALSE(settings.print);
    EXPECT_TRUE(settings.wait);
    EXPECT_FALSE(settings.force);
    EXPECT_TRUE(settings.sort);
    ASSERT_EQ(picks.k, 3);
    EXPECT_STREQ(picks.a[0].get(), "a");
    EXPECT_STREQ(picks.a[2].get(), "c");

    // The pending record keeps no texts and no markers, but its booleans.
    EXPECT_FALSE(opts.letterfile || opts.pickfile || opts.datafile || opts.tagname || opts.create || opts.outfile);
    // The markers alone decide what a commit takes. The booleans may keep their old values below
    // because without a marker they are ignored.
    EXPECT_FALSE(opts.letterfile_given || opts.pickfile_given || opts.datafile_given || opts.tagname_given ||
                 opts.create_given || opts.outfile_given || opts.diag_given || opts.usage_given || opts.ff_given ||
                 opts.print_given || opts.wait_given || opts.force_given || opts.sort_given || opts.to_given);
    EXPECT_EQ(opts.to_count, 0);
    for (int i = 0; i < opts.to_capacity; ++i) EXPECT_FALSE(opts.to_list[i]) << i;
    EXPECT_TRUE(opts.diag && opts.ff && opts.wait && opts.sort);

    // Nothing given: an empty text, and the settings stay.
    EXPECT_EQ(commit(), "");
    EXPECT_STREQ(settings.letterfile.get(), "letter");
    EXPECT_TRUE(settings.wait);
    EXPECT_EQ(picks.k, 3);
}

TEST_F(CommitOptions, ANoneValueIsShownAsNoneAndClearsTheSetting) {
    // Old values are put in first, so the test can tell clearing a setting from merely leaving it
    // alone.
    settings.pickfile = text_copy("old-search");
    settings.outfile = text_copy("old-copy");
    give_text(opts.pickfile, opts.pickfile_given, nullptr);
    give_text(opts.outfile, opts.outfile_given, nullptr);
    give_text(opts.create, opts.create_given, nullptr);
    EXPECT_EQ(commit(), "/pick= -NONE- /create= -NONE- /out= -NONE- ");
    EXPECT_FALSE(settings.pickfile);
    EXPECT_FALSE(settings.outfile);
    EXPECT_FALSE(settings.create);
}

TEST_F(CommitOptions, OnlyGivenItemsAppear) {
    opts.print = 1, opts.print_given = 1;
    EXPECT_EQ(commit(), "/print+ ");
    opts.print = 0, opts.print_given = 1;
    EXPECT_EQ(commit(), "/print- ");
    EXPECT_FALSE(settings.print);
    // The marker without any value gives "/to " with no equals sign and adds nothing to picks.
    opts.to_given = 1;
    EXPECT_EQ(commit(), "/to ");
    EXPECT_EQ(picks.k, 0);
    give_to({" a", "b "});
    // Blanks inside the values are kept. The text has one blank after the equals sign and then the
    // one of " a", and at the end the one of "b " and then the closing one.
    EXPECT_EQ(commit(), "/to=  a, b  ");
}

TEST_F(CommitOptions, TheDefaultsAreCommittedButNeverShown) {
    set_default_options();
    // The pointer is asserted first because the text must exist and be empty, not be missing.
    ASSERT_TRUE(options_text);
    EXPECT_STREQ(options_text.get(), "");
    EXPECT_STREQ(settings.letterfile.get(), "letterfile");
    EXPECT_FALSE(settings.pickfile);
    EXPECT_STREQ(settings.datafile.get(), "datafile");
    EXPECT_STREQ(settings.pickname.get(), "IDCode");
    EXPECT_FALSE(settings.create);
    EXPECT_FALSE(settings.outfile);
    EXPECT_FALSE(settings.diag || settings.usage || settings.ff || settings.print || settings.wait || settings.force);
    EXPECT_TRUE(settings.sort);
    EXPECT_EQ(picks.k, 0);

    // The defaults must outlast a fresh pending record: only the print option is shown next, while
    // the letter file and the sort setting remain.
    clear_options(opts);
    make_to_list(opts);
    opts.print = 1, opts.print_given = 1;
    EXPECT_EQ(commit(), "/print+ ");
    EXPECT_STREQ(settings.letterfile.get(), "letterfile");
    EXPECT_TRUE(settings.sort);
}

TEST_F(CommitOptions, LaterWantedValuesFollowTheEarlierOnes) {
    give_to({"a", "b"});
    EXPECT_EQ(commit(), "/to= a, b ");
    give_to({"c"});
    // The text covers only this commit, while picks gathers values across all of them.
    EXPECT_EQ(commit(), "/to= c ");
    ASSERT_EQ(picks.k, 3);
    EXPECT_STREQ(picks.a[0].get(), "a");
    EXPECT_STREQ(picks.a[1].get(), "b");
    EXPECT_STREQ(picks.a[2].get(), "c");
}

TEST_F(CommitOptions, TheSixtyFifthWantedValueIsFatal) {
    std::vector<std::string> values;
    // 60 values and then 4 reach exactly 64, which is allowed. Splitting them shows that the limit
    // applies to the total in picks, not to one option.
    for (int i = 0; i < 60; ++i) values.push_back("v" + std::to_string(i));
    give_to(values);
    commit();
    give_to({"w0", "w1", "w2", "w3"});
    commit();
    ASSERT_EQ(picks.k, 64);

    give_to({"x"});
    int status = 0;
    std::string err = capture_stderr([] { commit_options(opts, options_text); }, &status);
    EXPECT_EQ(status, 1);
    // Only the start and the end of the report are compared; the line number between them is left
    // open.
    EXPECT_EQ(err.rfind("FATAL ERROR: Too many /to=a,b, ... Only 64 allowed\nat line ", 0), 0u) << err;
    EXPECT_EQ(err.substr(err.size() - std::string(" in file merge\n").size()), " in file merge\n") << err;
    // The refused value must not have been added.
    EXPECT_EQ(picks.k, 64);
}

TEST(Usage, TwentyTwoLinesOnStandardError) {
    std::string err = capture_stderr([] { print_usage(); });
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // This has to be an ASSERT, since the checks below index the lines up to 21.
    ASSERT_EQ(lines.size(), 22u);
    // getline gives the same last line with or without its line break, so the break is checked on
    // the raw text.
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(lines[0], "THE CORRECT USAGE IS:");
    EXPECT_EQ(lines[1], "brimox <letter-file> <search-file> /<options> ");
    EXPECT_EQ(lines[15], "|           BRIMOX LETTER.FIL SEARCH.FIL /P/w   /out=OUTPUT.FIL         |");
    // The last line is fixed only at its edges: 73 characters in all, the five from index 68
    // closing the box. What stands between the version and that end is not compared.
    EXPECT_EQ(lines[21].size(), 73u);
    EXPECT_EQ(lines[21].rfind("'--- Version 1.1 ", 0), 0u);
    EXPECT_EQ(lines[21].substr(68), " ---'");
}

}  // namespace
