// The option grammar read straight from built argument and environment vectors, checked in opts afterwards.
#include "driver/args.h"
#include "driver/merge.h"
#include "platform/textout.h"
#include "scanner/c.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::exit_status;
using testing_support::text_vector;

// The list ends at the null. Order and place matter to the tests below: the first name's text is
// read before the second's, and a text under the second lets an empty command line through even
// when it is blank.
const char* const NAMES[] = {"tolvanik.def", "tolvanik.arg", nullptr};

// The given items of opts in the commit's order, e.g. "letterfile=a print+ to=x,y ".
std::string given_options() {
    // An option that was not given leaves no trace, so one given as off ("print- ") stays apart
    // from one never named. The order is fixed here and not that of the words: "/P/w" before
    // "/out=X" still shows outfile first.
    std::string s;
    auto text = [&](const char* name, const owned_text& v, uint8_t given) {
        // A given option may hold no text: "/out=X" and then "/out-" shows as "outfile=(none) ".
        if (given) s += std::string(name) + "=" + (v ? v.get() : "(none)") + " ";
    };
    auto flag = [&](const char* name, uint8_t v, uint8_t given) {
        if (given) s += std::string(name) + (v ? "+" : "-") + " ";
    };
    text("letterfile", opts.letterfile, opts.letterfile_given);
    text("pickfile", opts.pickfile, opts.pickfile_given);
    text("datafile", opts.datafile, opts.datafile_given);
    text("tagname", opts.tagname, opts.tagname_given);
    text("create", opts.create, opts.create_given);
    text("outfile", opts.outfile, opts.outfile_given);
    flag("diag", opts.diag, opts.diag_given);
    flag("usage", opts.usage, opts.usage_given);
    flag("ff", opts.ff, opts.ff_given);
    flag("print", opts.print, opts.print_given);
    flag("wait", opts.wait, opts.wait_given);
    flag("force", opts.force, opts.force_given);
    flag("sort", opts.sort, opts.sort_given);
    if (opts.to_given) {
        s += "to=";
        // Entries below to_count must hold a text, since a null pointer may not be added to a
        // std::string.
        for (int i = 0; i < opts.to_count; ++i) s += std::string(i ? "," : "") + opts.to_list[i].get();
        s += " ";
    }
    return s;
}

// When the parse ends in an exit, the assignment to result never happens and it keeps the false it
// was set to at the start, so result tells something only while status is -1.
struct outcome {
    int status;   // -1 when parse_arguments returned
    bool result;
    std::string out;
    std::string err;
};

class ParseArguments : public ::testing::Test {
protected:
    // The parser works on globals (opts, settings, options_text, program_path), so what one test
    // leaves there would change what the next one reads.
    void SetUp() override {
        testing_support::reset_scanner_state();
        settings = setting_record{};
        options_text.reset();
        program_path = "/no/such/brimox";  // a /create finds no program file to copy
    }
    void TearDown() override {
        program_path.clear();
        clear_options(opts);
        settings = setting_record{};
        options_text.reset();
        testing_support::reset_scanner_state();
    }

    // The vectors live on after the parse, as the program's own do (the argument source keeps pointing there).
    outcome parse(const std::vector<std::string>& words, const std::vector<std::string>& env = {}) {
        // The program's own name takes place 0, as in a real argument vector, so the cases list
        // just the words after it.
        std::vector<std::string> all{"brimox"};
        all.insert(all.end(), words.begin(), words.end());
        // A second parse in the same test frees the vectors of the first, so nothing that points
        // into the earlier ones may be used after this.
        argv_ = std::make_unique<text_vector>(all);
        envp_ = std::make_unique<text_vector>(env);
        const text_vector& argv = *argv_;
        const text_vector& envp = *envp_;
        outcome o{};
        // Text still buffered from before must go out ahead of the capture, or it would count as
        // output of this parse.
        ts_flush(ts_stdout());
        std::fflush(stderr);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        o.status = exit_status([&] { o.result = parse_arguments(envp.get(), argv.get(), NAMES); });
        // Flushed while the capture still runs, so that buffered text of the parse lands in o.out
        // and o.err and not after them.
        ts_flush(ts_stdout());
        std::fflush(stderr);
        o.err = ::testing::internal::GetCapturedStderr();
        o.out = ::testing::internal::GetCapturedStdout();
        return o;
    }

private:
    std::unique_ptr<text_vector> argv_;
    std::unique_ptr<text_vector> envp_;
};

