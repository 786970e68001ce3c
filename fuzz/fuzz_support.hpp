// Shared by the fuzz targets: a quiet library, one scratch file per process,
// and the checks whose failure is a finding.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "verdanta/image_basic.hpp"

namespace fuzz {

using bytes = std::vector<unsigned char>;

// Swallows what the library writes on std::cout and std::cerr: millions of
// diagnostic lines would drown libFuzzer's report. libFuzzer and the
// sanitizers write on the file descriptors and are not affected.
class null_buffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// FUZZ_VERBOSE=1 keeps the library's lines, to look at one input.
inline void quiet_library() {
    if (std::getenv("FUZZ_VERBOSE")) return;
    static null_buffer sink;
    std::cout.rdbuf(&sink);
    std::cerr.rdbuf(&sink);
}

// The readers take file names: each process gets its own file, in memory
// where the machine has /dev/shm.
inline const std::string& scratch_file(const char* what) {
    static const std::string path = [what] {
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::is_directory("/dev/shm", ec)
                                              ? std::filesystem::path("/dev/shm")
                                              : std::filesystem::temp_directory_path();
        return (dir / ("verdanta-fuzz-" + std::string(what) + "-" + std::to_string(::getpid()))).string();
    }();
    static const bool removed_at_exit = [] { return std::atexit([] { std::remove(path.c_str()); }) == 0; }();
    (void)removed_at_exit;
    return path;
}

inline void write_file(const std::string& path, const unsigned char* data, std::size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void write_file(const std::string& path, const bytes& data) { write_file(path, data.data(), data.size()); }

inline bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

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

}  // namespace fuzz
