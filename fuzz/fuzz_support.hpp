// Shared by the fuzz targets: a quiet library, the file builders of the
// tests, and the checks whose failure is a finding.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <streambuf>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/streams.hpp"
#include "support/tiff_builder.hpp"
#include "verdanta/image_basic.hpp"

namespace fuzz {

using test_support::bytes;
using test_support::read_bytes;
using test_support::tiff_byte;
using test_support::tiff_entry;
using test_support::tiff_file;
using test_support::tiff_long;
using test_support::tiff_rational;
using test_support::tiff_short;
using test_support::write_bytes;

// The library's lines would drown libFuzzer's report; FUZZ_VERBOSE=1 keeps
// them, to look at one input.
inline void quiet_library() { test_support::discard_streams("FUZZ_VERBOSE"); }

// A broken property: report it and abort, which libFuzzer records as a crash.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void require(bool ok, const char* what) {
    if (!ok) fail(what);
}

// The record's invariant: exactly width * height pixels.
inline void require_consistent(const image_basic& im) {
    require(im.pixels.size() == static_cast<std::uint64_t>(im.width) * im.height, "pixels hold width * height entries");
}

// Bytes in memory as a stream that cannot seek, as a pipe or a socket is,
// given out in pieces of at most 7 bytes.
class trickle : public std::streambuf {
public:
    trickle(const std::uint8_t* data, std::size_t size) : at_(reinterpret_cast<const char*>(data)), end_(at_ + size) {}

protected:
    int_type underflow() override {
        if (at_ == end_) return traits_type::eof();
        char* piece = const_cast<char*>(at_);
        at_ += std::min<std::ptrdiff_t>(7, end_ - at_);
        setg(piece, piece, const_cast<char*>(at_));
        return traits_type::to_int_type(*piece);
    }

private:
    const char* at_;
    const char* end_;
};

}  // namespace fuzz