// The expected text is compared whole, so an option set by mistake beside the right one fails the
// case too.
struct read_case {
    std::vector<std::string> words;
    std::string given;
};

TEST_F(ParseArguments, EveryKeywordAndItsShortForms) {
    // The shortest forms show which keyword wins where several share a beginning: "/p" is print
    // but "/pi" pickfile, "/d" diag but "/da" datafile, "/f" ff but "/fo" force, "/t" to but "/ta"
    // tagname.
    const read_case cases[] = {
        {{"/d"}, "diag+ "},
        {{"/p"}, "print+ "},
        {{"/f"}, "ff+ "},
        {{"/fo"}, "force+ "},
        {{"/w"}, "wait+ "},
        {{"/s"}, "sort+ "},
        {{"/u"}, "usage+ "},
        {{"/t=a"}, "to=a "},
        {{"/ta=Key"}, "tagname=Key "},
        {{"/l=let"}, "letterfile=let "},
        {{"/da=dat"}, "datafile=dat "},
        {{"/pi=pck"}, "pickfile=pck "},
        {{"/o=cpy"}, "outfile=cpy "},
        {{"/diag"}, "diag+ "},
        {{"/PRINT"}, "print+ "},
        {{"/ff"}, "ff+ "},
        {{"/Force"}, "force+ "},
        {{"/wai"}, "wait+ "},
        {{"/sort"}, "sort+ "},
        {{"/usage"}, "usage+ "},
        {{"/to=a"}, "to=a "},
        {{"/tagname=Key"}, "tagname=Key "},
        {{"/LetterFile=let"}, "letterfile=let "},
        {{"/datafile=dat"}, "datafile=dat "},
        {{"/pickfile=pck"}, "pickfile=pck "},
        {{"/outfile=cpy"}, "outfile=cpy "},
        {{"/out=cpy"}, "outfile=cpy "},
        {{"/letter=let"}, "letterfile=let "},
        {{"/data=dat"}, "datafile=dat "},
        {{"/pick=pck"}, "pickfile=pck "},
    };
    // The cases share one fixture without a reset between them, so each exact match also shows
    // that a parse starts from empty options.
    for (const read_case& c : cases) {
        outcome o = parse(c.words);
        EXPECT_EQ(o.status, -1) << c.words[0] << "\n" << o.err;
        EXPECT_TRUE(o.result) << c.words[0] << "\n" << o.err;
        EXPECT_EQ(given_options(), c.given) << c.words[0];
        EXPECT_EQ(o.out, "") << c.words[0];
        EXPECT_EQ(o.err, "") << c.words[0];
    }
}

