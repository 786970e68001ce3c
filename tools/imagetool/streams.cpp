#include "streams.hpp"

#include <iostream>
#include <streambuf>

namespace imagetool {

namespace {

// What both redirected streams share: the real standard error, and whether
// the progress text written there last still waits for its end of line.
struct standard_error {
    std::streambuf* sink = nullptr;
    bool line_open = false;
    bool quiet = false;
};
standard_error shared;

// A stream buffer that holds nothing back: every piece goes to pass() at once.
class passing_buffer : public std::streambuf {
protected:
    virtual std::streamsize pass(const char* s, std::streamsize n) = 0;
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return pass(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override { return n > 0 ? pass(s, n) : n; }
    int sync() override { return shared.sink->pubsync(); }
};

// The library's progress stream (std::cout).
class progress_buffer : public passing_buffer {
protected:
    std::streamsize pass(const char* s, std::streamsize n) override {
        if (shared.quiet) return n;
        shared.line_open = s[n - 1] != '\n';
        return shared.sink->sputn(s, n);
    }
};

// Error lines (std::cerr): the library's and the tool's own.
class error_buffer : public passing_buffer {
protected:
    std::streamsize pass(const char* s, std::streamsize n) override {
        if (shared.line_open) shared.sink->sputc('\n');
        shared.line_open = false;
        return shared.sink->sputn(s, n);
    }
};

std::ostream* standard_output = nullptr;

}  // namespace

std::ostream& results() { return *standard_output; }

void route_streams() {
    // Never destroyed: the standard streams flush through them at exit,
    // after every static object of this file is gone.
    standard_output = new std::ostream(std::cout.rdbuf());
    shared.sink = std::cerr.rdbuf();
    std::cout.rdbuf(new progress_buffer);
    std::cerr.rdbuf(new error_buffer);
}

void set_quiet(bool quiet) { shared.quiet = quiet; }

}  // namespace imagetool
