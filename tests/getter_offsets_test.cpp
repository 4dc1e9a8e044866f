// Files past 2 GiB and 4 GiB: block offsets, save and restore and the address-list reader near those offsets,
// on sparse files that take no disk space.
#include "input/getter.h"
#include "input/makesup.h"
#include "input/sparse.h"
#include "scanner/tags.h"
#include "getter_reads.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using testing_support::capture_stderr;
using testing_support::reset_scanner_state;
using testing_support::numbered_text;
using testing_support::read_n;
using testing_support::read_to_end;
using testing_support::temp_file;

namespace {

constexpr off_t GIB = off_t{1} << 30;
// Offsets just past which a 32-bit offset goes negative, and wraps to 0.
constexpr off_t BOUNDARIES[] = {2 * GIB, 4 * GIB};

// A sparse file: the pieces at their offsets, a hole (zero bytes, no disk) everywhere else, the given size.
class sparse_file {
public:
    struct piece {
        off_t at;
        std::string bytes;
    };
    sparse_file(off_t size, const std::vector<piece>& pieces) : file_("", "big.dat") {
        int fd = ::open(file_.path().c_str(), O_WRONLY | O_CLOEXEC);
        ok_ = fd >= 0 && ::ftruncate(fd, size) == 0;
        for (const piece& p : pieces)
            ok_ = ok_ && ::pwrite(fd, p.bytes.data(), p.bytes.size(), p.at) == static_cast<ssize_t>(p.bytes.size());
        if (fd >= 0) ::close(fd);
    }
    const std::string& path() const { return file_.path(); }
    bool ok() const { return ok_; }

private:
    temp_file file_;
    bool ok_ = false;
};

// Puts an open FILER where it would stand after reading everything before the offset: the next read fills a
// block from there.
void skip_to(getter* g, off_t at) {
    ASSERT_EQ(::fseeko(g->file.stream, at, SEEK_SET), 0);
    g->file.next = at;
    g->count = 0;
    g->eof = 0;
}

TEST(FilerLargeOffsets, RestoreAcrossTheBoundaryReReadsTheSavedBlock) {
    for (off_t boundary : BOUNDARIES) {
        SCOPED_TRACE(boundary);
        // Real text from 1 KiB before the boundary to 1 KiB after it; at offset 0, other text that a wrapped
        // offset would find.
        const off_t base = boundary - 1024;
        const std::string text = numbered_text(2048, "real ");
        sparse_file f(base + 2048, {{0, numbered_text(2048, "ghost ")}, {base, text}});
        ASSERT_TRUE(f.ok());
        getter_ptr g(getter_open_file(f.path().c_str()));
        skip_to(g.get(), base);
        EXPECT_EQ(read_n(g.get(), 700), text.substr(0, 700));
        EXPECT_EQ(g->file.tell, base + 512);
        getter saved;
        getter_save(g.get(), &saved);
        EXPECT_EQ(read_n(g.get(), 900), text.substr(700, 900));  // two blocks on, past the boundary
        EXPECT_EQ(g->file.tell, boundary + 512);
        getter_restore(&saved, g.get());
        EXPECT_EQ(g->file.tell, base + 512);
        EXPECT_EQ(read_to_end(g.get()), text.substr(700));
        EXPECT_EQ(g->file.tell, base + 2048);
    }
}

TEST(FilerLargeOffsets, AByte26PastTheBoundaryEndsTheData) {
    for (off_t boundary : BOUNDARIES) {
        SCOPED_TRACE(boundary);
        const off_t base = boundary - 512;
        sparse_file f(base + 1024, {{base, std::string(600, 'a') + "\r\nb\x1a" "cd"}});
        ASSERT_TRUE(f.ok());
        getter_ptr g(getter_open_file(f.path().c_str()));
        skip_to(g.get(), base);
        EXPECT_EQ(read_to_end(g.get()), std::string(600, 'a') + "\nb");
        EXPECT_EQ(getter_getc(g.get()), -1);
        EXPECT_EQ(g->file.next, boundary + 91);  // left on the byte 26
    }
}

// The address list past the boundary: a record before it, a comment line that runs across it, records after it
// whose quoted values make the reader try its alternatives and go back across block ends. Every record read
// is one that is in the file.
TEST(FilerLargeOffsets, AddressListRecordsAcrossTheBoundaryAreTheRealOnes) {
    std::string ghosts;
    for (int i = 0; ghosts.size() < 3000; ++i) ghosts += "IDCode = ghost" + std::to_string(i) + "\n==\n";
    std::string before = "IDCode = r0\nname = \"Before\"\n==\n\\/ ";
    std::string after = "\n";
    std::vector<std::string> expected = {"r0 Before"};
    for (int i = 1; i <= 40; ++i) {
        after += "IDCode = r" + std::to_string(i) + "\nname = \"After " + std::to_string(i) + "\"\n==\n";
        expected.push_back("r" + std::to_string(i) + " After " + std::to_string(i));
    }
    for (off_t boundary : BOUNDARIES) {
        SCOPED_TRACE(boundary);
        const off_t base = boundary - 1024;
        // The comment's text fills the rest of the space up to 20 bytes past the boundary.
        const std::string comment(static_cast<size_t>(1024 + 20) - before.size(), 'c');
        const std::string list = before + comment + after;
        sparse_file f(base + static_cast<off_t>(list.size()), {{0, ghosts}, {base, list}});
        ASSERT_TRUE(f.ok());
        std::vector<std::string> seen;
        int status = 0;
        std::string err = capture_stderr(
            [&] {
                reset_scanner_state();
                getter_ptr g(getter_open_file(f.path().c_str()));
                skip_to(g.get(), base);
                sparse_rec r{};
                r.getter_ = g.get();
                r.suptab = FREE_TAGFILL_SUPTAB;
                r.force = false;
                for (int n = 0; n < 100; ++n) {
                    sparse_read(r);
                    if (r.retval != EQUALS_EQUALS_SUP) break;
                    const char* id = tag_value("IDCode");
                    const char* name = tag_value("name");
                    seen.push_back(std::string(id ? id : "(none)") + " " + (name ? name : "(none)"));
                }
                EXPECT_EQ(r.retval, TAGFILL_EOF_SUP);
                EXPECT_GT(g->file.tell, boundary + 512);
            },
            &status);
        EXPECT_EQ(status, -1) << err;
        EXPECT_EQ(err, "");
        EXPECT_EQ(seen, expected);
    }
}

}  // namespace
