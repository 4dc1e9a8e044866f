// Character sources: FILER blocks in text mode, push-back, save and restore, the ARGER text, STRING copies,
// closing, and the open, read and syntax-error reports.
#include "input/getter.h"

#include "scan_helpers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using scan_helpers::leaks_ignored;
using testing_support::capture_stderr;
using testing_support::is_fatal_report;
using testing_support::temp_file;

namespace {

// Every value the getter hands out up to and including the first -1 (bounded, so a getter that never ends
// fails the test instead of hanging it).
std::vector<int> drain(getter* g, size_t bound = 100000) {
    // The closing -1 is stored before the loop stops, so a result compares directly with values().
    // A run cut off by the bound has no -1 at its end and cannot match.
    std::vector<int> out;
    for (size_t i = 0; i < bound; ++i) {
        int c = getter_getc(g);
        out.push_back(c);
        if (c == -1) break;
    }
    return out;
}

// The cast through unsigned char makes byte 255 the value 255. Where char is signed, a plain
// conversion would give -1, which is the end mark, and a test of byte 255 could not tell the two
// apart.
std::vector<int> values(const std::string& s, bool with_end = true) {
    std::vector<int> v;
    for (char c : s) v.push_back(static_cast<unsigned char>(c));
    if (with_end) v.push_back(-1);
    return v;
}

// The end is not looked for here: a -1 would be stored as the character 255, so callers ask for no
// more than is left. n is passed by value, so read_n(g, g->count) takes the whole rest of the
// block although g->count falls as it reads.
std::string read_n(getter* g, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(getter_getc(g)));
    return s;
}

// A text of n characters that tells every position apart within a few hundred characters.
std::string numbered(size_t n) {
    // Writes "0 1 2 ... 9", a line end, then "10 11 ..." and so on. The last number may overshoot,
    // so the resize cuts it: for n = 5 the loop stops at "0 1 2 " with six characters, and "0 1 2"
    // comes back.
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
    s.resize(n);
    return s;
}

// Text mode here means that carriage returns are dropped wherever they stand, byte 26 ends the
// data even if more follows, and NUL and 255 pass as ordinary characters.
TEST(FilerGetter, DeliversTextModeCharacters) {
    // The rows with a NUL give their length, as the string would otherwise stop there: six raw
    // bytes become five once the CR is gone. "\x1a" stands in a literal of its own because a
    // following "ef" or "abc" would be read as more hex digits. The block of 512 carriage returns
    // delivers no character at all, and the getter has to go on to "xy" rather than take an empty
    // block for the end.
    struct {
        const char* what;
        std::string file;
        std::string delivered;
    } cases[] = {
        {"empty file", "", ""},
        {"CR LF line ends", "ab\r\ncd\r\n", "ab\ncd\n"},
        {"byte 26 ends the data", "ab\ncd\x1a" "ef\n", "ab\ncd"},
        {"byte 26 first", "\x1a" "abc", ""},
        {"NUL, 255, lone CR, no final LF", std::string("a\0b\xff\rc", 6), std::string("a\0b\xff" "c", 5)},
        {"exactly 512 characters", std::string(512, 'x'), std::string(512, 'x')},
        {"a block of carriage returns only", std::string(512, '\r') + "xy", "xy"},
        {"byte 26 in the second block", std::string(600, 'a') + "\x1a" "b", std::string(600, 'a')},
    };
    for (const auto& c : cases) {
        temp_file f(c.file);
        getter_ptr g(getter_open_file(f.path().c_str()));
        // drain() has already taken one -1 when it returns, so the two reads after it are the
        // second and third at the end.
        EXPECT_EQ(drain(g.get()), values(c.delivered)) << c.what;
        EXPECT_EQ(getter_getc(g.get()), -1) << c.what;  // the end is sticky
        EXPECT_EQ(getter_getc(g.get()), -1) << c.what;
    }
}

