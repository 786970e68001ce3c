// Labelling, border tracing and correlation search, side by side with OpenCV
// on the same pictures and the same number of threads, and the search beside
// its literal reading. Prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../tests/support/correlation_reference.hpp"
#include "../tests/support/disc_picture.hpp"
#include "../tests/support/trace_reference.hpp"
#include "bench_support.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_view.hpp"
#include "verdanta/regions.hpp"
#include "verdanta/threads.hpp"
#include "verdanta/view_analysis.hpp"

#ifdef VERDANTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using bench::quiet;

using disc_picture::lcg;
using disc_picture::side;

const image_basic& discs() {
    static const image_basic im = disc_picture::make();
    return im;
}

const rect_range whole(0, side - 1, 0, side - 1);

void labeling_verdanta(benchmark::State& state) {
    const image_basic& src = discs();
    image_basic out(whole, 1);
    int labels = out.labeling(src, whole, 1);  // warm-up: first touches out of the timing
    for (auto _ : state) {
        out.erase();  // the output must arrive cleared
        labels = out.labeling(src, whole, 1);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.counters["labels"] = labels;
}

// Exact regions, connectivity state.range(0); the output is not cleared
// between calls, since connected_components writes every pixel.
void components_verdanta(benchmark::State& state) {
    const image_basic& src = discs();
    const int connectivity = static_cast<int>(state.range(0));
    image_basic out(whole, 1);
    int regions = out.connected_components(src, whole, 1, connectivity);
    for (auto _ : state) {
        regions = out.connected_components(src, whole, 1, connectivity);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.counters["regions"] = regions;
}

// The disc picture's top-left corner of side n: as 8-bit samples, top row
// first as OpenCV holds them, and as an image_basic (its own rows).
const std::vector<std::uint8_t>& disc_bytes(int n) {
    static std::map<int, std::vector<std::uint8_t>> made;
    std::vector<std::uint8_t>& b = made[n];
    if (b.empty()) {
        b.resize(static_cast<std::size_t>(n) * n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) b[static_cast<std::size_t>(y) * n + x] = static_cast<std::uint8_t>(discs().get(x, y));
    }
    return b;
}

// Sets the library's thread limit for one benchmark, and back after it.
struct thread_limit_for {
    unsigned before = verdanta::thread_limit();
    explicit thread_limit_for(std::int64_t n) { verdanta::set_thread_limit(static_cast<unsigned>(n)); }
    ~thread_limit_for() { verdanta::set_thread_limit(before); }
};

// Exact 8-connected regions of the corner of side range(0) at range(1)
// threads, from an 8-bit view into int labels: the typed door.
void components_view_verdanta(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const thread_limit_for limit(state.range(1));
    const std::vector<std::uint8_t>& src = disc_bytes(n);
    std::vector<int> labels(src.size());
    const auto source = verdanta::view_of(src.data(), n, n);
    const auto out = verdanta::view_of(labels.data(), n, n);
    int regions = verdanta::connected_components(source, out, 1, 8);
    for (auto _ : state) {
        regions = verdanta::connected_components(source, out, 1, 8);
        benchmark::DoNotOptimize(labels.data());
    }
    state.counters["regions"] = regions;
}

// The same through image_basic, whose pixels are ints.
void components_image_verdanta(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const thread_limit_for limit(state.range(1));
    image_basic src(n, n, 1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) src.set(x, y, discs().get(x, y));
    const rect_range r(0, n - 1, 0, n - 1);
    image_basic out(r, 1);
    int regions = out.connected_components(src, r, 1, 8);
    for (auto _ : state) {
        regions = out.connected_components(src, r, 1, 8);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.counters["regions"] = regions;
}

void border_verdanta(benchmark::State& state) {
    const image_basic& src = discs();
    image_basic out(whole, 1);
    int traces = out.border(src, whole, 1, 0);
    for (auto _ : state) {
        out.erase();
        traces = out.border(src, whole, 1, 0);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.counters["borders"] = traces;
}

// The pictures of the region rows: 0 the disc picture; 1 a photograph,
// scikit-image's camera (512 x 512, from its Debian package), 255 above its
// Otsu value and 0 elsewhere, as cv2.threshold with THRESH_OTSU gives it;
// 2 the same photograph's grey values. Empty when the photograph is missing.
const image_basic& region_picture(int k) {
    static const image_basic grey = [] {
        image_basic im;
        quiet q;
        if (im.file_read("/usr/lib/python3/dist-packages/skimage/data/camera.png") != 0) return image_basic();
        im.convert(1);
        return im;
    }();
    static const image_basic photo = [] {
        if (grey.empty()) return image_basic();
        image_basic im = grey;
        im.binarize(verdanta::otsu_threshold(grey) + 1, 255, 0);
        return im;
    }();
    return k == 0 ? discs() : k == 1 ? photo : grey;
}

rect_range whole_of(const image_basic& im) {
    return rect_range(0, static_cast<int>(im.width) - 1, 0, static_cast<int>(im.height) - 1);
}

// Labels with the table's area, box and centroid (what
// connectedComponentsWithStats gives), or with every column and the
// picture's own values as intensity: args (picture, threads, full).
void regions_verdanta(benchmark::State& state) {
    const image_basic& src = region_picture(static_cast<int>(state.range(0)));
    if (src.empty()) return state.SkipWithError("no photograph");
    verdanta::set_thread_limit(static_cast<unsigned>(state.range(1)));
    const verdanta::region_options options =
        state.range(2) ? verdanta::region_options{verdanta::region_columns::all, verdanta::view_of(src)}
                       : verdanta::region_options{verdanta::region_columns::area | verdanta::region_columns::box |
                                                  verdanta::region_columns::centroid};
    image_basic out(whole_of(src), 1);
    verdanta::region_table t;
    int regions = verdanta::connected_components(&out, src, whole_of(src), 1, 8, t, options);
    for (auto _ : state) {
        regions = verdanta::connected_components(&out, src, whole_of(src), 1, 8, t, options);
        benchmark::DoNotOptimize(out.pixels.data());
        benchmark::DoNotOptimize(t.area.data());
    }
    state.counters["regions"] = regions;
    verdanta::set_thread_limit(0);
}

// Otsu's value of 8-bit samples, as a caller holds them: args (picture).
void otsu_verdanta(benchmark::State& state) {
    const image_basic& im = region_picture(static_cast<int>(state.range(0)));
    if (im.empty()) return state.SkipWithError("no photograph");
    const std::vector<unsigned char> samples(im.pixels.begin(), im.pixels.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(verdanta::otsu_threshold(samples.data(), im.width, im.height, im.width));
}

// The same from image_basic's int pixels.
void otsu_image_verdanta(benchmark::State& state) {
    const image_basic& im = region_picture(static_cast<int>(state.range(0)));
    if (im.empty()) return state.SkipWithError("no photograph");
    for (auto _ : state) benchmark::DoNotOptimize(verdanta::otsu_threshold(im));
}

// The correlation scene: a smooth random picture, and the same picture moved
// by (5, -3) with a little noise; a 64 x 64 area searched with radius 16.
struct scene {
    image_basic a, b;
    rect_range r1{200, 263, 220, 283};
    int n = 16;
};

const scene& smooth_scene() {
    static const scene s = [] {
        constexpr int w = 512, h = 512;
        scene sc;
        sc.a.initialize(w, h, 1);
        sc.b.initialize(w, h, 1);
        lcg g{11};
        std::vector<int> noise(w * h), tmp(w * h);
        for (int& v : noise) v = g.in(0, 255);
        for (int pass = 0; pass < 3; ++pass) {  // box blur, rows then columns
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int sum = 0;
                    for (int k = -4; k <= 4; ++k) sum += noise[std::clamp(x + k, 0, w - 1) + y * w];
                    tmp[x + y * w] = sum / 9;
                }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int sum = 0;
                    for (int k = -4; k <= 4; ++k) sum += tmp[x + std::clamp(y + k, 0, h - 1) * w];
                    noise[x + y * w] = sum / 9;
                }
        }
        sc.a.pixels = noise;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sc.b.set(x, y, std::clamp(sc.a.get(x - 5, y + 3) + g.in(-2, 2), 0, 255));
        return sc;
    }();
    return s;
}

void search_verdanta(benchmark::State& state) {
    const scene& s = smooth_scene();
    quiet q;
    for (auto _ : state) {
        rect_range r1 = s.r1, r2 = s.r1;
        benchmark::DoNotOptimize(s.a.correlation_search(s.b, r1, r2, s.n));
    }
}

// One cell of the table of areas and radii: a side x side area at the
// middle of the smooth scene, radius n, on `threads` threads; args (side, n,
// threads). Both sides take the thread count from the arguments.
struct cell {
    rect_range r1;
    int n;
    unsigned threads;
};

cell cell_of(const benchmark::State& state) {
    const int side = static_cast<int>(state.range(0)), first = 256 - side / 2;
    return {rect_range(first, first + side - 1, first, first + side - 1), static_cast<int>(state.range(1)),
            static_cast<unsigned>(state.range(2))};
}

void search_cell_verdanta(benchmark::State& state) {
    const scene& s = smooth_scene();
    const cell c = cell_of(state);
    verdanta::set_thread_limit(c.threads);
    quiet q;
    for (auto _ : state) {
        rect_range r1 = c.r1, r2 = c.r1;
        benchmark::DoNotOptimize(s.a.correlation_search(s.b, r1, r2, c.n));
    }
    verdanta::set_thread_limit(0);
}

void search_literal(benchmark::State& state) {
    const scene& s = smooth_scene();
    std::string line;
    for (auto _ : state) {
        rect_range r2 = s.r1;
        benchmark::DoNotOptimize(reference::correlation_search(s.a, s.b, s.r1, r2, s.n, line));
    }
}

#ifdef VERDANTA_HAVE_OPENCV
cv::Mat as_mat(const image_basic& im) {
    cv::Mat m(static_cast<int>(im.height), static_cast<int>(im.width), CV_8U);
    for (std::size_t i = 0; i < im.pixels.size(); ++i) m.data[i] = static_cast<unsigned char>(im.pixels[i]);
    return m;
}

// As many threads as the library may use (it shares plane building, pass 2
// of the labelling and the rows of the search between them).
int threads() { return static_cast<int>(verdanta::thread_limit()); }

void labeling_opencv(benchmark::State& state) {
    cv::setNumThreads(threads());
    const cv::Mat src = as_mat(discs());
    cv::Mat labels;
    int count = cv::connectedComponents(src, labels, 8, CV_32S);
    for (auto _ : state) {
        count = cv::connectedComponents(src, labels, 8, CV_32S);
        benchmark::DoNotOptimize(labels.data);
    }
    state.counters["labels"] = count - 1;  // without the background
}

// The same as labeling_opencv at connectivity state.range(0).
void components_opencv(benchmark::State& state) {
    cv::setNumThreads(threads());
    const cv::Mat src = as_mat(discs());
    const int connectivity = static_cast<int>(state.range(0));
    cv::Mat labels;
    int count = cv::connectedComponents(src, labels, connectivity, CV_32S);
    for (auto _ : state) {
        count = cv::connectedComponents(src, labels, connectivity, CV_32S);
        benchmark::DoNotOptimize(labels.data);
    }
    state.counters["regions"] = count - 1;  // without the background
}

// The peer's side of components_view_verdanta: the same bytes, in place.
void components_view_opencv(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cv::setNumThreads(static_cast<int>(state.range(1)));
    const cv::Mat src(n, n, CV_8U, const_cast<std::uint8_t*>(disc_bytes(n).data()));
    cv::Mat labels;
    int count = cv::connectedComponents(src, labels, 8, CV_32S);
    for (auto _ : state) {
        count = cv::connectedComponents(src, labels, 8, CV_32S);
        benchmark::DoNotOptimize(labels.data);
    }
    state.counters["regions"] = count - 1;
    cv::setNumThreads(threads());
}

// connectedComponentsWithStats: args (picture, threads), as regions_verdanta.
void regions_opencv(benchmark::State& state) {
    const image_basic& im = region_picture(static_cast<int>(state.range(0)));
    if (im.empty()) return state.SkipWithError("no photograph");
    cv::setNumThreads(static_cast<int>(state.range(1)));
    const cv::Mat src = as_mat(im);
    cv::Mat labels, stats, centroids;
    int count = cv::connectedComponentsWithStats(src, labels, stats, centroids, 8, CV_32S);
    for (auto _ : state) {
        count = cv::connectedComponentsWithStats(src, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(labels.data);
        benchmark::DoNotOptimize(stats.data);
    }
    state.counters["regions"] = count - 1;  // without the background
    cv::setNumThreads(threads());
}

// cv::threshold with THRESH_OTSU: the value, and the picture split by it
// (OpenCV offers no call for the value alone). args (picture).
void otsu_opencv(benchmark::State& state) {
    const image_basic& im = region_picture(static_cast<int>(state.range(0)));
    if (im.empty()) return state.SkipWithError("no photograph");
    cv::setNumThreads(1);
    const cv::Mat src = as_mat(im);
    cv::Mat dst;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cv::threshold(src, dst, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
        benchmark::DoNotOptimize(dst.data);
    }
    cv::setNumThreads(threads());
}

void border_opencv(benchmark::State& state) {
    cv::setNumThreads(threads());
    const cv::Mat src = as_mat(discs());
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(src, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    for (auto _ : state) {
        cv::findContours(src, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
        benchmark::DoNotOptimize(contours.data());
    }
    state.counters["borders"] = static_cast<double>(contours.size());
}

// The peer's search: the best place of the window of radius n around r1,
// found by matchTemplate and minMaxLoc.
void time_match_template(benchmark::State& state, const rect_range& r1, int n) {
    const scene& s = smooth_scene();
    const cv::Mat a = as_mat(s.a), b = as_mat(s.b);
    const int size = r1.x2 - r1.x1 + 1;
    const cv::Mat templ = a(cv::Rect(r1.x1, r1.y1, size, size));
    const cv::Mat window = b(cv::Rect(r1.x1 - n, r1.y1 - n, size + 2 * n, size + 2 * n));
    cv::Mat result;
    double best;
    cv::Point at;
    for (auto _ : state) {
        cv::matchTemplate(window, templ, result, cv::TM_CCOEFF_NORMED);
        cv::minMaxLoc(result, nullptr, &best, nullptr, &at);
        benchmark::DoNotOptimize(best);
        benchmark::DoNotOptimize(at);
    }
}

void search_opencv(benchmark::State& state) {
    cv::setNumThreads(threads());
    time_match_template(state, smooth_scene().r1, smooth_scene().n);
}

// The peer's side of search_cell_verdanta.
void search_cell_opencv(benchmark::State& state) {
    const cell c = cell_of(state);
    cv::setNumThreads(static_cast<int>(c.threads));
    time_match_template(state, c.r1, c.n);
    cv::setNumThreads(threads());
}
#endif

// Refuses to time a search whose result differs from the literal one.
void check_search() {
    const scene& s = smooth_scene();
    rect_range r1 = s.r1, fast_r2 = s.r1, ref_r2 = s.r1;
    std::string want;
    const double ref = reference::correlation_search(s.a, s.b, s.r1, ref_r2, s.n, want);
    double fast;
    std::string got;
    {
        quiet q;
        fast = s.a.correlation_search(s.b, r1, fast_r2, s.n);
        got = q.out();
    }
    if (std::memcmp(&ref, &fast, sizeof ref) != 0 || got != want || fast_r2 != ref_r2) {
        std::fprintf(stderr, "correlation_search differs from the literal search\n");
        std::exit(1);
    }
    std::printf("correlation_search: identical to the literal search: %.17g, %s", fast, got.c_str());
}

// Refuses to time a labelling or border scan of the disc picture whose
// output differs from the literal passes.
void check_scans() {
    const image_basic& src = discs();
    image_basic fast(whole, 1), ref(whole, 1);
    std::string printed;
    int want = reference::labeling(ref, src, whole, 1, printed), got;
    {
        quiet q;
        got = fast.labeling(src, whole, 1);
        if (q.out() != printed) got = -1;
    }
    if (got != want || fast.pixels != ref.pixels) {
        std::fprintf(stderr, "labeling differs from the literal passes\n");
        std::exit(1);
    }
    fast.erase();
    ref.erase();
    want = reference::border(ref, src, whole, 1);
    if (fast.border(src, whole, 1, 0) != want || fast.pixels != ref.pixels) {
        std::fprintf(stderr, "border differs from the literal scan\n");
        std::exit(1);
    }
    std::printf("labeling and border: identical to the literal passes\n");
}

class collecting_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> real, cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) {
                const std::string& args = r.run_name.args;
                const std::string name = r.run_name.function_name + (args.empty() ? "" : "/" + args);
                real[name] = r.GetAdjustedRealTime();
                cpu[name] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(labeling_verdanta)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(components_verdanta)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
// Sides across the cache: 256 (in it), 1024 (4 MiB of int labels), 4096; at 1 and 2 threads.
void component_cells(benchmark::internal::Benchmark* b) {
    for (const int threads : {1, 2})
        for (const int n : {256, 1024, 4096}) b->Args({n, threads});
}
BENCHMARK(components_view_verdanta)->Apply(component_cells)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(components_image_verdanta)->Apply(component_cells)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(border_verdanta)->Unit(benchmark::kMillisecond)->UseRealTime();
// The region rows: the disc picture and the photograph, at 1 and 2 threads.
void region_args(benchmark::internal::Benchmark* b) {
    for (const int picture : {0, 1})
        for (const int threads : {1, 2}) b->Args({picture, threads, 0});
}
BENCHMARK(regions_verdanta)->Apply(region_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(regions_verdanta)->Args({0, 2, 1})->Args({1, 2, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(otsu_verdanta)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(otsu_image_verdanta)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(search_verdanta)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(search_literal)->Unit(benchmark::kMillisecond)->UseRealTime();
// The table of areas and radii, at 1 and 2 threads.
void search_cells(benchmark::internal::Benchmark* b) {
    for (const int threads : {1, 2})
        for (const int side : {16, 64, 128})
            for (const int n : {4, 16, 64}) b->Args({side, n, threads});
}
BENCHMARK(search_cell_verdanta)->Apply(search_cells)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
#ifdef VERDANTA_HAVE_OPENCV
BENCHMARK(search_cell_opencv)->Apply(search_cells)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.1);
BENCHMARK(labeling_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(components_opencv)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(components_view_opencv)->Apply(component_cells)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(regions_opencv)->Apply(region_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(otsu_opencv)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(border_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(search_opencv)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    check_search();
    check_scans();
    std::printf("threads: up to %u on both sides\n", verdanta::thread_limit());
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Wall time on both sides; for the single-threaded pairs also the time
    // that the calling thread spent, which a busy machine disturbs less.
    auto ratio = [&](const char* what, const char* slow, const char* fast, bool with_cpu) {
        if (!reporter.real.count(slow) || !reporter.real.count(fast)) return;
        std::printf("%-40s %6.2fx wall", what, reporter.real[slow] / reporter.real[fast]);
        if (with_cpu) std::printf("   %6.2fx thread time", reporter.cpu[slow] / reporter.cpu[fast]);
        std::printf("\n");
    };
    ratio("labeling vs connectedComponents", "labeling_opencv", "labeling_verdanta", true);
    ratio("connected_components vs connectedComponents", "components_opencv/8", "components_verdanta/8", true);
    ratio("the same, 4-connected", "components_opencv/4", "components_verdanta/4", true);
    for (const int threads : {1, 2})
        for (const int n : {256, 1024, 4096}) {
            char what[96], peer[64], view[64], image[64];
            std::snprintf(peer, sizeof peer, "components_view_opencv/%d/%d", n, threads);
            std::snprintf(view, sizeof view, "components_view_verdanta/%d/%d", n, threads);
            std::snprintf(image, sizeof image, "components_image_verdanta/%d/%d", n, threads);
            std::snprintf(what, sizeof what, "components %d² %dt, uint8 view vs cv", n, threads);
            ratio(what, peer, view, threads == 1);
            std::snprintf(what, sizeof what, "components %d² %dt, image_basic vs cv", n, threads);
            ratio(what, peer, image, threads == 1);
        }
    ratio("border vs findContours", "border_opencv", "border_verdanta", true);
    for (const char* picture : {"0", "1"})
        for (const char* threads : {"1", "2"}) {
            const std::string what = std::string("regions vs connectedComponentsWithStats, ") +
                                     (picture[0] == '0' ? "discs, " : "photo, ") + threads + " thread(s)";
            const std::string tail = std::string("/") + picture + "/" + threads;
            ratio(what.c_str(), ("regions_opencv" + tail).c_str(), ("regions_verdanta" + tail + "/0").c_str(), false);
        }
    ratio("otsu_threshold vs threshold OTSU, discs", "otsu_opencv/0", "otsu_verdanta/0", false);
    ratio("otsu_threshold vs threshold OTSU, photo", "otsu_opencv/2", "otsu_verdanta/2", false);
    ratio("correlation_search vs literal search", "search_literal", "search_verdanta", false);
    ratio("correlation_search vs matchTemplate", "search_opencv", "search_verdanta", false);
    benchmark::Shutdown();
    return 0;
}
