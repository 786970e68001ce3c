// The library's diagnostic lines, held back from the terminal: captured for
// a check of their exact text, or discarded where only the results matter.
#pragma once

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace test_support {

// Captures std::cout, and std::cerr unless told otherwise, while alive.
class captured_streams {
public:
    enum which { out_and_err, out_only };

    explicit captured_streams(which w = out_and_err)
        : out_old_(std::cout.rdbuf(out_.rdbuf())), err_old_(w == out_and_err ? std::cerr.rdbuf(err_.rdbuf()) : nullptr) {}
    ~captured_streams() { restore(); }
    captured_streams(const captured_streams&) = delete;
    captured_streams& operator=(const captured_streams&) = delete;

    // What was written so far to each stream.
    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }
    // Puts the streams back early; later writes reach the terminal again.
    void restore() {
        if (out_old_) std::cout.rdbuf(out_old_);
        if (err_old_) std::cerr.rdbuf(err_old_);
        out_old_ = nullptr;
        err_old_ = nullptr;
    }

private:
    std::ostringstream out_, err_;
    std::streambuf* out_old_;
    std::streambuf* err_old_;
};

// From here on, everything written to std::cout and std::cerr is dropped,
// and nothing of it is kept: for programs that run the library millions of
// times. Writers to the file descriptors (libFuzzer, sanitizers) are not
// affected. With <keep_variable> set in the environment nothing is dropped.
inline void discard_streams(const char* keep_variable) {
    struct null_buffer : std::streambuf {
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    if (std::getenv(keep_variable)) return;
    static null_buffer sink;
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
}

}  // namespace test_support