TEST_F(ParseArguments, SignsSpacingLaterValuesAndPositionalWords) {
    // A later flag or text replaces the earlier one, while /to adds to its list: "/to=a" and
    // "/to=b,c" give a,b,c. A list may also run on over several words as long as commas join them,
    // "~" serves for "=", and words without a slash fill letterfile and then pickfile.
    const read_case cases[] = {
        {{"/p+"}, "print+ "},
        {{"/p-"}, "print- "},
        {{"/sort-"}, "sort- "},
        {{"/P/w", "/out=OUTPUT.FIL"}, "outfile=OUTPUT.FIL print+ wait+ "},
        {{"/P/w   /out=OUTPUT.FIL"}, "outfile=OUTPUT.FIL print+ wait+ "},
        {{"LETTER.FIL", "SEARCH.FIL", "/P/w", "/out=OUTPUT.FIL"},
         "letterfile=LETTER.FIL pickfile=SEARCH.FIL outfile=OUTPUT.FIL print+ wait+ "},
        {{"/p", "/p-"}, "print- "},
        {{"/p-", "/p"}, "print+ "},
        {{"/l=a", "/l=b"}, "letterfile=b "},
        {{"/out=X", "/out-"}, "outfile=(none) "},
        {{"/pi=X", "/pick-"}, "pickfile=(none) "},
        {{"/ta=a", "/tagname=b"}, "tagname=b "},
        {{"/to=a,b,c"}, "to=a,b,c "},
        {{"/to=a", "/to=b,c"}, "to=a,b,c "},
        {{"/to=", "a,", "b", ",c"}, "to=a,b,c "},
        {{"/l~x", "/to~y"}, "letterfile=x to=y "},
        {{"/to=+"}, "to= "},
    };
    for (const read_case& c : cases) {
        outcome o = parse(c.words);
        std::string shown = ::testing::PrintToString(c.words);
        EXPECT_EQ(o.status, -1) << shown << "\n" << o.err;
        EXPECT_TRUE(o.result) << shown << "\n" << o.err;
        EXPECT_EQ(given_options(), c.given) << shown;
        EXPECT_EQ(o.err, "") << shown;
    }
}

TEST_F(ParseArguments, EnvironmentTextsComeFirstAndTheCommandLineOverridesThem) {
    // The letter file goes from def to arg to mine as the three sources are read in turn; print is
    // set by the first text and cleared by the command line, and wait stays as the first text left
    // it.
    outcome o = parse({"/p-", "/l=mine"}, {"tolvanik.def=/p /w /l=def", "tolvanik.arg=/l=arg /ff"});
    EXPECT_TRUE(o.result) << o.err;
    EXPECT_EQ(given_options(), "letterfile=mine ff+ print- wait+ ");

    // Names are matched without regard to case and blanks may stand around the "=". The parse
    // succeeds without a command-line word because the second name is present.
    o = parse({}, {"TOLVANIK.DEF = /p", "Tolvanik.Arg=/ta=k"});
    EXPECT_TRUE(o.result) << o.err;
    EXPECT_EQ(given_options(), "tagname=k print+ ");
}

struct unreadable_case {
    std::vector<std::string> words;
    std::string rest;  // what is copied to standard output
};

TEST_F(ParseArguments, UnreadableTextIsReportedWithTheRestOnStandardOutput) {
    // The rest starts where reading stopped, not always at a word's start: "/echo+" leaves "+"
    // since /echo itself was read, and "/to=a,,b" leaves ",,b" once a was taken. In "/p a b c /w"
    // the third plain word is the one refused, as two places are all there are.
    const unreadable_case cases[] = {
        {{"/letterfile-"}, "   /letterfile-"},
        {{"/printer"}, "   /printer"},
        {{"/diagnose", "/p"}, "   /diagnose /p"},
        {{"/out+"}, "   /out+"},
        {{"/pick+"}, "   /pick+"},
        {{"/l"}, "   /l"},
        {{"/to"}, "   /to"},
        {{"/x=1"}, "   /x=1"},
        {{"/p", "a", "b", "c", "/w"}, " c /w"},
        {{"/"}, "   /"},
        {{"//p"}, "   //p"},
        {{"/echo+"}, "+"},
        {{"/to=a,,b"}, ",,b"},
        {{"\xff\x80"}, "   \xff\x80"},
    };
    for (const unreadable_case& c : cases) {
        outcome o = parse(c.words);
        std::string shown = ::testing::PrintToString(c.words);
        // Unreadable text makes parse_arguments return false; it does not end the program.
        EXPECT_EQ(o.status, -1) << shown << "\n" << o.err;
        EXPECT_FALSE(o.result) << shown;
        EXPECT_EQ(o.err, "?" "?- I couldn't decipher: \n") << shown;
        EXPECT_EQ(o.out, c.rest) << shown;
    }
}

