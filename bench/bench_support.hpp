// Small pieces that the benchmarks share.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/streams.hpp"

namespace bench {

// The library prints a line or two per call; keep them off the report.
// Errors still reach the terminal.
struct quiet : test_support::captured_streams {
    quiet() : captured_streams(out_only) {}
};

// A temporary folder `name`_<pid>, created when missing; each benchmark keeps
// the one it gets for the whole run.
inline std::filesystem::path work_dir(const std::string& name) {
    auto d = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
}

// The least of the repetitions: the figure that other work on a shared
// machine disturbs least, and the one the ratios compare.
inline double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace bench
