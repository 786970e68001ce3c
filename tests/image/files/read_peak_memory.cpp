// What one read costs in memory, measured as the peak resident size of a
// child process that does nothing else: for every file, refused or read, and
// whether it comes by name, from memory or through a pipe, the read adds at
// most 4 bytes per file byte (the pixels are 4-byte ints) plus 2 MiB (the row
// buffer, or the band of a pipe's spool). Small files that declare 30000 x
// 30000 pixels, and strips that all share the same bytes, must be refused
// before anything is sized for them; through a pipe, which cannot tell its
// length, before more than the bytes it held. Pictures that come out of a
// decoder (PNG, JPEG) may hold far more pixels than bytes: those cost their
// ints and the decoder's bounded working set (for PNG, which inflates its
// image data whole, the stored samples once more). Built without the sanitizers,
// whose allocator would hide what the library asks for.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "image/files/file_test_support.hpp"
#include "support/pipes.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/typed_image.hpp"

namespace {

using file_test::byte_order;
using file_test::bytes;
using file_test::tail_at;
using file_test::tiff_entry;
using test_support::scratch_dir;
using test_support::write_bytes;
using enum file_test::tiff_type;

long status_kib(const char* field) {
    std::ifstream s("/proc/self/status");
    for (std::string line; std::getline(s, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

struct peak {
    int result = -2;  // of file_read in the child; -2 when it did not finish
    long added_kib = -1;
};

enum class source { file, span, pipe };
constexpr source sources[] = {source::file, source::span, source::pipe};
const char* const source_names[] = {"by name", "from memory", "through a pipe"};

// Reads the file into a new image (or, `typed`, a new typed picture) in a
// child process, which tells the growth of its peak resident size over what
// it held before the read: the bytes in memory, or the pipe and its feeding
// thread, are there before.
peak read_in_child(const std::string& path, source from, bool typed = false) {
    std::cout.flush();
    std::cerr.flush();
    int fd[2];
    if (pipe(fd) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        std::cout.setstate(std::ios::badbit);  // the reader's lines are not the point here
        std::cerr.setstate(std::ios::badbit);
        const test_support::bytes data = from == source::file ? test_support::bytes() : test_support::read_bytes(path);
        std::optional<test_support::pipe_feed> feed;
        if (from == source::pipe) feed.emplace(data);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here, where allowed
        const long before = status_kib("VmRSS:");
        image_basic im;
        verdanta::typed_image pic;
        const int result = typed ? (from == source::file   ? verdanta::file_read(pic, path)
                                    : from == source::span ? verdanta::file_read(pic, data.data(), data.size())
                                                           : verdanta::file_read(pic, feed->path()))
                           : from == source::file ? im.file_read(path)
                           : from == source::span ? im.file_read(data)
                                                  : im.file_read(feed->path());
        const long report[2] = {result, status_kib("VmHWM:") - before};
        _exit(write(fd[1], report, sizeof report) == sizeof report ? 0 : 1);
    }
    close(fd[1]);
    long report[2] = {-2, -1};
    const bool got = read(fd[0], report, sizeof report) == sizeof report;
    close(fd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {static_cast<int>(report[0]), report[1]};
}

bytes tiff(std::uint32_t w, std::uint32_t h, std::uint32_t rows_per_strip, std::uint32_t strips,
           std::size_t strip_bytes) {
    const std::vector<tiff_entry> entries = {{256, LONG, 1, w},  {257, LONG, 1, h}, {258, SHORT, 1, 8},
                                             {278, LONG, 1, rows_per_strip}, {273, LONG, strips, 0}};
    file_test::tiff_file f{byte_order::little, entries, {}};
    const std::uint32_t list = tail_at(entries.size());
    const std::uint32_t data = strips == 1 ? list : list + 4 * strips;
    f.entries.back().value = strips == 1 ? data : list;
    if (strips > 1)
        for (std::uint32_t s = 0; s < strips; ++s) {
            const bytes offset = file_test::u32s(byte_order::little, {data});  // every strip at the same bytes
            f.tail.insert(f.tail.end(), offset.begin(), offset.end());
        }
    f.tail.resize(f.tail.size() + strip_bytes, 0x5a);
    return file_test::build_tiff(f);
}

bytes with_filler(const std::string& header, std::size_t size) {
    bytes b(header.begin(), header.end());
    b.resize(size, 0x5a);
    return b;
}

bytes bmp(std::int32_t w, std::int32_t h, std::uint16_t bits) {
    return file_test::build_bmp({.width = w, .height = h, .bits = bits, .data = bytes(200, 0x5a)});
}

TEST(ReadPeakMemory, SmallFilesDeclaringHugePicturesAreRefusedWithinTheirSize) {
    const struct {
        const char* name;
        bytes data;
    } files[] = {
        {"huge.tiff", tiff(30000, 30000, 30000, 1, 200)},
        // 20,000 strips of 3,000 bytes, all at the same 3,000 bytes: 83 KB
        // that would read as a picture of 60 million pixels.
        {"shared_strips.tiff", tiff(1000, 60000, 3, 20000, 3000)},
        {"huge8.bmp", bmp(30000, 30000, 8)},
        {"huge24.bmp", bmp(30000, 30000, 24)},
        {"huge.pgm", with_filler("P5 30000 30000 255\n", 200)},
    };
    scratch_dir dir;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.file(f.name);
        write_bytes(path, f.data);
        for (const source from : sources) {
            SCOPED_TRACE(source_names[static_cast<int>(from)]);
            const peak p = read_in_child(path, from);
            EXPECT_EQ(p.result, -1);
            ASSERT_GE(p.added_kib, 0);
            EXPECT_LE(p.added_kib, static_cast<long>(4 * f.data.size() / 1024 + 2048));
        }
    }
}

TEST(ReadPeakMemory, SoundFilesAreReadWithinFourTimesTheirSize) {
    scratch_dir dir;
    std::vector<std::string> paths;
    for (int mode : {1, 2, 3}) {
        image_basic im(1501, 999, mode);
        for (std::size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<int>(i * 2654435761u);
        test_support::captured_streams quiet;
        paths.push_back(dir.file("sound" + std::to_string(mode) + ".tiff"));
        ASSERT_EQ(im.file_write_tiff(paths.back()), 0);
        if (mode != 2) {
            paths.push_back(dir.file("sound" + std::to_string(mode) + ".bmp"));
            ASSERT_EQ(im.file_write_bitmap(paths.back()), 0);
        }
    }
    paths.push_back(dir.file("sound.pgm"));
    write_bytes(paths.back(), with_filler("P5 1501 999 255\n", 16 + 1501 * 999));
    // Large enough that holding its bytes besides its pixels would show:
    // a pipe's spool gives back what the rows have passed.
    paths.push_back(dir.file("large.pgm"));
    write_bytes(paths.back(), with_filler("P5 3000 3000 255\n", 17 + 3000 * 3000));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        for (const source from : sources) {
            SCOPED_TRACE(source_names[static_cast<int>(from)]);
            const peak p = read_in_child(path, from);
            EXPECT_EQ(p.result, 0);
            ASSERT_GE(p.added_kib, 0);
            EXPECT_LE(p.added_kib, static_cast<long>(4 * std::filesystem::file_size(path) / 1024 + 2048));
        }
    }
}

// Decompression bombs inside the ceiling: a few kilobytes that hold 9 million
// pixels. PNG costs the pixels' ints and its stored samples inflated whole (a
// byte a grey pixel, three an RGB one, and a filter byte a row of each
// interlaced pass, under 2 a picture row); a sequential JPEG the ints and a
// few rows; a progressive JPEG also its coefficients, which the reader bounds
// at 2 bytes a pixel for each colour component plus 16 MiB. The 2 MiB of the
// other tests covers a pipe's band.
TEST(ReadPeakMemory, DecompressionBombsCostTheirPixelsAndABoundedWorkingSet) {
    constexpr std::uint32_t side = 3000;
    constexpr long pixels_kib = 4L * side * side / 1024;
    const auto stored_kib = [](long bytes_per_pixel) { return (bytes_per_pixel * side * side + 2L * side) / 1024 + 1; };
    scratch_dir dir;
    const std::string black_ppm = dir.file("black.ppm");
    {
        std::ofstream ppm(black_ppm, std::ios::binary);
        ppm << "P6\n" << side << " " << side << "\n255\n";
        const std::string row(3 * side, '\0');
        for (std::uint32_t y = 0; y < side; ++y) ppm << row;
    }
    const auto made = [&](const std::string& name, const std::string& command) {
        const std::string path = dir.file(name);
        EXPECT_EQ(std::system((command + " > " + path).c_str()), 0) << command;
        return path;
    };
    const struct {
        std::string path;
        long working_kib;  // beside the pixels' ints
    } bombs[] = {
        {made("grey.png", "convert " + black_ppm + " -colorspace gray -define png:color-type=0 -quality 95 png:-"),
         stored_kib(1) + 2048},
        {made("interlaced.png", "convert " + black_ppm + " -interlace PNG -define png:color-type=2 -quality 95 png:-"),
         stored_kib(3) + 2048},
        {made("baseline.jpg", "cjpeg " + black_ppm), 2048},
        {made("progressive.jpg", "cjpeg -progressive -sample 1x1 " + black_ppm), 2L * 3 * side * side / 1024 + 16384 + 2048},
    };
    for (const auto& b : bombs) {
        SCOPED_TRACE(b.path);
        EXPECT_LT(std::filesystem::file_size(b.path), 200u * 1024);
        for (const source from : sources) {
            SCOPED_TRACE(source_names[static_cast<int>(from)]);
            const peak p = read_in_child(b.path, from);
            EXPECT_EQ(p.result, 0);
            ASSERT_GE(p.added_kib, 0);
            EXPECT_LE(p.added_kib, pixels_kib + b.working_kib);
        }
    }
}

}  // namespace

namespace {

using verdanta::image_format;

// A typed read holds the picture's own samples: an 8-bit 4096 x 4096 TIFF,
// BMP or PGM costs its 16 MiB and at most 1 MiB more (a band of rows), plus
// the 2 MiB of a pipe's band; a grey PNG at most one more copy of its
// samples (the decoder's rows and zlib's window come to far less).
TEST(ReadPeakMemory, TypedReadsCostTheirSamples) {
    constexpr std::uint32_t side = 4096;
    constexpr long samples_kib = long{side} * side / 1024;
    scratch_dir dir;
    image_basic im(side, side, 1);
    for (std::size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<int>((i * 2654435761u) >> 24);
    struct file {
        std::string path;
        image_format format;
        long allowed_kib;
    };
    std::vector<file> files = {{dir.file("big.tiff"), image_format::tiff, samples_kib + 1024 + 2048},
                               {dir.file("big.bmp"), image_format::bmp, samples_kib + 1024 + 2048}};
    if (verdanta::image_format_writable(image_format::png))
        files.push_back({dir.file("big.png"), image_format::png, 2 * samples_kib + 2048});
    {
        test_support::captured_streams quiet;
        for (const file& f : files) ASSERT_EQ(im.file_write(f.path, f.format), 0);
    }
    const std::string pgm = dir.file("big.pgm");
    write_bytes(pgm, with_filler("P5 4096 4096 255\n", 17 + std::size_t{side} * side));
    files.push_back({pgm, image_format::pgm, samples_kib + 1024 + 2048});
    for (const file& f : files) {
        SCOPED_TRACE(f.path);
        for (const source from : sources) {
            SCOPED_TRACE(source_names[static_cast<int>(from)]);
            const peak p = read_in_child(f.path, from, true);
            EXPECT_EQ(p.result, 0);
            EXPECT_GE(p.added_kib, samples_kib);  // the samples are there
            EXPECT_LE(p.added_kib, f.allowed_kib);
        }
    }
}

}  // namespace
