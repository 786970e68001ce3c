// Pixel operations and the transformed copy on a 4096 x 4096 8-bit picture.
// Prints, after the usual table, each operation's least CPU time over five
// repetitions as a ratio: the whole-image operations against a plain pass over
// the pixel array (reading for the queries, reading and writing for the
// in-place operations), the region operations against a plain copy into
// another image, and the 30-degree rotated copy against OpenCV's warpAffine
// with nearest-neighbour sampling on the same number of threads (one: the
// copy runs on one thread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "core/accel.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/matrix_2d.hpp"

#ifdef VERDANTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using bench::least;

constexpr unsigned side = 4096;

const image_basic& picture() {
    static const image_basic im = [] {
        image_basic p(side, side, 1);
        std::mt19937 rng(1);
        for (int& v : p.pixels) v = static_cast<int>(rng() & 0xFF);
        return p;
    }();
    return im;
}

// In-place operations run on a fresh copy of the picture each time round,
// restored outside the timing, so that every run sees the same values.
template <class Op>
void in_place(benchmark::State& state, Op op) {
    image_basic im = picture();
    for (auto _ : state) {
        op(im);
        benchmark::ClobberMemory();
        state.PauseTiming();
        im.pixels = picture().pixels;
        im.color_mode = picture().color_mode;
        state.ResumeTiming();
    }
}

template <class Op>
void query(benchmark::State& state, Op op) {
    const image_basic& im = picture();
    for (auto _ : state) benchmark::DoNotOptimize(op(im));
}

void plain_write_pass(benchmark::State& s) {
    in_place(s, [](image_basic& im) {
        for (int& p : im.pixels) p ^= 1;
    });
}
void plain_copy_pass(benchmark::State& s) {
    image_basic out(side, side, 1);
    for (auto _ : s) {
        std::copy(picture().pixels.begin(), picture().pixels.end(), out.pixels.begin());
        benchmark::ClobberMemory();
    }
}
void plain_read_pass(benchmark::State& s) {
    query(s, [](const image_basic& im) {
        unsigned sum = 0;
        for (const int p : im.pixels) sum += static_cast<unsigned>(p);
        return sum;
    });
}

void convert(benchmark::State& s) {
    in_place(s, [](image_basic& im) {
        im.color_mode = 3;
        im.convert(1);
    });
}
void scale(benchmark::State& s) {
    in_place(s, [](image_basic& im) { im.scale(10, 200); });
}
// A 16-bit picture over a range too wide for exact float arithmetic.
void scale_wide(benchmark::State& s) {
    in_place(s, [](image_basic& im) {
        im.color_mode = 2;
        im.scale(-1000, 60000);
    });
}
void transpose(benchmark::State& s) {
    in_place(s, [](image_basic& im) { benchmark::DoNotOptimize(im.transpose(5, 9)); });
}
void binarize(benchmark::State& s) {
    in_place(s, [](image_basic& im) { im.binarize(128, 255, 0); });
}
void binarize_region(benchmark::State& s) {
    image_basic out(side, side, 1);
    const rect_range r(-8, side + 7, -8, side + 7);
    for (auto _ : s) out.binarize(picture(), r, 128, 255, 0);
}
void copy_region(benchmark::State& s) {
    image_basic out(side, side, 1);
    const rect_range r(-8, side + 7, -8, side + 7);
    for (auto _ : s) out.copy(picture(), r, point_2d(-4, 4));
}
void max_get(benchmark::State& s) {
    query(s, [](const image_basic& im) { return im.max_get(0); });
}
void min_get(benchmark::State& s) {
    query(s, [](const image_basic& im) { return im.min_get(1000); });
}
void count_pixel(benchmark::State& s) {
    query(s, [](const image_basic& im) { return im.count_pixel(7); });
}
void point_center(benchmark::State& s) {
    query(s, [](const image_basic& im) {
        point_2d c;
        return im.point_center(c, 7) + c.x;
    });
}

void rotated_copy(benchmark::State& s) {
    matrix_2d t;
    t.rotation(30);
    image_basic out(side, side, 1);
    for (auto _ : s) {
        out.copy(picture(), t);
        benchmark::ClobberMemory();
    }
}

#ifdef VERDANTA_HAVE_OPENCV
void opencv_rotated_copy(benchmark::State& s) {
    cv::setNumThreads(1);
    cv::Mat src(side, side, CV_8UC1), dst(side, side, CV_8UC1);
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) src.at<unsigned char>(y, x) = static_cast<unsigned char>(picture().get(x, y));
    matrix_2d t;
    t.rotation(30);
    const auto& m = t.reverse_matrix;  // destination to source, as our copy samples
    const cv::Mat map = (cv::Mat_<double>(2, 3) << m[0], m[1], m[2], m[3], m[4], m[5]);
    for (auto _ : s) {
        cv::warpAffine(src, dst, map, dst.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
        benchmark::ClobberMemory();
    }
}
#endif

// Keeps the least CPU time per iteration over the repetitions of each run, the
// figure that other work on a shared machine disturbs least, for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                times[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const char* writers[] = {"convert", "scale", "scale_wide", "transpose", "binarize"};
    const char* readers[] = {"max_get", "min_get", "count_pixel", "point_center"};
    const char* regions[] = {"binarize_region", "copy_region"};
    const auto add = [](const char* name, void (*fn)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ComputeStatistics("min", least)
            ->ReportAggregatesOnly(true);
    };
    add("plain_write_pass", plain_write_pass);
    add("plain_read_pass", plain_read_pass);
    add("plain_copy_pass", plain_copy_pass);
    add("convert", convert);
    add("scale", scale);
    add("scale_wide", scale_wide);
    add("transpose", transpose);
    add("binarize", binarize);
    add("binarize_region", binarize_region);
    add("copy_region", copy_region);
    add("max_get", max_get);
    add("min_get", min_get);
    add("count_pixel", count_pixel);
    add("point_center", point_center);
    add("rotated_copy_30deg", rotated_copy);
#ifdef VERDANTA_HAVE_OPENCV
    add("opencv_warpAffine_nearest_30deg", opencv_rotated_copy);
#endif
    benchmark::Initialize(&argc, argv);
    std::printf("CPU level: %s\n", verdanta::detail::cpu_level_name(verdanta::detail::active_cpu_level()));
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& t = reporter.times;
    const auto ratio = [&](const std::string& a, const std::string& b) {
        if (t.count(a) && t.count(b)) std::printf("  %-34s %6.2fx  (limit 1.5x)\n", a.c_str(), t.at(a) / t.at(b));
    };
    std::printf("\nWhole-image operations against a plain pass over the pixels:\n");
    for (const char* w : writers) ratio(w, "plain_write_pass");
    for (const char* r : readers) ratio(r, "plain_read_pass");
    std::printf("Region operations into another image against a plain copy between two arrays:\n");
    for (const char* r : regions) ratio(r, "plain_copy_pass");
    if (t.count("rotated_copy_30deg") && t.count("opencv_warpAffine_nearest_30deg"))
        std::printf("\n30-degree rotated copy against OpenCV warpAffine (nearest, 1 thread): %.2fx (limit 1.0x)\n",
                    t.at("rotated_copy_30deg") / t.at("opencv_warpAffine_nearest_30deg"));
    benchmark::Shutdown();
}