TEST_F(ParseArguments, UnreadableTextInADefaultTextShowsEverythingAfterIt) {
    // The rest runs on past the end of the default text into the command line, so "/w" is shown
    // too; "/p" was read before the stop and is missing.
    outcome o = parse({"/w"}, {"tolvanik.def=/p /bogus /ff"});
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.err, "?" "?- I couldn't decipher: \n");
    EXPECT_EQ(o.out, "/bogus /ff  /w");
}

TEST_F(ParseArguments, QuestionMarkShowsTheDefaultTextsAndTheParseGoesOn) {
    outcome o = parse({"?", "/p"}, {"tolvanik.def=/w", "tolvanik.arg=/ff"});
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.err, "User-defined defaults: /w\n/create'd arguments: /ff\n");
    EXPECT_EQ(given_options(), "ff+ print+ wait+ ");

    // A line is shown just for a name that is present, so without the first text its heading is
    // left out, and in the next parse, with neither, nothing is shown.
    o = parse({"/p", "?"}, {"tolvanik.arg=/ff"});
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.err, "/create'd arguments: /ff\n");

    o = parse({"?", "/p"});
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(given_options(), "print+ ");
}

TEST_F(ParseArguments, AnEmptyCommandLineIsRefusedUnlessLauncherArgumentsOrWantedValuesExist) {
    struct step6_case {
        std::vector<std::string> env;
        bool result;
    };
    // Options from the first name's text do not count as a request by themselves, but a wanted
    // value among them does. For the second name its presence is enough, even with a blank text.
    // The refusal is silent: false, with no output.
    const step6_case cases[] = {
        {{}, false},
        {{"tolvanik.def=/p /l=x"}, false},
        {{"tolvanik.def=/to=a"}, true},
        {{"tolvanik.arg=/p"}, true},
        {{"tolvanik.arg= "}, true},
    };
    for (const step6_case& c : cases) {
        outcome o = parse({}, c.env);
        EXPECT_EQ(o.status, -1);
        EXPECT_EQ(o.result, c.result) << ::testing::PrintToString(c.env);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, "");
    }
    // The same "/p" that is refused from the default text is accepted as a command-line word.
    EXPECT_TRUE(parse({"/p"}).result);
}

TEST_F(ParseArguments, CommittedWantedValuesOrPickFileAlsoLetAnEmptyCommandLineThrough) {
    settings.pickfile = text_copy("search");
    EXPECT_TRUE(parse({}).result);
    // Cleared so that the second parse can succeed through picks alone.
    settings.pickfile.reset();
    owned_text v = text_copy("x");
    picks.a[picks.k++] = std::move(v);
    EXPECT_TRUE(parse({}).result);
}

TEST_F(ParseArguments, EchoCommitsWhatWasReadSoFar) {
    outcome o = parse({"/p", "/to=a,b", "/echo", "/w", "/to=c"});
    EXPECT_TRUE(o.result) << o.err;
    EXPECT_TRUE(settings.print);
    EXPECT_STREQ(options_text.get(), "/print+ /to= a, b ");
    // The commit at /echo empties the record, so what is left is what came after it. The value c
    // stays in opts: a parse does not commit at its end, which is why picks holds two values and
    // not three.
    EXPECT_EQ(given_options(), "wait+ to=c ");
    ASSERT_EQ(picks.k, 2);
    EXPECT_STREQ(picks.a[0].get(), "a");
    EXPECT_STREQ(picks.a[1].get(), "b");
}

// For 3 values this gives "/to=v0,v1,v2"; the last of 63 is therefore v62.
std::string to_word(int values) {
    std::string w = "/to=";
    for (int i = 0; i < values; ++i) w += (i ? ",v" : "v") + std::to_string(i);
    return w;
}

