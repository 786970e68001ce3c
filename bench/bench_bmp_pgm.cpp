// BMP and PGM reading and BMP writing of a 4096 x 4096 picture, side by side
// with OpenCV's imread and imwrite of the same files. Reads go into one image
// that is read again and again, and into a new image each time, which adds
// getting and first touching 64 MiB of int storage (four times OpenCV's
// bytes, and beyond what the C library keeps for reuse). After the runs it
// prints the ratios of CPU time (ours / OpenCV; at most 1 is the aim).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifdef VERDANTA_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#endif

#include "bench_support.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using bench::least;
using bench::quiet;

constexpr std::uint32_t side = 4096;

// The three kinds of file, by benchmark argument.
enum kind { bmp8, bmp24, pgm };
const char* const kind_name[] = {"8-bit BMP", "24-bit BMP", "8-bit PGM"};

std::filesystem::path work_dir() {
    static const std::filesystem::path dir = bench::work_dir("verdanta_bench_bmp_pgm");
    return dir;
}

std::string file_for(int k) {
    return (work_dir() / (k == pgm ? "in.pgm" : k == bmp8 ? "in8.bmp" : "in24.bmp")).string();
}

image_basic test_picture(int mode) {
    image_basic im(side, side, mode);
    std::uint32_t seed = 1;
    const std::uint32_t mask = mode == 1 ? 0xff : 0xffffff;
    for (int& v : im.pixels) v = static_cast<int>(((seed = seed * 1664525u + 1013904223u) >> 4) & mask);
    return im;
}

// Written in one piece, as our BMP writer writes in large pieces: how a file
// was written shapes how fast the page cache hands it out again.
void write_pgm(const image_basic& im, const std::string& path) {
    std::string data = "P5\n" + std::to_string(im.width) + " " + std::to_string(im.height) + "\n255\n";
    for (std::uint32_t y = im.height; y-- > 0;)
        for (std::uint32_t x = 0; x < im.width; ++x)
            data += static_cast<char>(im.get(static_cast<int>(x), static_cast<int>(y)));
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

int read(image_basic& im, int k) { return k == pgm ? im.file_read_pgm(file_for(k)) : im.file_read_bitmap(file_for(k)); }

// Into an image that already holds a picture of the size: one read before the
// timing sizes it, as a program that reads picture after picture would have.
void read_ours(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    quiet q;
    image_basic im;
    read(im, k);
    for (auto _ : state) {
        if (read(im, k) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(im.pixels.data());
    }
}

// The same into a new image each time, as imread makes a new matrix.
void read_ours_new(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    quiet q;
    for (auto _ : state) {
        image_basic im;
        if (read(im, k) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(im.pixels.data());
    }
}

void write_ours(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const image_basic im = test_picture(k == bmp24 ? 3 : 1);
    const std::string path = (work_dir() / "out_ours.bmp").string();
    quiet q;
    for (auto _ : state)
        if (im.file_write_bitmap(path) != 0) state.SkipWithError("write failed");
}

// Every run is repeated; the ratios compare the least times.
void setup(benchmark::internal::Benchmark* b, int last_kind) {
    b->DenseRange(bmp8, last_kind)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", least);
}

// The typed door: 1 byte a sample, 3 a colour pixel, as imread holds them.
void read_typed_new(benchmark::State& state) { bench::time_typed_read(state, file_for(static_cast<int>(state.range(0)))); }

BENCHMARK(read_ours)->Apply([](auto* b) { setup(b, pgm); });
BENCHMARK(read_typed_new)->Apply([](auto* b) { setup(b, pgm); });
BENCHMARK(read_ours_new)->Apply([](auto* b) { setup(b, pgm); });
BENCHMARK(write_ours)->Apply([](auto* b) { setup(b, bmp24); });

#ifdef VERDANTA_HAVE_OPENCV
void read_opencv(benchmark::State& state) { bench::time_imread(state, file_for(static_cast<int>(state.range(0)))); }

// The same picture as OpenCV holds it: top row first, blue, green, red.
cv::Mat as_mat(const image_basic& im) {
    const bool colour = im.color_mode == 3;
    cv::Mat m(static_cast<int>(im.height), static_cast<int>(im.width), colour ? CV_8UC3 : CV_8UC1);
    for (int y = 0; y < m.rows; ++y) {
        unsigned char* row = m.ptr<unsigned char>(m.rows - 1 - y);
        for (int x = 0; x < m.cols; ++x) {
            const int v = im.get(x, y);
            if (colour) {
                row[3 * x] = static_cast<unsigned char>(v >> 16);
                row[3 * x + 1] = static_cast<unsigned char>(v >> 8);
                row[3 * x + 2] = static_cast<unsigned char>(v);
            } else {
                row[x] = static_cast<unsigned char>(v);
            }
        }
    }
    return m;
}

void write_opencv(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const cv::Mat m = as_mat(test_picture(k == bmp24 ? 3 : 1));
    const std::string path = (work_dir() / "out_opencv.bmp").string();
    for (auto _ : state)
        if (!cv::imwrite(path, m)) state.SkipWithError("imwrite failed");
}

BENCHMARK(read_opencv)->Apply([](auto* b) { setup(b, pgm); });
BENCHMARK(write_opencv)->Apply([](auto* b) { setup(b, bmp24); });

// Both sides must decode the same picture, or the times compare different work.
bool same_pictures() {
    for (int k = bmp8; k <= pgm; ++k) {
        quiet q;
        image_basic im;
        if (read(im, k) != 0) return false;
        const cv::Mat m = cv::imread(file_for(k), cv::IMREAD_UNCHANGED);
        const cv::Mat ours = as_mat(im);
        if (m.size() != ours.size() || m.type() != ours.type()) return false;
        if (cv::countNonZero(m.reshape(1) != ours.reshape(1)) != 0) return false;
    }
    return true;
}
#else
bool same_pictures() { return true; }
#endif

}  // namespace

int main(int argc, char** argv) {
    {
        quiet q;
        const image_basic grey = test_picture(1);
        grey.file_write_bitmap(file_for(bmp8));
        test_picture(3).file_write_bitmap(file_for(bmp24));
        write_pgm(grey, file_for(pgm));
    }
    if (!same_pictures()) {
        std::fprintf(stderr, "bench_bmp_pgm: our readers and OpenCV disagree on the test pictures\n");
        return 1;
    }
    const bench::ratios ratio = bench::run_interleaved(argc, argv);
    std::printf("\n%ux%u  ours/OpenCV read (<= 1.0)  same, into a new image (<= 1.5)  ours/OpenCV write (<= 1.0)"
                "  new typed picture (BMP <= 0.5, PGM <= 0.8)\n",
                side, side);
    for (int k = bmp8; k <= pgm; ++k) {
        std::string a = "/";
        a += std::to_string(k);
        std::printf("%-12s %22.2f %30.2f", kind_name[k], ratio("read_ours" + a, "read_opencv" + a),
                    ratio("read_ours_new" + a, "read_opencv" + a));
        if (k != pgm)
            std::printf(" %27.2f", ratio("write_ours" + a, "write_opencv" + a));
        else
            std::printf(" %27s", "-");
        std::printf(" %42.2f\n", ratio("read_typed_new" + a, "read_opencv" + a));
    }
    std::filesystem::remove_all(work_dir());
    return 0;
}
