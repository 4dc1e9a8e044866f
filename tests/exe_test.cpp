// Executable-header editing and the launcher's list reader, on small synthetic files.
#include "launch/exe.h"
#include "exe_files.h"
#include "rider/rider.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Builds small MZ files in memory, stores them in a temporary directory, runs the insertion,
// extraction and list-reading code on them, and compares the resulting bytes or the fatal message.
// The byte helpers spell out the little-endian layout by hand, so expected data does not depend on
// the code under test. The fixture gives each test its own directory, and expect_layout holds the
// rules that an inserted block must meet. Calls expected to end the process run inside
// EXPECT_EXIT, which keeps the test program alive.
uint16_t word_at(const std::string& b, size_t at) {
    // Without the casts to unsigned char a byte such as 0xE9 could be sign-extended and spoil the
    // high half. Bytes 34 12 give 0x1234.
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// The high word is widened before the shift, because shifting a promoted int by 16 could run into
// its sign bit.
uint32_t dword_at(const std::string& b, size_t at) { return word_at(b, at) | static_cast<uint32_t>(word_at(b, at + 2)) << 16; }

// The braces build a string of exactly two characters, so zero bytes are kept: 0x0010 becomes 10
// 00.
std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }

// A small MZ executable: its 28-byte record, three relocation entries from 0x22, zeros to the end of a header of
// the given paragraphs, then a load image of recognisable bytes.
std::string mz_file(uint16_t paragraphs, size_t image_len) {
    // The words at 2 and 4 are left zero, so a correct page count in an output must have been
    // computed from its size and not adjusted from the input.
    std::string f = "MZ" + le16(0) + le16(0) + le16(3) + le16(paragraphs) + le16(0x10) + le16(0xFFFF) + le16(0x20) +
                    le16(0x100) + le16(0x1234) + le16(0x10) + le16(0) + le16(0x22) + le16(0);
    // Six bytes fill the gap from 28 to 34, which is 0x22, where the record says the relocation
    // entries start.
    f += "HDRX56";
    for (int i = 0; i < 12; ++i) f += static_cast<char>(0xA0 + i);
    // The contents so far take 46 bytes, so paragraphs must be at least 3 or this would cut them
    // off. With 32 paragraphs the last 16 header bytes are zero, which reads as no trailer.
    f.resize(static_cast<size_t>(paragraphs) * 16, '\0');
    // The pattern 3, 10, 17 and so on repeats only after 256 bytes, so an image shifted by a few
    // bytes does not compare equal.
    for (size_t i = 0; i < image_len; ++i) f += static_cast<char>((i * 7 + 3) & 0xFF);
    return f;
}

// A trailer as the file holds it.
std::string trailer(uint32_t signature, uint32_t length, uint32_t offset) {
    return le32(signature) + le32(length) + le32(offset) + le32(0);
}

// Builds a list from texts; a null entry is an empty slot.
arglist_ptr make_list(std::initializer_list<const char*> texts, uint16_t nused) {
    arglist_ptr list(arglist_new(static_cast<uint16_t>(texts.size())));
    uint16_t i = 0;
    for (const char* t : texts) {
        if (t) {
            list->slots[i] = static_cast<char*>(std::malloc(std::strlen(t) + 1));
            std::strcpy(list->slots[i], t);
        }
        // Counted for null texts too, so that an empty slot keeps its position.
        ++i;
    }
    list->nused = nused;
    return list;
}

class ExeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // A local array, because mkdtemp writes the chosen name over the X characters.
        char tmpl[] = "/tmp/brimox-exe-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void put(const std::string& name, const std::string& bytes) const {
        // The temporary stream is closed at the end of the statement, so the bytes are on file
        // before the next call opens it.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // A file that cannot be opened gives an empty string, so a missing output shows up as a failed
    // comparison.
    std::string get(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Checks what an insertion must leave: the input's header with only the words at 2, 4 and 8 changed, the
    // data, the padding, the trailer in the last header paragraph, the input's image unchanged after it, and a
    // page count and last-page bytes that describe the whole output.
    void expect_layout(const std::string& input, const std::string& out, const std::string& data, uint32_t signature,
                       size_t padding) const {
        const size_t h = static_cast<size_t>(word_at(input, 8)) * 16;
        const size_t header = h + data.size() + padding + 16;
        // Fatal, because the loop below indexes out by the input's header size. It leaves only
        // this helper, and the calling test goes on.
        ASSERT_EQ(out.size(), header + input.size() - h);
        for (size_t i = 0; i < h; ++i) {
            if (i == 2 || i == 3 || i == 4 || i == 5 || i == 8 || i == 9) continue;
            ASSERT_EQ(out[i], input[i]) << "offset " << i;
        }
        EXPECT_EQ(out.substr(h, data.size()), data);
        EXPECT_EQ(out.substr(h + data.size(), padding), std::string(padding, '\0'));
        EXPECT_EQ(out.substr(header - 16, 16), trailer(signature, static_cast<uint32_t>(data.size()), static_cast<uint32_t>(h)));
        EXPECT_EQ(word_at(out, 8), header / 16);
        EXPECT_EQ(out.substr(header), input.substr(h));
        // The page count rounds up, and a remainder of 0 means that the last page is full: 1024
        // bytes give 2 and 0, 1025 bytes give 3 and 1.
        EXPECT_EQ(word_at(out, 4), (out.size() + 511) / 512);
        EXPECT_EQ(word_at(out, 2), out.size() % 512);
    }
    std::string dir_;
};

TEST_F(ExeFiles, ThirtyByteListInto512ByteHeader) {
    const std::string input = mz_file(32, 700);
    put("in.exe", input);
    // 6 + 2 x 2 + 10 + 10 = 30 bytes of list.
    arglist_ptr list = make_list({"/bin/prog", "abcdefghi"}, 2);
    ASSERT_EQ(insert_arglist(path("in.exe").c_str(), ARGLIST_SIGNATURE, list.get(), path("out.exe").c_str()), 0);
    const std::string out = get("out.exe");
    // The explicit length of 20 keeps both zero bytes; without it the string would stop after
    // "/bin/prog".
    const std::string data = le16(2) + le16(2) + le16(0) + le16(10) + le16(10) + std::string("/bin/prog\0abcdefghi\0", 20);
    ASSERT_EQ(data.size(), 30u);
    expect_layout(input, out, data, ARGLIST_SIGNATURE, 2);
    // The data ends at 512 + 30 = 542 and two bytes of padding lead to 544. The 16-byte trailer
    // ends at 560, which is 35 paragraphs.
    EXPECT_EQ(dword_at(out, 544), ARGLIST_SIGNATURE);
    EXPECT_EQ(word_at(out, 8), 35);
    EXPECT_EQ(out.substr(560), input.substr(512));
    // Lengths include the zero byte: nine characters make 10.
    EXPECT_EQ(list->lengths[0], 10);
    EXPECT_EQ(list->lengths[1], 10);
}

// Data lengths and image lengths that put the padding and the output length on the edges of a paragraph and a
// page: (data, image) -> padding, pages, bytes in the last page.
struct layout_case {
    size_t data;
    size_t image;
    size_t padding;
    uint16_t pages;
    uint16_t last;
};

// Takes only the parameter interface, since ExeFiles already derives from Test and TestWithParam
// would bring in that base a second time.
class InsertLayout : public ExeFiles, public ::testing::WithParamInterface<layout_case> {};

TEST_P(InsertLayout, PaddingAndPageCount) {
    const layout_case c = GetParam();
    const std::string input = mz_file(32, c.image);
    std::string data;
    // Letters only, so a padding byte can't be mistaken for data.
    for (size_t i = 0; i < c.data; ++i) data += static_cast<char>('a' + i % 26);
    put("in.exe", input);
    put("data", data);
    ASSERT_EQ(insert_file(path("in.exe").c_str(), FILE_SIGNATURE, path("data").c_str(), path("out.exe").c_str()), 0);
    const std::string out = get("out.exe");
    expect_layout(input, out, data, FILE_SIGNATURE, c.padding);
    // Compared with literal numbers as well, because expect_layout derives its expectation from
    // the output's own size.
    EXPECT_EQ(word_at(out, 4), c.pages);
    EXPECT_EQ(word_at(out, 2), c.last);
}

// The fourth row adds up to 512 + 17 + 15 + 16 = 560, one full page and 48 bytes. The last still
// gets a trailer for its empty data: 512 + 16 + 1000 = 1528, two pages and 504 bytes.
INSTANTIATE_TEST_SUITE_P(Edges, InsertLayout,
                         ::testing::Values(layout_case{32, 464, 0, 2, 0},    // 512 + 32 + 16 + 464 = 2 x 512
                                           layout_case{32, 465, 0, 3, 1},    // one byte more: 2 x 512 + 1
                                           layout_case{31, 464, 1, 2, 0},    // one byte of padding
                                           layout_case{17, 0, 15, 2, 48},    // fifteen bytes of padding, no image
                                           layout_case{0, 1000, 0, 3, 504}));  // empty data

