// TIFF reading and writing of a 4096 x 4096 picture, side by side with libtiff
// doing the same work, and the cost of only widening the bytes into ints.
// After the runs it prints the ratios and the peak memory of one read.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "files/byte_order.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using bench::quiet;

constexpr std::uint32_t side = 4096;
const char* const mode_name[] = {"", "8-bit", "16-bit", "24-bit"};

std::filesystem::path work_dir() {
    static const std::filesystem::path dir = bench::work_dir("verdanta_bench_tiff");
    return dir;
}

std::string file_for(int mode) { return (work_dir() / ("in" + std::to_string(mode) + ".tiff")).string(); }

image_basic test_picture(int mode) {
    image_basic im(side, side, mode);
    std::uint32_t seed = 1;
    for (int& v : im.pixels) v = static_cast<int>((seed = seed * 1664525u + 1013904223u) >> 4);
    return im;
}

void widen_row(const unsigned char* src, int* dst, std::uint32_t n, int mode) {
    using verdanta::detail::byte_order;
    for (std::uint32_t x = 0; x < n; ++x) {
        if (mode == 1) dst[x] = src[x];
        if (mode == 2) dst[x] = verdanta::detail::load_u16(src + 2 * x, byte_order::little);
        if (mode == 3) dst[x] = static_cast<int>(verdanta::detail::load_u24_le(src + 3 * x));
    }
}