// A lone carriage return (dropped) or byte 26 (the end of the data) at every place of the first blocks of a long
// file is met where it stands, also when the getter has gone back to an earlier block and read on from there.
TEST(FilerGetter, ACarriageReturnOrAByteTwentySixIsMetWhereverItStands) {
    const std::string text = numbered(3000);
    for (const char special : {'\r', '\x1a'}) {
        for (size_t at = 0; at <= 1100; ++at) {
            std::string file = text;
            file.insert(at, 1, special);
            const std::string delivered = special == '\r' ? text : text.substr(0, at);
            temp_file f(file);
            getter_ptr g(getter_open_file(f.path().c_str()));
            ASSERT_EQ(drain(g.get()), values(delivered)) << int{special} << " at " << at;
            // Back to the second block after reading to the end, and on from there.
            g.reset(getter_open_file(f.path().c_str()));
            const std::string first = read_n(g.get(), std::min<size_t>(600, delivered.size()));
            getter saved;
            getter_save(g.get(), &saved);
            drain(g.get());
            getter_restore(&saved, g.get());
            std::vector<int> again = values(first, false);
            for (const int c : drain(g.get())) again.push_back(c);
            ASSERT_EQ(again, values(delivered)) << int{special} << " at " << at << ", read again";
        }
    }
}

// A block is measured in raw bytes, before carriage returns are dropped, so count may be smaller
// than 512 and does not tell how far the file was read.
TEST(FilerGetter, BlocksAreAtMost512CharactersAndTellIsTheRawOffset) {
    // 300 CR LF lines of one character: 900 raw bytes, 600 delivered characters.
    std::string raw;
    for (int i = 0; i < 300; ++i) raw += "a\r\n";
    temp_file f(raw);
    getter_ptr g(getter_open_file(f.path().c_str()));
    EXPECT_EQ(g->file.tell, 0);
    // The first 512 raw bytes are 170 whole lines of three bytes and then "a\r", so they hold 171
    // carriage returns and count is 341. The block ends between a CR and its LF.
    EXPECT_EQ(g->count, 512u - std::count(raw.begin(), raw.begin() + 512, '\r'));
    EXPECT_EQ(g->lineno, 1u);
    EXPECT_EQ(g->charno, 0u);
    // Using up the block does not show a change of tell by itself; the one read after it needs a
    // new block. Then tell is 512, the raw offset where that block starts, and not 341, the number
    // of characters delivered.
    read_n(g.get(), g->count);
    getter_getc(g.get());
    EXPECT_EQ(g->file.tell, 512);
}

// When the size is an exact multiple of the block, the first block gives no hint that the data is
// over. Only the 513th read finds that out, sets eof and returns -1, with tell at 512.
TEST(FilerGetter, ExactlyOneBlockThenTheEnd) {
    temp_file f(std::string(512, 'q'));
    getter_ptr g(getter_open_file(f.path().c_str()));
    EXPECT_EQ(g->count, 512u);
    EXPECT_EQ(read_n(g.get(), 512), std::string(512, 'q'));
    EXPECT_EQ(getter_getc(g.get()), -1);
    EXPECT_TRUE(g->eof);
    EXPECT_EQ(g->file.tell, 512);
}

// A pushed-back value is taken before the end is looked at again, and taking it does not undo the
// end. Files and strings have to agree on this, so both go through the same steps.
TEST(GetterPushBack, AfterTheEndIsDeliveredOnceThenTheEndAgain) {
    temp_file f("ab");
    getter_ptr file(getter_open_file(f.path().c_str()));
    getter_ptr str(getter_open_string("ab"));
    for (getter* g : {file.get(), str.get()}) {
        EXPECT_EQ(drain(g), values("ab"));
        getter_ungetc(g, 'x');
        EXPECT_EQ(getter_getc(g), 'x');
        EXPECT_EQ(getter_getc(g), -1);
        EXPECT_EQ(getter_getc(g), -1);
        // Code that reads one value too far can hand it back without asking whether it was the
        // end.
        getter_ungetc(g, -1);  // the end itself can be pushed back
        EXPECT_EQ(getter_getc(g), -1);
        EXPECT_EQ(getter_getc(g), -1);
    }
}

// There is room for one pushed-back value. After 'a' is read, '1' is lost when '2' arrives, and
// the position stays before 'b', so the rest reads "2bcd": neither push steps back over the text.
TEST(GetterPushBack, SecondPushBackReplacesTheFirstAndKeepsThePosition) {
    temp_file f("abcd");
    getter_ptr file(getter_open_file(f.path().c_str()));
    getter_ptr str(getter_open_string("abcd"));
    for (getter* g : {file.get(), str.get()}) {
        EXPECT_EQ(getter_getc(g), 'a');
        getter_ungetc(g, '1');
        getter_ungetc(g, '2');
        EXPECT_EQ(drain(g), values("2bcd"));
    }
}

