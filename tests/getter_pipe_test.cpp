// A FILER on input that can be read only once (a FIFO): going back re-reads the kept copy of what was read;
// the copy itself across its memory and scratch-file parts.
#include "input/getter.h"
#include "platform/files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testing_support::temp_file;

namespace {

// A FIFO in a fresh directory and a thread that writes the text into it once a reader has opened it (it gives
// up after a few seconds without one, so that a test that never opens it does not hang).
class fifo_feed {
public:
    explicit fifo_feed(std::string text) : dir_("", "unused"), text_(std::move(text)) {
        path_ = dir_.path() + ".fifo";
        ::mkfifo(path_.c_str(), 0600);
        writer_ = std::thread([this] {
            int fd = -1;
            for (int tries = 0; fd < 0 && tries < 5000; ++tries) {
                fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (fd < 0) return;
            ::fcntl(fd, F_SETFL, 0);
            for (size_t done = 0; done < text_.size();) {
                ssize_t n = ::write(fd, text_.data() + done, text_.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    }
    ~fifo_feed() {
        writer_.join();
        ::unlink(path_.c_str());
    }
    fifo_feed(const fifo_feed&) = delete;
    fifo_feed& operator=(const fifo_feed&) = delete;
    const std::string& path() const { return path_; }

private:
    temp_file dir_;
    std::string text_;
    std::string path_;
    std::thread writer_;
};

std::string read_n(getter* g, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(getter_getc(g)));
    return s;
}

std::string read_to_end(getter* g) {
    std::string s;
    for (int c; (c = getter_getc(g)) != -1;) s.push_back(static_cast<char>(c));
    return s;
}

std::string numbered(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += std::to_string(i) + (i % 10 == 9 ? "\r\n" : " ");
    s.resize(n);
    return s;
}

std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
}

TEST(FilerOnFifo, RestoreGoesBackOverWhatWasRead) {
    // Longer than the copy keeps in memory, so that going back to the start reads its scratch file.
    const std::string raw = numbered(300000);
    const std::string text = without_cr(raw);
    fifo_feed feed(raw);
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
    fifo_feed feed(raw);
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
