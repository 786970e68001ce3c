// PNG and JPEG reading and writing, side by side with OpenCV's imread and
// imwrite of the same pictures (libpng and libjpeg-turbo behind OpenCV; our
// own PNG chunk layer around libdeflate, and the same libjpeg-turbo, behind
// us), one thread on both sides.
//
// The pictures: 2048 x 2048 smooth ramps with a little noise, as a
// photograph is (colour, 8-bit grey, 16-bit grey), and ImageMagick's own
// pictures scaled up (wizard:, rose:, logo:), plasma: fractal noise, rendered
// text as a screenshot is, and the wizard reduced to 32 colours as a painting
// of few colours is. Each side writes at its default settings; the files read
// are OpenCV's, so that both sides decode the same bytes. Reads go into one
// image that is read again and again, as a program reading picture after
// picture would. JPEG at quality 90 on both sides. Each write reports its
// file's size (counter "file_bytes"). After the runs it prints the ratios of
// CPU time and of file size (ours / OpenCV).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
constexpr int jpeg_quality = 90;

// The pictures, by benchmark argument: how each is made, and whether it is
// written as PNG or JPEG.
struct kind {
    const char* name;
    int mode;                   // colour mode of the picture
    const char* magick;         // ImageMagick's options that make it; null: test_picture
    bool jpeg;
};
const kind kinds[] = {
    {"PNG photo", 3, nullptr, false},
    {"PNG 8-bit grey", 1, nullptr, false},
    {"PNG 16-bit grey", 2, nullptr, false},
    {"PNG wizard", 3, "wizard: -resize 600%", false},
    {"PNG rose", 3, "rose: -resize 2048x", false},
    {"PNG logo", 3, "logo: -resize 300%", false},
    {"PNG plasma", 3, "-seed 5 -size 1600x1600 plasma:fractal", false},
    {"PNG text", 3,
     "-size 1600x1000 xc:white -fill black -font DejaVu-Sans -pointsize 13 -annotate +10+16 @TEXT",
     false},
    {"PNG few colours", 3, "wizard: -resize 600% -colors 32", false},
    {"JPEG colour", 3, nullptr, true},
    {"JPEG grey", 1, nullptr, true},
};
constexpr int kind_count = static_cast<int>(sizeof kinds / sizeof kinds[0]);

std::filesystem::path work_dir() {
    static const std::filesystem::path dir = bench::work_dir("verdanta_bench_png_jpeg");
    return dir;
}

std::string file_for(int k) { return (work_dir() / ("in" + std::to_string(k) + (kinds[k].jpeg ? ".jpg" : ".png"))).string(); }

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

// The picture of kind k: made here, or by ImageMagick (as a PNG that OpenCV
// reads and we read); an empty image when ImageMagick fails.
image_basic picture_of(int k) {
    const kind& d = kinds[k];
    if (!d.magick) return test_picture(d.mode);
    std::string options = d.magick;
    if (const auto at = options.find("@TEXT"); at != std::string::npos) {
        // Sixty lines of text, as ImageMagick's annotation takes them.
        std::string text = "\"";
        for (int line = 0; line < 60; ++line)
            text += std::to_string(line) + "  The quick brown fox jumps over the lazy dog; Pack my box with five dozen "
                    "liquor jugs. 0123456789 (" + std::to_string(line * 37 % 1000) + ")\\n";
        options.replace(at, 5, text + "\"");
    }
    const std::string made = (work_dir() / ("made" + std::to_string(k) + ".png")).string();
    const std::string command = "convert " + options + " -alpha off -depth 8 -define png:color-type=2 " + made;
    image_basic im;
    quiet q;
    if (std::system(command.c_str()) != 0 || im.file_read(made) != 0) return {};
    return im;
}

const image_basic& picture(int k) {
    static std::vector<image_basic> made(kind_count);
    if (made[k].empty()) made[k] = picture_of(k);
    return made[k];
}

std::vector<int> opencv_options(int k) {
    if (kinds[k].jpeg) return {cv::IMWRITE_JPEG_QUALITY, jpeg_quality};
    return {};  // imwrite's default for PNG
}

constexpr verdanta::write_options our_options{jpeg_quality, -1};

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
    const image_basic& im = picture(k);
    const std::string path = (work_dir() / (kinds[k].jpeg ? "out_ours.jpg" : "out_ours.png")).string();
    const verdanta::image_format format = kinds[k].jpeg ? verdanta::image_format::jpeg : verdanta::image_format::png;
    quiet q;
    for (auto _ : state)
        if (im.file_write(path, format, our_options) != 0) state.SkipWithError("write failed");
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void write_opencv(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    const cv::Mat m = as_mat(picture(k));
    const std::string path = (work_dir() / (kinds[k].jpeg ? "out_opencv.jpg" : "out_opencv.png")).string();
    for (auto _ : state)
        if (!cv::imwrite(path, m, opencv_options(k))) state.SkipWithError("imwrite failed");
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

// Every run is repeated; the ratios compare the least times.
void setup(benchmark::internal::Benchmark* b) {
    b->DenseRange(0, kind_count - 1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("min", least);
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
    for (int k = 0; k < kind_count; ++k) {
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
    for (int k = 0; k < kind_count; ++k)
        if (picture(k).empty() || !cv::imwrite(file_for(k), as_mat(picture(k)), opencv_options(k))) {
            std::fprintf(stderr, "bench_png_jpeg: could not make the picture \"%s\"\n", kinds[k].name);
            return 1;
        }
    if (!same_pictures()) {
        std::fprintf(stderr, "bench_png_jpeg: our readers and OpenCV disagree on the test pictures\n");
        return 1;
    }
    const bench::ratios ratio = bench::run_interleaved(argc, argv);
    std::printf("\n%-18s %11s  ours/OpenCV: read (PNG <= 0.8)  typed read  write time (PNG <= 1.0)  file size (PNG <= 1.0)\n",
                "picture", "size");
    for (int k = 0; k < kind_count; ++k) {
        const std::string a = std::string("/").append(std::to_string(k));
        std::printf("%-18s %5ux%-5u %30.2f %11.2f %24.2f %23.2f\n", kinds[k].name, picture(k).width, picture(k).height,
                    ratio("read_ours" + a, "read_opencv" + a), ratio("read_typed_new" + a, "read_opencv" + a),
                    ratio("write_ours" + a, "write_opencv" + a), ratio.sizes("write_ours" + a, "write_opencv" + a));
    }
    std::filesystem::remove_all(work_dir());
    return 0;
}