// 0 must not be mistaken for "nothing pushed back", nor 128 and 255 come back as negative numbers,
// which a signed char would make of them. The pushes come before the first read, and 'z' is still
// delivered afterwards.
TEST(GetterPushBack, AnyValueComesBackAsPushed) {
    getter_ptr g(getter_open_string("z"));
    for (int c : {0, 128, 255, 10}) {
        getter_ungetc(g.get(), c);
        EXPECT_EQ(getter_getc(g.get()), c);
    }
    EXPECT_EQ(drain(g.get()), values("z"));
}

// Every block the getter holds ends in a NUL after its characters: blocks read whole, shortened by carriage
// returns or by a byte 26, the last one, and a block read again by a restore.
TEST(FilerGetter, ANulFollowsEveryBlock) {
    // The raw bytes fill five blocks. The 100 carriage returns lie at 1000 to 1099, so they
    // shorten both the second and the third block; the fourth holds the CR LF lines; the fifth
    // starts at 2048 and has 202 characters before the byte 26 at 2250.
    std::string raw = numbered(1000) + std::string(100, '\r') + numbered(700);
    for (int i = 0; i < 50; ++i) raw += "a\r\n";
    raw += numbered(300) + "\x1a" "hidden";
    temp_file f(raw);
    getter_ptr g(getter_open_file(f.path().c_str()));
    getter first;
    // Saved before anything is read, so that the restore at the end has to bring back the first
    // block after four others have followed it.
    getter_save(g.get(), &first);
    int blocks = 1;
    for (; blocks < 100; ++blocks) {
        // curp moves forward by one as count goes down by one, so curp[count] is the place just
        // after the block's characters however many were taken. That is why the check holds here
        // although the read below has already taken one character of this block.
        EXPECT_EQ(g->curp[g->count], '\0') << "block " << blocks;
        read_n(g.get(), g->count);
        if (getter_getc(g.get()) < 0) break;  // the next block's first character
    }
    // The counter goes up once for each block entered, and the break at the end skips the last
    // increment, so it equals the number of blocks checked.
    EXPECT_EQ(blocks, 5);
    getter_restore(&first, g.get());
    EXPECT_EQ(g->curp[g->count], '\0');
}

TEST(FilerSaveRestore, RestoreAfterTwoMoreBlocksReReadsTheSavedBlock) {
    const std::string text = numbered(1700);
    temp_file f(text);
    getter_ptr g(getter_open_file(f.path().c_str()));
    // Stopping in the middle of the block makes the restore find two things: the block that starts
    // at raw offset 0 and the place 100 characters into it.
    read_n(g.get(), 100);
    getter saved;
    getter_save(g.get(), &saved);
    // 100 + 1000 characters reach position 1100, which lies in the block starting at 1024. Two
    // reads of the file have followed the saved block by then.
    EXPECT_EQ(read_n(g.get(), 1000), text.substr(100, 1000));  // now in the third block
    EXPECT_EQ(g->file.tell, 1024);
    getter_restore(&saved, g.get());
    EXPECT_EQ(g->file.tell, 0);
    // The same characters again, then on past them across every later block to the end.
    EXPECT_EQ(drain(g.get()), values(text.substr(100)));
}

// A saved state can be used after the getter has moved to another block in either direction.
// Position 700 is 188 characters into the second block; going back to the first state brings in
// the first block, so the later state must cause the second one to be read again.
TEST(FilerSaveRestore, RestoreIntoALaterBlockAndBackAgain) {
    const std::string text = numbered(1300);
    temp_file f(text);
    getter_ptr g(getter_open_file(f.path().c_str()));
    getter first;
    getter_save(g.get(), &first);
    read_n(g.get(), 700);
    getter later;
    getter_save(g.get(), &later);
    getter_restore(&first, g.get());
    EXPECT_EQ(read_n(g.get(), 10), text.substr(0, 10));
    getter_restore(&later, g.get());
    // The text is 1300 characters long, so this also runs from the restored second block into the
    // third, which starts at 1024. The read after a restore must go on from the restored block and
    // not from where the file stood before.
    EXPECT_EQ(drain(g.get()), values(text.substr(700)));
}

