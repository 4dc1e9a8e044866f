// A FILER on input that can be read only once (a FIFO): going back re-reads the kept copy of what was read;
// the copy itself across its memory and scratch-file parts.
#include "input/getter.h"
#include "platform/files.h"
#include "fifo_feed.h"
#include "getter_reads.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using testing_support::fifo_feed;
using testing_support::numbered_text;
using testing_support::read_n;
using testing_support::read_to_end;
using testing_support::temp_file;

namespace {

// A FIFO beside a scratch file, fed with the text.
struct fifo_input {
    temp_file dir{"", "unused"};
    fifo_feed feed;
    explicit fifo_input(std::string text) : feed(dir.path() + ".fifo", std::move(text)) {}
    const std::string& path() const { return feed.path(); }
};

std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
}

TEST(FilerOnFifo, RestoreGoesBackOverWhatWasRead) {
    // Longer than the copy keeps in memory, so that going back to the start reads its scratch file.
    const std::string raw = numbered_text(300000, "", "\r\n");
    const std::string text = without_cr(raw);
    fifo_input feed(raw);
    getter_ptr g(getter_open_file(feed.path().c_str()));
    ASSERT_NE(g->file.replay, nullptr);
    EXPECT_EQ(read_n(g.get(), 100), text.substr(0, 100));
    getter start;
    getter_save(g.get(), &start);
    EXPECT_EQ(read_n(g.get(), 200000), text.substr(100, 200000));
    getter middle;
    getter_save(g.get(), &middle);
    EXPECT_EQ(read_n(g.get(), 700), text.substr(200100, 700));
    getter_restore(&middle, g.get());  // back over a block or two
    EXPECT_EQ(read_n(g.get(), 700), text.substr(200100, 700));
    getter_restore(&start, g.get());  // back to the first block
    EXPECT_EQ(read_to_end(g.get()), text.substr(100));
    EXPECT_EQ(getter_getc(g.get()), -1);
    getter_restore(&middle, g.get());  // and again after the end
    EXPECT_EQ(read_to_end(g.get()), text.substr(200100));
}

TEST(FilerOnFifo, TextModeAsFromAFile) {
    const std::string raw = std::string(700, 'a') + "\r\nb\x1a" "cd";
    fifo_input feed(raw);
    getter_ptr g(getter_open_file(feed.path().c_str()));
    getter start;
    getter_save(g.get(), &start);
    EXPECT_EQ(read_to_end(g.get()), std::string(700, 'a') + "\nb");
    EXPECT_EQ(getter_getc(g.get()), -1);  // the byte 26 stops every later read too
    getter_restore(&start, g.get());
    EXPECT_EQ(read_to_end(g.get()), std::string(700, 'a') + "\nb");
}

TEST(FilerOnFifo, AFileIsReadDirectly) {
    temp_file f("abc");
    getter_ptr g(getter_open_file(f.path().c_str()));
    EXPECT_EQ(g->file.replay, nullptr);
}

TEST(ReplayCopy, ReadsAnyStretchAcrossTheMemoryAndFileParts) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < 200000; ++i) bytes += std::to_string(i * 7919 % 100003) + ",";
    replay_copy* r = replay_open();
    ASSERT_NE(r, nullptr);
    // Appended in uneven pieces.
    for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 3 % 9973 + 1) {
        const size_t n = std::min(step, bytes.size() - at);
        ASSERT_TRUE(replay_append(r, reinterpret_cast<const unsigned char*>(bytes.data() + at), n));
    }
    EXPECT_EQ(replay_size(r), static_cast<off_t>(bytes.size()));
    for (size_t at : {size_t{0}, size_t{65000}, size_t{65536}, size_t{131000}, bytes.size() - 900}) {
        std::string out(900, '\0');
        ASSERT_TRUE(replay_read(r, static_cast<off_t>(at), reinterpret_cast<unsigned char*>(out.data()), 900));
        EXPECT_EQ(out, bytes.substr(at, 900)) << at;
    }
    replay_close(r);
    replay_close(nullptr);
}

}  // namespace
