// A FIFO made at a path and a thread that writes a text into it once a reader has opened it.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

// The FIFO is removed when the object dies. The writer gives up after the wait without a reader, so that a
// test whose program never opens the FIFO does not hang.
class fifo_feed {
public:
    fifo_feed(std::string path, std::string text, std::chrono::milliseconds wait = std::chrono::seconds(30))
        : path_(std::move(path)), text_(std::move(text)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (!made_) return;
        writer_ = std::thread([this, wait] {
            // A reader that goes away early makes the write fail here, not stop the test with SIGPIPE.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            const auto deadline = std::chrono::steady_clock::now() + wait;
            int fd;
            while ((fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
                if (std::chrono::steady_clock::now() >= deadline) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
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
        if (writer_.joinable()) writer_.join();
        if (made_) ::unlink(path_.c_str());
    }
    fifo_feed(const fifo_feed&) = delete;
    fifo_feed& operator=(const fifo_feed&) = delete;
    const std::string& path() const { return path_; }
    bool made() const { return made_; }

private:
    std::string path_;
    std::string text_;
    bool made_ = false;
    std::thread writer_;
};

}  // namespace testing_support