// The pushed-back value belongs to the saved state. '#' takes the place of the first character,
// which was read already, so each drain gives "#" and then the text from its second character on.
TEST(FilerSaveRestore, RestoreAtTheEndAndWithAPushBack) {
    const std::string text = numbered(900);
    temp_file f(text);
    getter_ptr g(getter_open_file(f.path().c_str()));
    EXPECT_EQ(getter_getc(g.get()), text[0]);
    getter_ungetc(g.get(), '#');
    getter pushed;
    getter_save(g.get(), &pushed);
    EXPECT_EQ(drain(g.get()), values("#" + text.substr(1)));
    getter at_end;
    getter_save(g.get(), &at_end);
    // The text needs two blocks, so this goes from the end of the data back to the first block:
    // the end that was reached must be forgotten along with the position.
    getter_restore(&pushed, g.get());
    EXPECT_EQ(drain(g.get()), values("#" + text.substr(1)));
    getter_restore(&at_end, g.get());
    EXPECT_EQ(getter_getc(g.get()), -1);
}

// Byte 26 lies at raw offset 700, in the second block, while the saved position is in the first.
// The second drain therefore reads that block anew and has to stop at the mark again, without
// delivering "hidden" from behind it.
TEST(FilerSaveRestore, ByteTwentySixStillEndsTheDataAfterARestore) {
    const std::string text = numbered(700);
    temp_file f(text + "\x1a" "hidden");
    getter_ptr g(getter_open_file(f.path().c_str()));
    read_n(g.get(), 100);
    getter saved;
    getter_save(g.get(), &saved);
    EXPECT_EQ(drain(g.get()), values(text.substr(100)));
    getter_restore(&saved, g.get());
    EXPECT_EQ(drain(g.get()), values(text.substr(100)));
    EXPECT_EQ(getter_getc(g.get()), -1);
}

TEST(FilerGetter, BackslashIsTheDirectorySeparatorAndTheNameIsKeptAsGiven) {
    temp_file f("inside\n");
    std::string name = f.path();
    // The path that exists has slashes; only the name handed to the getter has backslashes.
    // Opening it succeeds if they are read as separators, while the recorded name keeps the
    // backslashes.
    std::replace(name.begin(), name.end(), '/', '\\');
    getter_ptr g(getter_open_file(name.c_str()));
    EXPECT_EQ(g->file.filename, name.c_str());
    EXPECT_EQ(drain(g.get()), values("inside\n"));
}

// All 400 characters fit in one block, so the saved state and the current one share it, and a
// restore has only to move back inside it.
TEST(FilerSaveRestore, WithinOneBlockTheFileIsNotTouched) {
    const std::string text = numbered(400);
    temp_file f(text);
    getter_ptr g(getter_open_file(f.path().c_str()));
    read_n(g.get(), 50);
    getter saved;
    getter_save(g.get(), &saved);
    read_n(g.get(), 200);
    // Taken after the block was read, this is where the stream stands now. An equal value after
    // the restore shows that the restore did not leave the stream elsewhere.
    const long position = std::ftell(g->file.stream);
    // Change the file underneath: a restore that read it again would deliver the new bytes.
    {
        // "r+b" writes over the bytes in place and keeps the length, so the getter's open stream
        // refers to the changed data. Opening with "w" would cut the file to nothing first. The
        // close sends the bytes out before the restore is tried.
        std::FILE* w = std::fopen(f.path().c_str(), "r+b");
        ASSERT_NE(w, nullptr);
        std::fputs(std::string(400, 'Z').c_str(), w);
        std::fclose(w);
    }
    getter_restore(&saved, g.get());
    EXPECT_EQ(std::ftell(g->file.stream), position);
    EXPECT_EQ(drain(g.get()), values(text.substr(50)));
}

// A file taken into memory, as it is opened and part way through: its size is the file's, the reading goes on
// where it stood, the file on the disk is not read again (it is overwritten here), and going back reads the same
// characters. Carriage returns (dropped, so the raw offset is ahead of the characters) and a byte 26 that ends
// the data stand before and after the place. (A state saved before the file was taken names the stream given up.)
TEST(FilerFromMemory, GoesOnWhereItStoodAndGoesBackWithoutTheDisk) {
    std::string crlf = numbered(1300);
    for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
    const std::string with_26 = numbered(900) + "\x1a" "hidden";
    for (const std::string& raw : {crlf, with_26}) {
        std::string text = raw.substr(0, raw.find('\x1a'));
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        for (const size_t before : {size_t{0}, size_t{600}}) {
            temp_file f(raw);
            getter_ptr g(getter_open_file(f.path().c_str()));
            EXPECT_EQ(read_n(g.get(), before), text.substr(0, before));
            ASSERT_EQ(getter_file_size(g.get()), static_cast<off_t>(raw.size()));
            std::string bytes(raw.size(), '\0');
            ASSERT_TRUE(getter_read_from_memory(g.get(), bytes.data(), bytes.size()));
            EXPECT_EQ(bytes, raw);
            std::FILE* w = std::fopen(f.path().c_str(), "r+b");
            ASSERT_NE(w, nullptr);
            std::fputs(std::string(raw.size(), 'Z').c_str(), w);
            std::fclose(w);
            getter here;
            getter_save(g.get(), &here);
            EXPECT_EQ(drain(g.get()), values(text.substr(before))) << before;
            getter_restore(&here, g.get());
            EXPECT_EQ(drain(g.get()), values(text.substr(before))) << before;
        }
    }
}

