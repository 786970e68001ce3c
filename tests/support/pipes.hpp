// Bytes through a real pipe, fed by a thread of their own: for readers that
// must take a source of unknown length that cannot seek.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class pipe_feed {
public:
    explicit pipe_feed(std::vector<unsigned char> data) {
        // A reader that stops early closes the pipe on a writer still writing.
        ::signal(SIGPIPE, SIG_IGN);
        int fd[2] = {-1, -1};
        if (::pipe(fd) != 0) return;
        read_fd_ = fd[0];
        writer_ = std::thread([out = fd[1], data = std::move(data)] {
            for (std::size_t at = 0; at < data.size();) {
                const ssize_t n = ::write(out, data.data() + at, data.size() - at);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            ::close(out);
        });
    }
    ~pipe_feed() {
        close_read_end();
        if (writer_.joinable()) writer_.join();
    }
    pipe_feed(const pipe_feed&) = delete;
    pipe_feed& operator=(const pipe_feed&) = delete;

    int fd() const { return read_fd_; }
    // A name under which the read end opens again, as a file name.
    std::string path() const { return "/dev/fd/" + std::to_string(read_fd_); }
    void close_read_end() {
        if (read_fd_ >= 0) ::close(read_fd_);
        read_fd_ = -1;
    }

private:
    int read_fd_ = -1;
    std::thread writer_;
};

// A std::istream buffer on a file descriptor that cannot seek, as a stream
// on a socket or a pipe is.
class fd_buffer : public std::streambuf {
public:
    explicit fd_buffer(int fd) : fd_(fd) {}

protected:
    int_type underflow() override {
        ssize_t n;
        do n = ::read(fd_, buffer_, sizeof buffer_);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return traits_type::eof();
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    int fd_;
    char buffer_[4096];
};

}  // namespace test_support