TEST_F(ParseArguments, OneParseTakesAtMostSixtyThreeWantedValues) {
    outcome o = parse({to_word(63)});
    EXPECT_EQ(o.status, -1) << o.err;
    EXPECT_TRUE(o.result);
    EXPECT_EQ(opts.to_count, 63);
    EXPECT_STREQ(opts.to_list[62].get(), "v62");

    // The limit counts over the whole parse and not per word: the single value of the second /to
    // is the 64th and is fatal.
    o = parse({to_word(63), "/to=last"});
    EXPECT_EQ(o.status, 1);
    // Searching backwards from place 0 tests for a beginning, which leaves the line number after
    // it open.
    EXPECT_EQ(o.err.rfind("FATAL ERROR: Too many /to=a,b, ...\nat line ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(" in file args\n"), std::string::npos) << o.err;
}

// The first pass hands over to the launcher creation before any other word is read, readable or not.
TEST_F(ParseArguments, CreateIsActedOnBeforeAnUnreadableWord) {
    outcome o = parse({"/bogus", "/p", "/cr=mine.exe"});
    // The exit comes from the program path set in SetUp, which names no file to copy. That create
    // alone is given shows that "/p" was not read, though it stands before "/cr".
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.find("decipher"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(" in file create\n"), std::string::npos) << o.err;
    EXPECT_EQ(given_options(), "create=mine.exe ");
}

TEST_F(ParseArguments, EverythingReadIsStoredInANewRecordEachTime) {
    parse({"/p", "/to=a", "/l=x"});
    outcome o = parse({"/w"});
    EXPECT_TRUE(o.result);
    EXPECT_EQ(given_options(), "wait+ ");
    // The list has room for 64, one more than a parse accepts.
    EXPECT_EQ(opts.to_capacity, 64);
    EXPECT_EQ(opts.to_count, 0);
}

TEST_F(ParseArguments, TheSnapshotStandsAtTheFirstCommandLineWord) {
    parse({"/p", "/w"}, {"tolvanik.def=/l=%x%"});
    EXPECT_TRUE(args_snapshot.arg.doing);
    EXPECT_FALSE(args_snapshot.arg.reading_wildcard);
    std::string rest;
    args_snapshot.arg.reading_wildcard = 1;
    // An int holds the character, so the -1 at the end cannot be taken for a byte 0xFF. The words
    // come back joined by one blank, without the default text that was read before them.
    for (int c; (c = getter_getc(&args_snapshot)) != -1;) rest += static_cast<char>(c);
    EXPECT_EQ(rest, "/p /w");
}

// What commit_options writes is a run of option words that the grammar reads back to the same options.
TEST_F(ParseArguments, TheOptionsTextReadsBackToTheSameOptions) {
    outcome o = parse({"/p/w-/ff", "/l=let", "/da=dat", "/ta=Key", "/o=cpy", "/d-", "/fo", "/s", "/to=a,b,c"});
    ASSERT_TRUE(o.result) << o.err;
    // Taken before the commit, so that the comparison at the end does not hang on what committing
    // does to opts.
    std::string before = given_options();
    commit_options(opts, options_text);
    std::string text = options_text.get();
    // The order is the fixed one and not that typed, flags carry their sign, and a blank follows
    // each "=" and comma. Reading it back must drop those blanks, or let would return as " let".
    EXPECT_EQ(text, "/letter= let /data= dat /tagname= Key /out= cpy /diag- /ff+ /print+ /wait- /force+ /sort+ "
                    "/to= a, b, c ");
    testing_support::reset_scanner_state();
    o = parse({}, {"tolvanik.arg=" + text});
    ASSERT_TRUE(o.result) << o.err << o.out;
    EXPECT_EQ(given_options(), before);
}

}  // namespace