TEST(FilerSaveRestore, CountersComeBackWithTheState) {
    temp_file f("abc\ndef\n");
    getter_ptr g(getter_open_file(f.path().c_str()));
    getter saved;
    getter_save(g.get(), &saved);
    // The counters are set by hand to values unlike the saved 1, 0 and 0, so the checks below pass
    // only if the restore copies them back along with the position.
    g->lineno = 7;
    g->charno = 3;
    g->virtual_ = 2;
    read_n(g.get(), 5);
    getter_restore(&saved, g.get());
    EXPECT_EQ(g->lineno, 1u);
    EXPECT_EQ(g->charno, 0u);
    EXPECT_EQ(g->virtual_, 0u);
    EXPECT_EQ(drain(g.get()), values("abc\ndef\n"));
}

TEST(StringGetter, DeliversAPrivateCopyOnceThenTheEnd) {
    std::string caller = "abc";
    getter_ptr g(getter_open_string(caller));
    // The caller's string is changed and then emptied before the first read, so "abc" can come
    // only from a copy made when the getter was opened.
    caller[0] = 'X';
    caller.clear();
    EXPECT_EQ(g->lineno, 1u);
    EXPECT_EQ(drain(g.get()), values("abc"));
    EXPECT_EQ(getter_getc(g.get()), -1);

    getter_ptr empty(getter_open_string(""));
    EXPECT_EQ(getter_getc(empty.get()), -1);
    EXPECT_EQ(getter_getc(empty.get()), -1);
}

// The saved state stands after 'h', so both drains give "ello". The first one runs to the end, and
// the restore has to undo that too.
TEST(StringGetter, SaveAndRestore) {
    getter_ptr g(getter_open_string("hello"));
    EXPECT_EQ(getter_getc(g.get()), 'h');
    getter saved;
    getter_save(g.get(), &saved);
    EXPECT_EQ(drain(g.get()), values("ello"));
    getter_restore(&saved, g.get());
    EXPECT_EQ(drain(g.get()), values("ello"));
}

// The text is built from the values of the named defaults, then the words after the program name,
// with one blank before each. Two defaults without a value still give a blank each, then come " a"
// and " b": "   a b". PATH is not among the names and leaves no trace.
TEST(ArgerGetter, BlankBeforeEveryEntryDefaultsFirst) {
    char* environment[] = {const_cast<char*>("PATH=/bin"), nullptr};
    char* words[] = {const_cast<char*>("prog"), const_cast<char*>("a"), const_cast<char*>("b"), nullptr};
    const char* names[] = {"BRIMOX_TEST_ONE", "BRIMOX_TEST_TWO", nullptr};
    getter_ptr g(getter_open_args(environment, words, names));
    EXPECT_EQ(g->kind, ARGER);
    EXPECT_EQ(drain(g.get()), values("   a b"));
    // Checked before the next read, because the read that returned the end was counted as well.
    EXPECT_EQ(g->arg.nchars, 7u);  // six characters and the final end-of-data read
    EXPECT_EQ(getter_getc(g.get()), -1);
}

// The first '=' in the environment entry parts the name from the value, "/out~x", which reads as
// "/out=x". The second default is unset and leaves one blank, hence the two blanks before
// "/to=a=b", where both tildes of the word are changed.
TEST(ArgerGetter, TildeReadsAsEqualsInDefaultsAndWords) {
    char* environment[] = {const_cast<char*>("BRIMOX_TEST_ONE=/out~x"), nullptr};
    char* words[] = {const_cast<char*>("prog"), const_cast<char*>("/to~a~b"), nullptr};
    const char* names[] = {"BRIMOX_TEST_ONE", "BRIMOX_TEST_TWO", nullptr};
    getter_ptr g(getter_open_args(environment, words, names));
    EXPECT_EQ(drain(g.get()), values(" /out=x  /to=a=b"));
}

