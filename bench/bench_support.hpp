// Small pieces that the benchmarks share.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/streams.hpp"
#include "verdanta/typed_image.hpp"

#ifdef VERDANTA_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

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

// Keeps the CPU time per iteration of every run by name (the least of the
// repetitions when runs are repeated). CPU time, system time of the reads
// included, and the least of several, because wall time on a shared machine
// measures the other tenants as much as us.
// A run's counter "file_bytes" (the size of the file it wrote) is kept too.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds, file_bytes;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.iterations <= 0) continue;
            const double t = r.cpu_accumulated_time / static_cast<double>(r.iterations);
            const std::string name = r.run_name.function_name + "/" + r.run_name.args;
            if (const auto c = r.counters.find("file_bytes"); c != r.counters.end() && r.run_type == Run::RT_Iteration)
                file_bytes[name] = c->second.value;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                seconds[name] = t;
            else if (r.run_type == Run::RT_Iteration && !seconds.count(name))
                seconds[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Runs the registered benchmarks with ours and the peer's repetitions
// interleaved, so that a busy spell of the machine does not fall on one side
// only; flags given on the command line come later and win. Returns a
// function giving the ratio of two runs' seconds by name, -1 where either is
// missing; sizes() likewise for the sizes of the files they wrote.
struct ratios {
    std::map<std::string, double> seconds, file_bytes;
    double operator()(const std::string& a, const std::string& b) const { return of(seconds, a, b); }
    double sizes(const std::string& a, const std::string& b) const { return of(file_bytes, a, b); }

private:
    static double of(const std::map<std::string, double>& m, const std::string& a, const std::string& b) {
        const auto x = m.find(a), y = m.find(b);
        return x != m.end() && y != m.end() && y->second > 0 ? x->second / y->second : -1.0;
    }
};

inline ratios run_interleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return {reporter.seconds, reporter.file_bytes};
}

// The typed side of a read row: a read of the file at `path` into a new
// typed picture each time, as imread makes a new matrix.
inline void time_typed_read(benchmark::State& state, const std::string& path) {
    quiet q;
    for (auto _ : state) {
        verdanta::typed_image pic;
        if (verdanta::file_read(pic, path) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(pic.data());
    }
}

#ifdef VERDANTA_HAVE_OPENCV
// The peer's side of a read row: imread of the file at `path`, as stored.
inline void time_imread(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
        if (m.empty()) state.SkipWithError("imread failed");
        benchmark::DoNotOptimize(m.data);
    }
}
#endif

}  // namespace bench
