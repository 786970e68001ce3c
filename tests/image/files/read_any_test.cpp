/*
 * Checks that file_read, which picks a reader by a file's first bytes, behaves just as the
 * format's own reader does when called directly. The inputs come from the convert program, from
 * the library's BMP writer and from hand-written bytes, some of them then cut or altered. Each
 * file is written to one path and read both ways, and the result, the printed lines and the
 * picture are compared. A second group holds files that no reader takes: there file_read must give
 * its own message and leave the picture alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "image/files/file_test_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using file_test::bytes;
using file_test::outcome;
using test_support::captured_streams;
using test_support::read_bytes;
using test_support::scratch_dir;
using test_support::write_bytes;

using namespace std::string_literals;

// Begins the lines that file_read prints on its own account; once it has picked a reader, the
// lines are that reader's.
const std::string prefix = "[image_basic::file_read] ";

bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// Works on its own copy, so one good file can serve several rows. A count above the size would
// lengthen the file with zeros.
bytes cut(bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

bytes with_byte(bytes b, std::size_t at, unsigned char v) {
    b[at] = v;
    return b;
}

// A file made by a peer program from a small colour picture.
bytes peer_file(const scratch_dir& dir, const std::string& options) {
    const std::string source = dir.file("source.ppm");
    bytes ppm = text("P6 3 2 255\n");
    // 3 x 2 pixels of three bytes make 18 samples; the largest is 17 * 14 + 3 = 241, so none
    // wraps.
    for (int i = 0; i < 18; ++i) ppm.push_back(static_cast<unsigned char>(i * 14 + 3));
    write_bytes(source, ppm);
    const auto made = file_test::run("convert " + source + " " + options + " 2>/dev/null");
    EXPECT_EQ(made.status, 0) << options;
    return made.out;
}

bytes our_bmp(const scratch_dir& dir, int mode) {
    image_basic im(3, 2, mode);
    for (std::size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<int>(i * 0x1f2f3f + 9);
    const std::string path = dir.file("ours.bmp");
    captured_streams quiet;
    EXPECT_EQ(im.file_write_bitmap(path), 0);
    return read_bytes(path);
}

TEST(FileRead, GivesWhatTheMatchingReaderGives) {
    scratch_dir dir;
    struct row {
        const char* label;
        bytes file;
        file_test::reader direct;
        int result;
    };
    const bytes tiff_le = peer_file(dir, "-compress None -endian LSB tiff:-");
    const bytes tiff_be = peer_file(dir, "-compress None -endian MSB -type Grayscale tiff:-");
    const bytes bmp8 = our_bmp(dir, 1), bmp24 = our_bmp(dir, 3);
    const bytes pgm = text("P5\n# 1\n3 2\n255\n\x01\x02\x03\x04\x05\x06");
    // The declared type picks one overload out of the several called file_read_tiff.
    const file_test::reader tiff = &image_basic::file_read_tiff;
    const file_test::reader bmp = &image_basic::file_read_bitmap;
    const file_test::reader pgm_reader = &image_basic::file_read_pgm;
    // The altered BMP rows change one header byte each: offset 28 holds the bits per pixel, offset
    // 30 the compression, where 1 means RLE. Cutting the colour BMP to 60 bytes leaves its 54
    // header bytes and 6 of its 24 pixel bytes. Four bytes are enough for file_read to pick a
    // reader, so those rows must fail inside it.
    const row rows[] = {
        {"little-endian tiff", tiff_le, tiff, 0},
        {"big-endian grey tiff", tiff_be, tiff, 0},
        {"compressed tiff", peer_file(dir, "-compress LZW tiff:-"), tiff, -1},
        {"cut tiff", cut(tiff_le, tiff_le.size() / 2), tiff, -1},
        {"tiff of four bytes", cut(tiff_le, 4), tiff, -1},
        {"8-bit bmp", bmp8, bmp, 0},
        {"24-bit bmp", bmp24, bmp, 0},
        {"rle bmp", with_byte(bmp8, 30, 1), bmp, -1},
        {"4-bit bmp", with_byte(bmp8, 28, 4), bmp, -1},
        {"cut bmp", cut(bmp24, 60), bmp, -1},
        {"bmp of four bytes", cut(bmp8, 4), bmp, -1},
        {"pgm", pgm, pgm_reader, 0},
        {"pgm with maximum 256", text("P5 3 2 256\n\x01\x02\x03\x04\x05\x06"), pgm_reader, -1},
        {"cut pgm", cut(pgm, pgm.size() - 1), pgm_reader, -1},
        {"pgm of four bytes", text("P5 1"), pgm_reader, -1},
    };
    const std::string path = dir.file("any");
    for (const row& r : rows) {
        write_bytes(path, r.file);
        const outcome any = file_test::read_with(&image_basic::file_read, path);
        const outcome direct = file_test::read_with(r.direct, path);
        EXPECT_EQ(direct.result, r.result) << r.label;
        EXPECT_EQ(any.result, direct.result) << r.label;
        EXPECT_EQ(any.out, direct.out) << r.label;
        EXPECT_EQ(any.err, direct.err) << r.label;
        EXPECT_EQ(any.image.width, direct.image.width) << r.label;
        EXPECT_EQ(any.image.height, direct.image.height) << r.label;
        EXPECT_EQ(any.image.color_mode, direct.image.color_mode) << r.label;
        EXPECT_EQ(any.image.pixels, direct.image.pixels) << r.label;
        EXPECT_FALSE(direct.out.empty() && direct.err.empty()) << r.label;  // the reader did speak
    }
}

TEST(FileRead, RefusesFilesThatNoReaderTakes) {
    struct row {
        const char* label;
        bytes file;
        std::string err;  // '@' stands for the file name
    };
    // The s suffix keeps the zero bytes: as a plain literal the mixed-order row would end after
    // three bytes and get the reading error, not the format one.
    const row rows[] = {
        {"empty", {}, "Error reading @"},
        {"three bytes that begin like a bitmap", text("BM6"), "Error reading @"},
        {"three bytes that begin like a pgm", text("P5 "), "Error reading @"},
        {"gif", text("GIF89a\x01\x00\x01\x00"s), "@ format is not supported"},
        {"text pgm", text("P2 1 1 255\n1\n"), "@ format is not supported"},
        {"ppm", text("P6 1 1 255\n\x01\x02\x03"), "@ format is not supported"},
        {"mixed tiff order", text("IM\x2a\x00"s), "@ format is not supported"},
        {"lower-case bitmap", text("bm\x00\x00\x00\x00"s), "@ format is not supported"},
    };
    scratch_dir dir;
    const std::string path = dir.file("x.img");
    for (const row& r : rows) {
        write_bytes(path, r.file);
        const outcome o = file_test::read_with(&image_basic::file_read, path);
        std::string err = r.err;
        // Each expected message holds one '@'; without it find gives npos and replace throws.
        err.replace(err.find('@'), 1, path);
        EXPECT_EQ(o.result, -1) << r.label;
        EXPECT_EQ(o.err, prefix + err + "\n") << r.label;
        EXPECT_EQ(o.out, "") << r.label;
        file_test::expect_unchanged(o.image);
    }
    file_test::expect_open_refused(&image_basic::file_read, prefix, dir.file("absent"));
}

}  // namespace