TEST(ArgerGetter, SaveRestoreAndPushBack) {
    char* environment[] = {nullptr};
    char* words[] = {const_cast<char*>("prog"), const_cast<char*>("xy"), const_cast<char*>("z"), nullptr};
    const char* names[] = {"BRIMOX_TEST_ONE", nullptr};
    getter_ptr g(getter_open_args(environment, words, names));
    // One unset default gives a blank and the word "xy" brings its own, so three characters end
    // inside the word, after 'x'.
    EXPECT_EQ(read_n(g.get(), 3), "  x");
    getter saved;
    getter_save(g.get(), &saved);
    EXPECT_EQ(getter_getc(g.get()), 'y');
    // The value pushed back differs from the one read, so "Y z" shows that it was used. After the
    // restore 'y' is there again: a push-back does not write into the words.
    getter_ungetc(g.get(), 'Y');
    EXPECT_EQ(drain(g.get()), values("Y z"));
    getter_restore(&saved, g.get());
    EXPECT_EQ(drain(g.get()), values("y z"));
}

// Closing releases what the record holds and clears the pointer to it, but not the record, which
// is still read here and is then released by the caller with free().
TEST(GetterClose, NullIsNothingAndARecordCanBeClosedOnce) {
    EXPECT_EQ(getter_close(nullptr), 0);
    getter* g = getter_open_string("abc");
    EXPECT_EQ(getter_close(g), 0);
    EXPECT_EQ(g->str.text, nullptr);
    std::free(g);
}

// The message shows the name with its backslashes, as the caller wrote it, and not the form with
// slashes that is used to open the file.
TEST(GetterReports, OpenFailureNamesTheFileAsWritten) {
    int status = 0;
    std::string err = capture_stderr([] { getter_open_file("no\\such\\file.txt"); }, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "Sorry, Can't read from file no\\such\\file.txt\n");
}

// On Linux a directory can be opened for reading with fopen(), and only the first read fails. The
// opener reads its first block at once, so the report comes from getter_open_file() itself.
TEST(GetterReports, ADirectoryOpenedAsAFileIsAReadError) {
    char tmpl[] = "/tmp/brimox-dir-XXXXXX";
    // mkdtemp() replaces the X's in the array, which is the name used from here on.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    int status = 0;
    std::string err;
    {
        leaks_ignored ignore;
        err = capture_stderr([&] { getter_open_file(tmpl); }, &status);
    }
    ::rmdir(tmpl);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(is_fatal_report(err, "Read error _Z 512", "getter")) << err;
}

// Each operation chooses its work by the kind and must refuse one it does not know. In the
// restore, state has kind 0 and g has kind 7; the report names 7, so it is the getter being
// restored into whose kind counts.
TEST(GetterReports, UnknownKindIsFatalEverywhere) {
    getter g{};
    g.kind = 7;
    getter state{};
    for (auto op : std::vector<std::function<void()>>{
             [&] { getter_getc(&g); },
             [&] { getter_save(&g, &state); },
             [&] { getter_restore(&state, &g); },
             [&] { getter_close(&g); },
         }) {
        int status = 0;
        std::string err = capture_stderr(op, &status);
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(is_fatal_report(err, "OOPS! No such GCASEOF as 7", "getter")) << err;
    }
}

// The heading depends on the kind: a file is named with its line and character, a string is called
// arguments, and any other kind gets a plain heading instead of the fatal report that the reading
// functions give. The message is formatted as by printf and comes after the heading.
TEST(GetterReports, SyntaxErrorHeadingByKind) {
    temp_file f("x\n", "letter.txt");
    getter_ptr file(getter_open_file(f.path().c_str()));
    file->lineno = 12;
    file->charno = 5;
    // Nothing has been read from the string, so the caret stands under its first character.
    getter_ptr str(getter_open_string("x"));
    getter other{};
    other.kind = 9;
    struct {
        const getter* g;
        std::string heading;
        std::string place;  // the line or text shown after the message
    } cases[] = {
        {file.get(), "SYNTAX_ERROR in file " + f.path() + " line 12 character 5\n", ""},  // the file has no line 12
        {str.get(), "OOPS! SYNTAX_ERROR in arguments: \n    ", "    x\n    ^\n"},
        {&other, "OOPS! -- SYNTAX_ERROR\n", ""},
    };
    for (const auto& c : cases) {
        int status = 0;
        std::string err = capture_stderr([&] { report_syntax_error(c.g, "Expected %s, got %d", "this", 3); }, &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, c.heading + "Expected this, got 3\n" + c.place);
    }
}

}  // namespace