TEST_F(ExeFiles, WriteArglistLayout) {
    put("list", "");
    std::FILE* out = std::fopen(path("list").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("lead", out);  // the list is written where the stream stands
    arglist_ptr list = make_list({"abc", nullptr, "d"}, 2);
    write_arglist(list.get(), out);
    // Three header words, three lengths and the texts make 6 + 6 + 4 + 2 = 18 bytes. The null slot
    // adds a length of 0 and no text.
    EXPECT_EQ(std::ftell(out), 4 + 18);
    // Shows that write_arglist leaves the stream open and standing right after the list.
    std::fputs("tail", out);
    std::fclose(out);
    const std::string expect = "lead" + le16(3) + le16(2) + le16(0) + le16(4) + le16(0) + le16(2) +
                               std::string("abc\0d\0", 6) + "tail";
    EXPECT_EQ(get("list"), expect);
}

TEST_F(ExeFiles, ExtractionTakesTheLastInsertionOnly) {
    put("in.exe", mz_file(32, 100));
    put("launcher", std::string("native launcher bytes\0\1\2", 24));
    ASSERT_EQ(insert_file(path("in.exe").c_str(), FILE_SIGNATURE, path("launcher").c_str(), path("one.exe").c_str()), 0);
    ASSERT_EQ(extract_file(path("one.exe").c_str(), FILE_SIGNATURE, path("back").c_str()), 0);
    // The block in the file has 8 bytes of padding after its 24 bytes; equality shows that
    // extraction goes by the trailer's length and leaves them out.
    EXPECT_EQ(get("back"), get("launcher"));

    // A second insertion keeps the first block and its trailer inside the copied header.
    arglist_ptr list = make_list({"p", "t"}, 2);
    ASSERT_EQ(insert_arglist(path("one.exe").c_str(), ARGLIST_SIGNATURE, list.get(), path("two.exe").c_str()), 0);
    const std::string one = get("one.exe");
    const std::string two = get("two.exe");
    // 512 + 24 + 8 + 16 = 560, the offset at which the second insertion starts.
    const size_t one_header = static_cast<size_t>(word_at(one, 8)) * 16;
    EXPECT_EQ(two.substr(0, 2), one.substr(0, 2));
    // Starts at 10 because the second insertion rewrites the words at 2, 4 and 8.
    EXPECT_EQ(two.substr(10, one_header - 10), one.substr(10, one_header - 10));
    EXPECT_EQ(two.substr(one_header - 16, 16), trailer(FILE_SIGNATURE, 24, 512));
    ASSERT_EQ(extract_file(path("two.exe").c_str(), ARGLIST_SIGNATURE, path("list").c_str()), 0);
    EXPECT_EQ(get("list"), le16(2) + le16(2) + le16(0) + le16(2) + le16(2) + std::string("p\0t\0", 4));

    // Only the trailer at the end of the current header is looked at, so the first block can't be
    // reached until the second is taken off.
    EXPECT_EXIT(extract_file(path("two.exe").c_str(), FILE_SIGNATURE, path("x").c_str()), ::testing::ExitedWithCode(1),
                "^FATAL ERROR: signature should be 454c4946 but is 5a4b5f4c\nat line [0-9]+ in file exe\n$");
}

// A file that is empty, too short or not an MZ file gets the same report as a plain executable
// with a zero last header paragraph: the signature found is 0.
TEST_F(ExeFiles, ExtractionRefusesFilesWithoutInsertion) {
    put("plain.exe", mz_file(32, 100));
    put("empty", "");
    put("short", "MZ\x10");
    put("text", "This is not an executable file at all.\n");
    for (const char* name : {"plain.exe", "empty", "short", "text"})
        EXPECT_EXIT(extract_file(path(name).c_str(), FILE_SIGNATURE, path("x").c_str()), ::testing::ExitedWithCode(1),
                    "^FATAL ERROR: signature should be 454c4946 but is 0\nat line [0-9]+ in file exe\n$")
            << name;
}

TEST_F(ExeFiles, OpenFailuresAreReported) {
    put("in.exe", mz_file(32, 10));
    const std::string missing = path("missing.exe");
    const std::string nowhere = path("no/such/dir/out.exe");
    EXPECT_EXIT(extract_file(missing.c_str(), FILE_SIGNATURE, path("x").c_str()), ::testing::ExitedWithCode(1),
                "^Sorry, Can't read from file " + missing + "\n$");
    // The executable is readable here, so the message must name the data file.
    EXPECT_EXIT(insert_file(path("in.exe").c_str(), FILE_SIGNATURE, missing.c_str(), path("x").c_str()),
                ::testing::ExitedWithCode(1), "^Sorry, Can't read from file " + missing + "\n$");
    // The executable doubles as the data, which leaves the output path as the one thing that can
    // fail.
    EXPECT_EXIT(insert_file(path("in.exe").c_str(), FILE_SIGNATURE, path("in.exe").c_str(), nowhere.c_str()),
                ::testing::ExitedWithCode(1), "^Sorry, Can't write to file " + nowhere + "\n$");
}

TEST_F(ExeFiles, HeaderSizeLimit) {
    put("in.exe", mz_file(32, 10));
    // 512 + data + 16 must stay within 1,048,560 bytes.
    put("fits", std::string(MAX_HEADER_BYTES - 512 - 16, 'x'));
    // One byte more gives 512 + 1,048,033 + 16 = 1,048,561, which would need 65,536 paragraphs,
    // while the header size is a 16-bit word.
    put("too_big", std::string(MAX_HEADER_BYTES - 512 - 15, 'x'));
    ASSERT_EQ(insert_file(path("in.exe").c_str(), FILE_SIGNATURE, path("fits").c_str(), path("out").c_str()), 0);
    EXPECT_EQ(word_at(get("out"), 8), 65535);
    EXPECT_EXIT(insert_file(path("in.exe").c_str(), FILE_SIGNATURE, path("too_big").c_str(), path("out").c_str()),
                ::testing::ExitedWithCode(1),
                "^FATAL ERROR: Insertion of 1048033 makes header too big\nat line [0-9]+ in file exe\n$");
}

TEST_F(ExeFiles, SlotTooLongForItsLengthIsRefused) {
    put("in.exe", mz_file(32, 10));
    std::string text(MAX_SLOT_BYTES, 'a');  // with its zero byte one more than a 16-bit length holds
    arglist_ptr list = make_list({"p", text.c_str()}, 2);
    // The list itself can be built with such a text; the refusal comes when insertion works out
    // the length to store.
    EXPECT_EXIT(insert_arglist(path("in.exe").c_str(), ARGLIST_SIGNATURE, list.get(), path("out").c_str()),
                ::testing::ExitedWithCode(1), "^FATAL ERROR: Sorry, a text of 65535 bytes is too long to store");
}

// The launcher's reader on lists written by the insertion code.
TEST_F(ExeFiles, ReaderReadsWhatTheWriterWrote) {
    put("in.exe", mz_file(32, 50));
    // Covers both kinds of nothing: an empty text is stored with length 1 for its zero byte, an
    // empty slot with length 0. The reader must return the first as "" and the second as null.
    arglist_ptr list = make_list({"/usr/bin/prog", "", nullptr, "x y"}, 3);
    ASSERT_EQ(insert_arglist(path("in.exe").c_str(), ARGLIST_SIGNATURE, list.get(), path("l.exe").c_str()), 0);
    arglist_ptr back(read_own_arglist(path("l.exe").c_str(), ARGLIST_SIGNATURE));
    ASSERT_EQ(back->nslots, 4);
    EXPECT_STREQ(back->slots[0], "/usr/bin/prog");
    EXPECT_STREQ(back->slots[1], "");
    EXPECT_EQ(back->slots[2], nullptr);
    EXPECT_STREQ(back->slots[3], "x y");
    EXPECT_EQ(back->lengths[1], 1);
}

TEST_F(ExeFiles, ReaderLimitIsJustBelow64K) {
    put("in.exe", mz_file(32, 50));
    // L = 6 + 4 + 2 + n: n = 65,522 gives 65,534 and n = 65,523 gives 65,535.
    const std::string accepted(65521, 'a');
    const std::string refused(65522, 'a');
    arglist_ptr a = make_list({"p", accepted.c_str()}, 2);
    arglist_ptr r = make_list({"p", refused.c_str()}, 2);
    // The writer takes both lists, so the limit tested below belongs to the reader alone.
    insert_arglist(path("in.exe").c_str(), ARGLIST_SIGNATURE, a.get(), path("a.exe").c_str());
    insert_arglist(path("in.exe").c_str(), ARGLIST_SIGNATURE, r.get(), path("r.exe").c_str());
    // The trailer begins 16 bytes before the end of the header and its length field 4 bytes later,
    // hence the 12.
    ASSERT_EQ(dword_at(get("a.exe"), static_cast<size_t>(word_at(get("a.exe"), 8)) * 16 - 12), 65534u);

    arglist_ptr back(read_own_arglist(path("a.exe").c_str(), ARGLIST_SIGNATURE));
    EXPECT_EQ(std::string(back->slots[1]), accepted);
    EXPECT_EXIT(read_own_arglist(path("r.exe").c_str(), ARGLIST_SIGNATURE), ::testing::ExitedWithCode(1),
                "^FATAL ERROR: This insertion of 65535 is almost 64K\nat line [0-9]+ in file rider\n$");
}

TEST_F(ExeFiles, ReaderRefusesLaunchersWithoutList) {
    put("plain.exe", mz_file(32, 50));  // as carried by the program: a zero last header paragraph
    put("empty", "");
    put("with_file.exe", "");
    put("data", "abc");
    // Leaves a well-formed trailer with the other signature, so the report shows that value and
    // not 0.
    insert_file(path("plain.exe").c_str(), FILE_SIGNATURE, path("data").c_str(), path("with_file.exe").c_str());
    for (const char* name : {"plain.exe", "empty"})
        EXPECT_EXIT(read_own_arglist(path(name).c_str(), ARGLIST_SIGNATURE), ::testing::ExitedWithCode(1),
                    "^FATAL ERROR: signature should be 5a4b5f4c but is 0\nat line [0-9]+ in file rider\n$")
            << name;
    EXPECT_EXIT(read_own_arglist(path("with_file.exe").c_str(), ARGLIST_SIGNATURE), ::testing::ExitedWithCode(1),
                "^FATAL ERROR: signature should be 5a4b5f4c but is 454c4946\n");
    EXPECT_EXIT(read_own_arglist(path("missing").c_str(), ARGLIST_SIGNATURE), ::testing::ExitedWithCode(1),
                "^Sorry, Can't read from file " + path("missing") + "\n$");
}

// A damaged length table may not make the reader allocate or read beyond the insertion; a string without its
// zero byte is ended where its slot ends.
TEST_F(ExeFiles, ReaderStaysInsideDamagedLists) {
    const std::string header = mz_file(32, 0);
    // Puts the launcher together by hand, since insertion works out the lengths itself and would
    // not write a wrong table. The trailer records the length before padding and the fixed offset
    // 512, so the header must have 32 paragraphs.
    auto launcher = [&](const std::string& list) {
        std::string f = header + list;
        while (f.size() % 16) f += '\0';
        f += trailer(ARGLIST_SIGNATURE, static_cast<uint32_t>(list.size()), 512);
        std::string out = f;
        uint16_t paragraphs = static_cast<uint16_t>(f.size() / 16);
        // Header size in paragraphs, low byte first, so that the reader finds the trailer just
        // before the end of the file.
        out[8] = static_cast<char>(paragraphs & 0xFF);
        out[9] = static_cast<char>(paragraphs >> 8);
        return out;
    };
    // The table claims 6 + 4 + 120,000 bytes in an insertion of 12.
    put("huge_strings", launcher(le16(2) + le16(2) + le16(0) + le16(60000) + le16(60000) + "ab"));
    // 60,000 slots would need a length table of 120,000 bytes, but the insertion ends after its
    // first 6.
    put("huge_table", launcher(le16(60000) + le16(2) + le16(0)));
    // The slots hold "pq" and "xyz" with no zero byte. The reader gives up the last byte of each
    // slot for the terminator, which leaves "p" and "xy".
    put("unterminated", launcher(le16(2) + le16(2) + le16(0) + le16(2) + le16(3) + "pqxyz"));
    for (const char* name : {"huge_strings", "huge_table"})
        EXPECT_EXIT(read_own_arglist(path(name).c_str(), ARGLIST_SIGNATURE), ::testing::ExitedWithCode(1),
                    "^FATAL ERROR: Sorry, the stored argument list does not fit its insertion of [0-9]+\n"
                    "at line [0-9]+ in file rider\n$")
            << name;
    arglist_ptr back(read_own_arglist(path("unterminated").c_str(), ARGLIST_SIGNATURE));
    EXPECT_STREQ(back->slots[0], "p");
    EXPECT_STREQ(back->slots[1], "xy");
}

}  // namespace
