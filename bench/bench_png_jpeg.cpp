// PNG and JPEG reading and writing of a 2048 x 2048 picture, side by side
// with OpenCV's imread and imwrite of the same files (libpng and
// libjpeg-turbo behind OpenCV; libspng and the same libjpeg-turbo behind us).
// The files are OpenCV's, so that both sides decode the same bytes; the
// picture is smooth with some noise, as a photograph is. Reads go into one
// image that is read again and again, as a program reading picture after
// picture would. Writes are at the same zlib level (6, the format's default)
// and the same JPEG quality (90). After the runs it prints the ratios of CPU
// time (ours / OpenCV; at most 1 is the goal).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "bench_support.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace {

using bench::least;
using bench::quiet;

constexpr std::uint32_t side = 2048;
constexpr int png_level = 6;
constexpr int jpeg_quality = 90;

// The kinds of file, by benchmark argument.
enum kind { png24, png8, png16, jpeg24, jpeg8 };
const char* const kind_name[] = {"PNG 24-bit", "PNG 8-bit", "PNG 16-bit", "JPEG colour", "JPEG grey"};
constexpr int modes[] = {3, 1, 2, 3, 1};
bool is_png(int k) { return k <= png16; }

std::filesystem::path work_dir() {
    static const std::filesystem::path dir = bench::work_dir("verdanta_bench_png_jpeg");
    return dir;
}

std::string file_for(int k) { return (work_dir() / ("in" + std::to_string(k) + (is_png(k) ? ".png" : ".jpg"))).string(); }

// Smooth ramps with a little noise: compresses as photographs do, not as
// noise (which deflate stores) nor as flat colour (which it erases).
image_basic test_picture(int mode) {
    image_basic im(side, side, mode);
    std::uint32_t seed = 1;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const int noise = static_cast<int>((seed = seed * 1664525u + 1013904223u) >> 29);
            const int a = static_cast<int>((x + y) / 16) + noise, b = static_cast<int>(x / 8) + noise,
                      c = static_cast<int>(y / 8) + noise;
            const int v = mode == 3 ? (a & 0xff) | (b & 0xff) << 8 | (c & 0xff) << 16
                          : mode == 2 ? static_cast<int>((x * 16 + y * 15 + static_cast<std::uint32_t>(noise)) & 0xffff)
                                      : a & 0xff;
            im.pixels[std::size_t{y} * side + x] = v;
        }
    return im;
}

// The same picture as OpenCV holds it: top row first, blue, green, red.
cv::Mat as_mat(const image_basic& im) {
    const int type = im.color_mode == 3 ? CV_8UC3 : im.color_mode == 2 ? CV_16UC1 : CV_8UC1;
    cv::Mat m(static_cast<int>(im.height), static_cast<int>(im.width), type);
    for (int y = 0; y < m.rows; ++y) {
        const int* row = im.pixels.data() + std::size_t(m.rows - 1 - y) * im.width;
        for (int x = 0; x < m.cols; ++x) {
            const int v = row[x];
            if (type == CV_8UC3)
                m.at<cv::Vec3b>(y, x) = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                         static_cast<unsigned char>(v)};
            else if (type == CV_16UC1)
                m.at<std::uint16_t>(y, x) = static_cast<std::uint16_t>(v);
            else
                m.at<unsigned char>(y, x) = static_cast<unsigned char>(v);
        }
    }
    return m;
}

std::vector<int> opencv_options(int k) {
    if (is_png(k)) return {cv::IMWRITE_PNG_COMPRESSION, png_level};
    return {cv::IMWRITE_JPEG_QUALITY, jpeg_quality};
}

constexpr verdanta::write_options our_options{jpeg_quality, png_level};

void read_ours(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    quiet q;
    image_basic im;
    im.file_read(file_for(k));
    for (auto _ : state) {
        if (im.file_read(file_for(k)) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(im.pixels.data());
    }
}

void read_opencv(benchmark::State& state) { bench::time_imread(state, file_for(static_cast<int>(state.range(0)))); }

void write_ours(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const image_basic im = test_picture(modes[k]);
    const std::string path = (work_dir() / (is_png(k) ? "out_ours.png" : "out_ours.jpg")).string();
    const verdanta::image_format format = is_png(k) ? verdanta::image_format::png : verdanta::image_format::jpeg;
    quiet q;
    for (auto _ : state)
        if (im.file_write(path, format, our_options) != 0) state.SkipWithError("write failed");
}

void write_opencv(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const cv::Mat m = as_mat(test_picture(modes[k]));
    const std::string path = (work_dir() / (is_png(k) ? "out_opencv.png" : "out_opencv.jpg")).string();
    for (auto _ : state)
        if (!cv::imwrite(path, m, opencv_options(k))) state.SkipWithError("imwrite failed");
}

// Every run is repeated; the ratios compare the least times.
void setup(benchmark::internal::Benchmark* b) {
    b->DenseRange(png24, jpeg8)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", least);
}

// The typed door: the decoders' rows straight into 8- or 16-bit samples.
void read_typed_new(benchmark::State& state) { bench::time_typed_read(state, file_for(static_cast<int>(state.range(0)))); }

BENCHMARK(read_ours)->Apply(setup);
BENCHMARK(read_typed_new)->Apply(setup);
BENCHMARK(read_opencv)->Apply(setup);
BENCHMARK(write_ours)->Apply(setup);
BENCHMARK(write_opencv)->Apply(setup);

// Both sides must decode the same picture, or the times compare different work.
bool same_pictures() {
    for (int k = png24; k <= jpeg8; ++k) {
        quiet q;
        image_basic im;
        if (im.file_read(file_for(k)) != 0) return false;
        const cv::Mat m = cv::imread(file_for(k), cv::IMREAD_UNCHANGED);
        const cv::Mat ours = as_mat(im);
        if (m.size() != ours.size() || m.type() != ours.type()) return false;
        if (cv::countNonZero(m.reshape(1) != ours.reshape(1)) != 0) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int k = png24; k <= jpeg8; ++k)
        if (!cv::imwrite(file_for(k), as_mat(test_picture(modes[k])), opencv_options(k))) {
            std::fprintf(stderr, "bench_png_jpeg: imwrite failed\n");
            return 1;
        }
    if (!same_pictures()) {
        std::fprintf(stderr, "bench_png_jpeg: our readers and OpenCV disagree on the test pictures\n");
        return 1;
    }
    const bench::ratios ratio = bench::run_interleaved(argc, argv);
    std::printf("\n%ux%u    ours/OpenCV read (<= 1.0)  ours/OpenCV write (<= 1.0 for PNG)  typed read (grey <= 1.0)\n",
                side, side);
    for (int k = png24; k <= jpeg8; ++k) {
        std::string a = "/";
        a += std::to_string(k);
        std::printf("%-12s %24.2f %34.2f %25.2f\n", kind_name[k], ratio("read_ours" + a, "read_opencv" + a),
                    ratio("write_ours" + a, "write_opencv" + a), ratio("read_typed_new" + a, "read_opencv" + a));
    }
    std::filesystem::remove_all(work_dir());
    return 0;
}