void read_ours(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    quiet q;
    image_basic im(side, side, mode);  // storage at hand, like the peer's array
    for (auto _ : state) {
        if (im.file_read_tiff(file_for(mode)) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(im.pixels.data());
    }
}

// The same into a new image each time, as a program opening a picture does:
// getting and first touching the storage is part of the read.
void read_ours_new(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    quiet q;
    for (auto _ : state) {
        image_basic im;
        if (im.file_read_tiff(file_for(mode)) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(im.pixels.data());
    }
}

// The peer: libtiff, scanline by scanline, bottom row first into an int array.
void read_libtiff(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    std::vector<int> pixels(std::size_t{side} * side);
    for (auto _ : state) {
        TIFF* t = TIFFOpen(file_for(mode).c_str(), "r");
        std::uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
        for (std::uint32_t y = 0; y < h; ++y) {
            TIFFReadScanline(t, line.data(), y);
            widen_row(line.data(), pixels.data() + std::size_t{h - 1 - y} * w, w, mode);
        }
        TIFFClose(t);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// The floor: the pixel bytes already in memory, only widened into ints.
void widen_only(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    std::ifstream f(file_for(mode), std::ios::binary);
    std::vector<unsigned char> bytes(std::filesystem::file_size(file_for(mode)));
    f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const unsigned char* data = bytes.data() + (mode == 3 ? 182 : 174);
    const std::size_t row = std::size_t{side} * static_cast<unsigned>(mode);
    std::vector<int> pixels(std::size_t{side} * side);
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < side; ++y)
            widen_row(data + y * row, pixels.data() + std::size_t{side - 1 - y} * side, side, mode);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// The memory regime of the machine: one plain read-write pass over 64 MiB.
// Reading is mostly memory traffic, so figures from two machines compare
// only beside this row's.
void plain_pass_64mib(benchmark::State& state) {
    std::vector<int> v(std::size_t{16} << 20, 1);
    for (auto _ : state) {
        for (int& x : v) x += 1;
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
}

void write_ours(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const image_basic im = test_picture(mode);
    const std::string path = (work_dir() / "out_ours.tiff").string();
    quiet q;
    for (auto _ : state)
        if (im.file_write_tiff(path) != 0) state.SkipWithError("write failed");
}

// The peer writes the same layout: little endian, one strip, top row first.
void write_libtiff(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const image_basic im = test_picture(mode);
    const std::string path = (work_dir() / "out_libtiff.tiff").string();
    std::vector<unsigned char> line(std::size_t{side} * static_cast<unsigned>(mode));
    for (auto _ : state) {
        TIFF* t = TIFFOpen(path.c_str(), "wl");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, mode == 2 ? 16 : 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, mode == 3 ? 3 : 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, mode == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, side);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 96.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 96.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        for (std::uint32_t y = 0; y < side; ++y) {
            const int* row = im.pixels.data() + std::size_t{side - 1 - y} * side;
            for (std::uint32_t x = 0; x < side; ++x) {
                if (mode == 1) line[x] = static_cast<unsigned char>(row[x]);
                if (mode == 2) reinterpret_cast<std::uint16_t*>(line.data())[x] = static_cast<std::uint16_t>(row[x]);
                if (mode == 3) verdanta::detail::store_u24_le(line.data() + 3 * x, static_cast<std::uint32_t>(row[x]));
            }
            TIFFWriteScanline(t, line.data(), y);
        }
        TIFFClose(t);
    }
}

// The typed door, and OpenCV's imread: both make a new picture of the
// file's own samples.
void read_typed_new(benchmark::State& state) { bench::time_typed_read(state, file_for(static_cast<int>(state.range(0)))); }
#ifdef VERDANTA_HAVE_OPENCV
void read_opencv(benchmark::State& state) { bench::time_imread(state, file_for(static_cast<int>(state.range(0)))); }
BENCHMARK(read_opencv)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MinTime(0.5);
#endif

BENCHMARK(read_ours)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(read_typed_new)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(read_ours_new)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(read_libtiff)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(widen_only)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(plain_pass_64mib)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(write_ours)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(write_libtiff)->DenseRange(1, 3)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Keeps the processor time per iteration of every run, by name: the machine
// may be shared, and wall time would count the other users.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.run_name.function_name + "/" + r.run_name.args] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

long status_kib(const char* field) {
    std::ifstream s("/proc/self/status");
    std::string line;
    while (std::getline(s, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Peak memory of one read into a new image, measured in a child process so
// that nothing else of this run counts.
long read_peak_kib(int mode) {
    int fd[2];
    if (pipe(fd) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const long before = status_kib("VmRSS:");
        long grown = -1;
        {
            quiet q;
            image_basic im;
            if (im.file_read_tiff(file_for(mode)) == 0) grown = status_kib("VmHWM:") - before;
        }
        if (write(fd[1], &grown, sizeof grown) != sizeof grown) _exit(1);
        _exit(0);
    }
    close(fd[1]);
    long grown = -1;
    if (read(fd[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(fd[0]);
    waitpid(child, nullptr, 0);
    return grown;
}

}  // namespace

int main(int argc, char** argv) {
    {
        quiet q;
        for (int mode = 1; mode <= 3; ++mode) test_picture(mode).file_write_tiff(file_for(mode));
    }
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& t = reporter.seconds;
    // Time of benchmark `a` over that of `b`, both with the argument `mode`.
    auto ratio = [&t](std::string a, std::string b, int mode) {
        a += '/';
        a += static_cast<char>('0' + mode);
        b += '/';
        b += static_cast<char>('0' + mode);
        return t.count(a) && t.count(b) && t[b] > 0 ? t[a] / t[b] : -1.0;
    };
    std::printf("\n%ux%u                 ours/libtiff read (<= 0.5)  into a new image (<= 1.0)"
                "  ours/widening (aim <= 1.5)  ours/libtiff write (<= 1.0)  read peak over 4N\n",
                side, side);
    for (int mode = 1; mode <= 3; ++mode) {
        const long peak = read_peak_kib(mode);
        const long four_n = 4L * side * side / 1024;
        std::printf("%-22s %26.2f %26.2f %27.2f %28.2f  %+8.1f MiB\n", mode_name[mode],
                    ratio("read_ours", "read_libtiff", mode), ratio("read_ours_new", "read_libtiff", mode),
                    ratio("read_ours", "widen_only", mode), ratio("write_ours", "write_libtiff", mode),
                    peak < 0 ? -1.0 : (peak - four_n) / 1024.0);
    }
    std::printf("\n%ux%u against OpenCV's imread   new typed picture (<= 0.5)  new image\n", side, side);
    for (int mode = 1; mode <= 3; ++mode)
        std::printf("%-22s %36.2f %11.2f\n", mode_name[mode], ratio("read_typed_new", "read_opencv", mode),
                    ratio("read_ours_new", "read_opencv", mode));
    if (t.count("plain_pass_64mib/"))
        std::printf("memory regime: a plain 64 MiB read-write pass takes %.2f ms\n", 1e3 * t["plain_pass_64mib/"]);
    std::filesystem::remove_all(work_dir());
    return 0;
}
