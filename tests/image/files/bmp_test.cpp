/*
 * Checks the bitmap writer and reader of image_basic byte by byte, message by message and against
 * other programs. The helpers run one call with the standard streams captured, so a test can
 * compare the return value, the progress text and the error text together. Tables cover the stored
 * layout and the refusals, further tests cut files short at each length or send large pictures
 * through both directions, and the last ones exchange files with ppmtobmp, bmptopnm and convert.
 * Those programs have to be present: a failing command fails the test. Throughout, an image pixel
 * keeps red in its low byte, while the file stores blue first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image/files/file_test_support.hpp"
#include "support/image_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using file_test::bmp_fields;
using file_test::build_bmp;
using file_test::bytes;
using file_test::le32;
using file_test::outcome;
using file_test::pnm;
using test_support::captured_streams;
using test_support::picture;
using test_support::read_bytes;
using test_support::scratch_dir;
using test_support::write_bytes;

const std::string read_prefix = "[image_basic::file_read_bitmap] ";
const std::string write_prefix = "[image_basic::file_write_bitmap] ";
// The message for a file that ends too early carries a different bracketed name from read_prefix.
// The tests compare it character for character, so it must change together with the library's
// text.
const std::string read_failed = "[image_basic::file_read_bmp] Error reading file.\n";

outcome read_bmp(const std::string& path) { return file_test::read_with(&image_basic::file_read_bitmap, path); }

// Low byte first, so the bytes 24, 0 give 24. There is no bounds check: callers make sure of the
// file's size beforehand.
unsigned le16(const bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

struct write_outcome {
    int result;
    std::string out, err;
};

// The capture has to begin before the write, and its texts are fetched after the write has
// returned, so they hold what this one call printed.
write_outcome write_bmp(const image_basic& im, const std::string& path) {
    captured_streams s;
    const int r = im.file_write_bitmap(path);
    return {r, s.out(), s.err()};
}

TEST(BmpWriter, LaysOutHeaderPaletteAndPaddedRows) {
    struct row {
        image_basic image;
        // The file header takes 14 bytes and the info header 40, so 24-bit data starts at 54. An
        // 8-bit file adds a palette of 256 entries of 4 bytes: 54 + 1024 = 1078.
        std::uint32_t data_offset;
        bytes data;  // the pixel rows as they must be stored, padding included
    };
    const row rows[] = {
        {picture(3, 2, 1, {1, 2, 3, 4, 5, 6}), 1078, {1, 2, 3, 0, 4, 5, 6, 0}},
        {picture(3, 2, 3, {0x030201, 0x060504, 0x090807, 0x0c0b0a, 0x0f0e0d, 0x121110}),
         54,
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0}},
        {picture(4, 1, 1, {300, -1, 0, 128}), 1078, {44, 255, 0, 128}},  // low 8 bits, no padding
        {picture(1, 1, 3, {0x7f030201}), 54, {3, 2, 1, 0}},              // bits 24-31 dropped, 1 byte padding
        {picture(2, 2, 3, {0xffffff, 1, 2, 3}), 54, {255, 255, 255, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 3, 0, 0}},
    };
    scratch_dir dir;
    // Rows are padded to a multiple of 4 bytes: three 8-bit pixels need 1 byte more, three 24-bit
    // pixels take 9 bytes and need 3. Values are cut rather than clamped, so 300 is stored as 300
    // - 256 = 44 and -1 as 255.
    for (const row& r : rows) {
        const std::string path = dir.file("w.bmp");
        const auto w = write_bmp(r.image, path);
        const std::string what = std::to_string(r.image.width) + "x" + std::to_string(r.image.height);
        EXPECT_EQ(w.result, 0) << what;
        EXPECT_EQ(w.out, write_prefix + path + "\n") << what;
        EXPECT_EQ(w.err, "") << what;
        const bytes f = read_bytes(path);
        // This stops the test on a wrong length, because the checks below index into the header
        // without looking at the size again.
        ASSERT_EQ(f.size(), r.data_offset + r.data.size()) << what;
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(le32(f, 2), f.size()) << what;
        EXPECT_EQ(le32(f, 6), 0u);
        EXPECT_EQ(le32(f, 10), r.data_offset);
        EXPECT_EQ(le32(f, 14), 40u);
        EXPECT_EQ(le32(f, 18), r.image.width);
        EXPECT_EQ(le32(f, 22), r.image.height);
        EXPECT_EQ(le16(f, 26), 1u);
        EXPECT_EQ(le16(f, 28), r.image.color_mode == 1 ? 8u : 24u);
        EXPECT_EQ(le32(f, 30), 0u);
        // The image size field counts the padding bytes too.
        EXPECT_EQ(le32(f, 34), r.data.size());
        // These are the resolution and colour count fields. A colour count of 0 means the full
        // palette, which is 256 entries at 8 bits.
        EXPECT_EQ(bytes(f.begin() + 38, f.begin() + 54), bytes(16, 0)) << what;
        if (r.image.color_mode == 1) {
            for (unsigned i = 0; i < 256; ++i) {
                const auto v = static_cast<unsigned char>(i);
                // Entry i is the grey i, i, i, so the stored pixel byte is its own grey value and
                // other programs show the same picture.
                ASSERT_EQ(bytes(f.begin() + 54 + 4 * i, f.begin() + 58 + 4 * i), (bytes{v, v, v, 0})) << i;
            }
        }
        EXPECT_EQ(bytes(f.begin() + r.data_offset, f.end()), r.data) << what;
    }
}

TEST(BmpWriter, RefusesWhatItCannotWrite) {
    scratch_dir dir;
    // This file already has content, and a refused write must leave it alone. Opening a file for
    // writing empties it, so the writer has to settle its refusals before it opens anything.
    const std::string existing = dir.file("keep.bmp");
    const bytes old = {'o', 'l', 'd'};
    struct row {
        image_basic image;
        std::string path;
        std::string err;
    };
    const std::string missing = dir.file("no/such/dir.bmp");
    // Where a picture breaks two rules, the expected text fixes which check comes first:
    // 2147483648 x 0 is reported as too large, not as having no pixels. Having no rows also lets
    // the test use that width without storing any pixels.
    const row rows[] = {
        {picture(1, 1, 2, {258}), existing, "Color mode 2 is not supported"},
        {picture(1, 1, 0, {1}), existing, "Color mode 0 is not supported"},
        {picture(1, 1, 4, {1}), existing, "Color mode 4 is not supported"},
        {picture(1, 1, -1, {1}), existing, "Color mode -1 is not supported"},
        // The header keeps the width in a signed 32-bit field.
        {picture(2147483648u, 0, 1, {}), existing, "Image size 2147483648*0 is too large for a bitmap file"},
        // Readers refuse a bitmap without pixels, so none is written.
        {picture(5, 0, 1, {}), existing, "Image size 5*0 has no pixels"},
        {picture(0, 3, 3, {}), existing, "Image size 0*3 has no pixels"},
        {image_basic(), existing, "Image size 0*0 has no pixels"},
        {picture(1, 1, 1, {1}), missing, "Error opening " + missing},
        // The device takes the open but no byte: the failure shows when the data is flushed.
        {picture(70, 70, 3, std::vector<int>(4900, 5)), "/dev/full", "Error writing /dev/full"},
        {picture(1, 1, 1, {5}), "/dev/full", "Error writing /dev/full"},
    };
    for (const row& r : rows) {
        // Written afresh for each row, so damage done by one case cannot show up as the failure of
        // the next.
        write_bytes(existing, old);
        const auto w = write_bmp(r.image, r.path);
        EXPECT_EQ(w.result, -1) << r.err;
        EXPECT_EQ(w.out, "") << r.err;
        EXPECT_EQ(w.err, write_prefix + r.err + "\n");
        EXPECT_EQ(read_bytes(existing), old) << r.err;
    }
}

TEST(BmpReader, MalformedAndUnusualFiles) {
    enum expect { unchanged, read_ok };
    struct row {
        const char* label;
        bytes file;
        // The text is a small template that fill() completes: "@bmp" stands for the whole
        // read_failed line, and a final '@' for the file's path.
        std::string err;  // after the prefix, without the end of line; empty: none
        bool progress;    // whether "<name>..." was begun on standard output
        // What follows the "..." on the same line. It is empty where the file is refused before
        // its size is announced, as with an unsupported bit count.
        std::string size_line;
        expect after;
        std::vector<int> pixels;  // when read_ok
    };
    // The default fields describe a sound 3 x 2 picture of 8 bits with the pixels 1 to 6; each row
    // below changes just what its label names.
    bytes not_bitmap = build_bmp({});
    not_bitmap[1] = 'A';
    // The expected messages also fix the order of the checks. A file with 32 bits and compression
    // 3 is reported as compressed, not for its bit count, and the pixel limit is checked before
    // the size line is printed. The limit itself is 65536 * 16384 = 1073741824 pixels, so 16385
    // rows are the first to exceed it. A file that is merely too short gets its size line first
    // and then the failure.
    const row rows[] = {
        {"empty", {}, "Error reading @", false, "", unchanged, {}},
        {"one byte", {'B'}, "Error reading @", false, "", unchanged, {}},
        {"signature BA", not_bitmap, "File is not a bitmap file", false, "", unchanged, {}},
        {"signature only", {'B', 'M'}, "@bmp", true, "0*0 8bpp gray scale\n", unchanged, {}},
        {"rle8", build_bmp({.compression = 1}), "Compressed bitmap is not supported", true, "", unchanged, {}},
        {"bitfields", build_bmp({.bits = 32, .compression = 3}), "Compressed bitmap is not supported", true, "",
         unchanged, {}},
        {"1 bit", build_bmp({.bits = 1}), "Bit count 1 is not supported", true, "", unchanged, {}},
        {"4 bits", build_bmp({.bits = 4}), "Bit count 4 is not supported", true, "", unchanged, {}},
        {"16 bits", build_bmp({.bits = 16}), "Bit count 16 is not supported", true, "", unchanged, {}},
        {"32 bits", build_bmp({.bits = 32}), "Bit count 32 is not supported", true, "", unchanged, {}},
        {"0 bits", build_bmp({.bits = 0}), "Bit count 0 is not supported", true, "", unchanged, {}},
        {"top-down", build_bmp({.height = -2}), "Negative bitmap size 3*-2 (top-down rows) is not supported", true, "",
         unchanged, {}},
        {"negative width", build_bmp({.width = -3}), "Negative bitmap size -3*2 (top-down rows) is not supported", true,
         "", unchanged, {}},
        {"most negative", build_bmp({.width = INT32_MIN, .height = INT32_MIN}),
         "Negative bitmap size -2147483648*-2147483648 (top-down rows) is not supported", true, "", unchanged, {}},
        {"over the pixel ceiling", build_bmp({.width = 65536, .height = 16385}),
         "Image size 65536*16385 exceeds the limit of 1073741824 pixels", true, "", unchanged, {}},
        {"widest", build_bmp({.width = INT32_MAX, .height = INT32_MAX}),
         "Image size 2147483647*2147483647 exceeds the limit of 1073741824 pixels", true, "", unchanged, {}},
        // A file that cannot hold its rows is refused whole, before anything is sized.
        {"data offset past the end", build_bmp({.data_offset = 5000, .data = {}}), "@bmp", true,
         "3*2 8bpp gray scale\n", unchanged, {}},
        {"data offset at 4 GiB", build_bmp({.data_offset = 0xffffffffu, .data = {}}), "@bmp", true,
         "3*2 8bpp gray scale\n", unchanged, {}},
        {"last pixel missing", build_bmp({.data = {1, 2, 3, 0, 4, 5}}), "@bmp", true, "3*2 8bpp gray scale\n",
         unchanged, {}},
        {"header larger than the data", build_bmp({.width = 2000, .height = 2000}), "@bmp", true,
         "2000*2000 8bpp gray scale\n", unchanged, {}},
        {"last padding missing", build_bmp({.data = {1, 2, 3, 0, 4, 5, 6}}), "", true, "3*2 8bpp gray scale\n", read_ok,
         {1, 2, 3, 4, 5, 6}},
        {"padding never reaches the image", build_bmp({.data = {1, 2, 3, 0xee, 4, 5, 6, 0xee}}), "", true,
         "3*2 8bpp gray scale\n", read_ok, {1, 2, 3, 4, 5, 6}},
        {"pixels are palette indices", build_bmp({.data = {255, 0, 128, 0, 7, 8, 9, 0}}), "", true,
         "3*2 8bpp gray scale\n", read_ok, {255, 0, 128, 7, 8, 9}},
        {"longer info header", build_bmp({.info_size = 124}), "", true, "3*2 8bpp gray scale\n", read_ok,
         {1, 2, 3, 4, 5, 6}},
        {"data further on", build_bmp({.data_offset = 3000}), "", true, "3*2 8bpp gray scale\n", read_ok,
         {1, 2, 3, 4, 5, 6}},
        {"24 bits with padding", build_bmp({.width = 1, .bits = 24, .data = {3, 2, 1, 0xee, 6, 5, 4, 0xee}}), "", true,
         "1*2 24bpp true color\n", read_ok, {0x030201, 0x060504}},
        {"no rows", build_bmp({.height = 0, .data = {}}), "", true, "3*0 8bpp gray scale\n", read_ok, {}},
        {"empty rows", build_bmp({.width = 0, .bits = 24, .data = {}}), "", true, "0*2 24bpp true color\n", read_ok,
         {}},
    };
    scratch_dir dir;
    const std::string path = dir.file("m.bmp");
    // The empty case must be handled before the last character is looked at, since back() on an
    // empty string is undefined. "@bmp" is tested first and does not end in '@', so the two
    // placeholders cannot be confused.
    auto fill = [&](std::string s) {
        if (s == "@bmp") return read_failed;
        if (s.empty()) return s;
        if (s.back() == '@') s.replace(s.size() - 1, 1, path);
        return read_prefix + s + "\n";
    };
    for (const row& r : rows) {
        write_bytes(path, r.file);
        const outcome o = read_bmp(path);
        EXPECT_EQ(o.err, fill(r.err)) << r.label;
        EXPECT_EQ(o.out, r.progress ? read_prefix + path + "..." + r.size_line : "") << r.label;
        EXPECT_EQ(o.result, r.err.empty() ? 0 : -1) << r.label;
        // The pixel count has to match the size after a refusal as well as after a success. One
        // factor is widened so that the product cannot wrap at 32 bits.
        EXPECT_EQ(o.image.pixels.size(), std::size_t{o.image.width} * o.image.height) << r.label;
        if (r.after == unchanged) {
            file_test::expect_unchanged(o.image, r.label);
        } else {
            // The expected size is taken from the file's own header. A width or height of 0 is
            // accepted on reading, although the writer refuses to produce such a file.
            EXPECT_EQ(o.image.width, le32(r.file, 18)) << r.label;
            EXPECT_EQ(o.image.height, le32(r.file, 22)) << r.label;
            // The pixels are compared in storage order: the first row in the file becomes the
            // first row of the vector, without turning the picture over.
            EXPECT_EQ(o.image.pixels, r.pixels) << r.label;
            EXPECT_EQ(o.image.color_mode, r.size_line.find("24bpp") != std::string::npos ? 3 : 1) << r.label;
        }
    }
    file_test::expect_open_refused(&image_basic::file_read_bitmap, read_prefix, dir.file("absent.bmp"));
}

// A file cut short is refused whole: an image of the same size, whose storage
// the read would reuse, keeps its picture.
TEST(BmpReader, CutFileLeavesSameSizeImageUnchanged) {
    scratch_dir dir;
    const std::string path = dir.file("s.bmp");
    // The three files lack the last pixel, the whole second row, and nearly all of the 2000 rows
    // that the header announces.
    const bmp_fields cut_files[] = {
        {.data = {1, 2, 3, 0, 4, 5}},
        {.width = 1, .height = 2, .bits = 24, .data = {3, 2, 1, 0}},
        {.height = 2000, .data = {1, 2, 3, 0, 4, 5, 6, 0}},
    };
    for (const bmp_fields& f : cut_files) {
        write_bytes(path, build_bmp(f));
        // Mode 2 is never set by a successful read, which gives 1 or 3, and 99 occurs in none of
        // the pixel data. So a single stored pixel or an early change of mode is noticed.
        image_basic im(static_cast<unsigned>(f.width), static_cast<unsigned>(f.height), 2);
        std::fill(im.pixels.begin(), im.pixels.end(), 99);
        captured_streams quiet;
        EXPECT_EQ(im.file_read_bitmap(path), -1);
        // The captured texts remain available after restore(), which the next check relies on.
        quiet.restore();
        EXPECT_EQ(quiet.err(), read_failed);
        ASSERT_EQ(im.pixels.size(), std::size_t(f.width) * f.height);
        EXPECT_EQ(std::count(im.pixels.begin(), im.pixels.end(), 99), static_cast<std::ptrdiff_t>(im.pixels.size()));
        EXPECT_EQ(im.color_mode, 2);
    }
}

// Every cut of a sound file fails with the reader's own words, except cuts
// that lose only the padding after the last row, which the reader never reads.
TEST(BmpReader, EveryTruncationOfSmallFiles) {
    // The samples are an 8-bit picture and a 24-bit one with 1 byte of padding per row, and a
    // single 24-bit row behind a longer info header, with 2 bytes of padding.
    const bmp_fields sound[] = {
        {},
        {.width = 1, .height = 3, .bits = 24, .data = {3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0}},
        {.width = 2, .height = 1, .bits = 24, .info_size = 108, .data = {1, 2, 3, 4, 5, 6, 0, 0}},
    };
    scratch_dir dir;
    const std::string path = dir.file("t.bmp");
    for (const bmp_fields& f : sound) {
        const bytes whole = build_bmp(f);
        write_bytes(path, whole);
        const outcome full = read_bmp(path);
        // If the uncut file did not read, the comparisons with full below would mean nothing.
        ASSERT_EQ(full.result, 0);
        // Rounds the row up to a multiple of 4 bytes: one 24-bit pixel takes 3 bytes and a stride
        // of 4, two take 6 and a stride of 8.
        const std::size_t bpp = f.bits / 8, stride = (f.width * bpp + 3) / 4 * 4;
        // Every row but the last counts with its padding, the last one without. For the 1 x 3
        // picture of 24 bits that is 2 * 4 + 3 = 11 of its 12 data bytes, so losing the final byte
        // must do no harm.
        const std::size_t needed = le32(whole, 10) + (f.height - 1) * stride + f.width * bpp;
        for (std::size_t n = 0; n < whole.size(); ++n) {
            write_bytes(path, bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
            const outcome o = read_bmp(path);
            const std::string what = std::to_string(whole.size()) + " bytes cut to " + std::to_string(n);
            // With fewer than 2 bytes there is no signature to judge, so the file is not even
            // announced. From 2 bytes on, the same message is required for each cut, also inside
            // the header, where a check on a field that never arrived could otherwise report
            // something else.
            if (n < 2) {
                EXPECT_EQ(o.err, read_prefix + "Error reading " + path + "\n") << what;
                EXPECT_EQ(o.out, "") << what;
                EXPECT_EQ(o.result, -1) << what;
                file_test::expect_unchanged(o.image);
            } else if (n < needed) {
                EXPECT_EQ(o.err, read_failed) << what;
                EXPECT_EQ(o.out.rfind(read_prefix + path + "...", 0), 0u) << what;
                EXPECT_EQ(o.out.back(), '\n') << what;  // the size line was written before the failure
                EXPECT_EQ(o.result, -1) << what;
                file_test::expect_unchanged(o.image, what);
            } else {
                EXPECT_EQ(o.err, "") << what;
                EXPECT_EQ(o.out, full.out) << what;
                EXPECT_EQ(o.result, 0) << what;
                EXPECT_EQ(o.image.pixels, full.image.pixels) << what;
            }
        }
    }
}

// Large pictures, with an odd width that puts every row at a different
// alignment, and rows wider than the 1 MiB row buffer (written and read in
// pieces, their padding after the last piece).
TEST(BmpReader, LargePicturesReadBackExactly) {
    scratch_dir dir;
    const std::string path = dir.file("large.bmp");
    // 1048579 is 3 more than 1 MiB, so an 8-bit row of that width leaves 3 pixels and 1 padding
    // byte for a second piece. 350001 colour pixels take 1050003 bytes, which also crosses the
    // limit, within a pixel.
    const struct {
        int mode;
        unsigned w, h;
    } sizes[] = {{1, 2051, 2049}, {3, 2051, 2049}, {1, 1048579, 2}, {3, 350001, 3}};
    for (const auto [mode, w, h] : sizes) {
        image_basic im(w, h, mode);
        std::uint32_t seed = 7;
        // The unsigned arithmetic wraps by definition, which makes the sequence the same
        // everywhere. After the shift 27 bits remain, more than either mode can store, so the mask
        // in the comparison matters.
        for (int& v : im.pixels) v = static_cast<int>((seed = seed * 1664525u + 1013904223u) >> 5);
        ASSERT_EQ(write_bmp(im, path).result, 0);
        const outcome back = read_bmp(path);
        ASSERT_EQ(back.result, 0);
        const int mask = mode == 1 ? 0xff : 0xffffff;
        ASSERT_EQ(back.image.pixels.size(), im.pixels.size());
        // Counting the differences gives one message per picture instead of possibly millions.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < im.pixels.size(); ++i) wrong += back.image.pixels[i] != (im.pixels[i] & mask);
        EXPECT_EQ(wrong, 0u) << "mode " << mode << " width " << w;
    }
}

// A colour picture to give the peers: every pixel a different colour, with
// different red, green and blue, and more colours than a 4-bit palette holds.
pnm colour_source(int w, int h) {
    // The tests ask for at most 5 x 20 = 100 pixels, so an 8-bit palette holds each colour and the
    // peers have no need to approximate. The sums wrap when cast to a byte: red at column 4, row
    // 19 is 604, stored as 92.
    pnm p{w, h, 3, {}};
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            p.samples.insert(p.samples.end(), {static_cast<unsigned char>(13 * x + 29 * r + 1),
                                               static_cast<unsigned char>(200 - 7 * r + 3 * x),
                                               static_cast<unsigned char>(31 * x + 5 * r + 90)});
    return p;
}

// Uses the formula of the red channel above. Since 29 is odd, the 20 rows of a single column
// already give 20 different greys, more than a 4-bit palette holds.
pnm grey_source(int w, int h) {
    pnm p{w, h, 1, {}};
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) p.samples.push_back(static_cast<unsigned char>(13 * x + 29 * r + 1));
    return p;
}

bytes pnm_bytes(const pnm& p) {
    // The binary forms P5 (grey) and P6 (colour) have a text header and then the raw samples. The
    // top value 255 means one byte per sample, which is why the samples can be appended as they
    // are.
    const std::string head = (p.channels == 1 ? "P5\n" : "P6\n") + std::to_string(p.width) + " " +
                             std::to_string(p.height) + "\n255\n";
    bytes b(head.begin(), head.end());
    b.insert(b.end(), p.samples.begin(), p.samples.end());
    return b;
}

// The colour that a palette entry of a peer's 8-bit file stands for, as an image pixel.
int palette_colour(const bytes& f, int index) {
    // The palette follows the 14-byte file header and the info header, whose length is read from
    // the file because peers write different ones. With a 40-byte header, entry 10 starts at 14 +
    // 40 + 40 = 94. Entries are stored blue, green, red, and the result has red in the low byte.
    const std::size_t entry = 14 + le32(f, 14) + 4 * static_cast<std::size_t>(index);
    return f[entry + 2] | f[entry + 1] << 8 | f[entry] << 16;
}

TEST(BmpReader, ReadsPeerFilesOfEveryPadding) {
    struct peer {
        const char* command;  // %s: the source picture
        unsigned bits;
    };
    const peer peers[] = {
        {"ppmtobmp -bpp 8 %s", 8},
        {"ppmtobmp -bpp 24 %s", 24},
        {"convert %s +dither -type Palette -compress None BMP3:-", 8},
        {"convert %s -type TrueColor BMP3:-", 24},
        {"convert %s -type TrueColor BMP:-", 24},  // a 124-byte info header
    };
    scratch_dir dir;
    const std::string source = dir.file("source.pnm"), path = dir.file("peer.bmp");
    // Widths 1 to 5 produce each possible padding: 3, 2, 1, 0, 3 bytes at 8 bits and 1, 2, 3, 0, 1
    // bytes at 24 bits.
    for (int w = 1; w <= 5; ++w) {
        for (const pnm& src : {colour_source(w, 20), grey_source(w, 20)}) {
            write_bytes(source, pnm_bytes(src));
            for (const peer& p : peers) {
                if (p.bits == 24 && src.channels == 1) continue;  // a grey picture adds nothing to a colour file
                std::string command = p.command;
                command.replace(command.find("%s"), 2, source);
                const std::string what = command + " of width " + std::to_string(w);
                // Error output is discarded; success is judged by the exit status and by the file
                // that arrives on standard output.
                const auto made = file_test::run(command + " 2>/dev/null");
                ASSERT_EQ(made.status, 0) << what;
                // The bit count at offset 28 and the palette lookup read straight from these
                // bytes, so the headers must be there.
                ASSERT_GE(made.out.size(), 54u) << what;
                ASSERT_EQ(le16(made.out, 28), p.bits) << what;  // the peer made the kind of file meant
                write_bytes(path, made.out);

                const outcome o = read_bmp(path);
                EXPECT_EQ(o.result, 0) << what;
                EXPECT_EQ(o.err, "") << what;
                EXPECT_EQ(o.out, read_prefix + path + "..." + std::to_string(w) + "*20" +
                                     (p.bits == 8 ? " 8bpp gray scale\n" : " 24bpp true color\n"))
                    << what;
                EXPECT_EQ(o.image.color_mode, p.bits == 8 ? 1 : 3) << what;
                ASSERT_EQ(o.image.width, unsigned(w)) << what;
                ASSERT_EQ(o.image.height, 20u) << what;
                for (int y = 0; y < 20; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Multiplying a grey by 0x010101 repeats it in red, green and blue, the
                        // form in which palette_colour returns it: 0x1e becomes 0x1e1e1e.
                        const int expected = src.channels == 1 ? src.pixel(x, y) * 0x010101 : src.pixel(x, y);
                        const int got = o.image.get(x, y);
                        if (p.bits == 8) {
                            ASSERT_LT(got, 256) << what;
                            // A peer may order its palette as it likes, so the index itself says
                            // nothing. What has to match is the colour that the index refers to in
                            // the peer's own file.
                            ASSERT_EQ(palette_colour(made.out, got), expected) << what << " at " << x << "," << y;
                        } else {
                            ASSERT_EQ(got, expected) << what << " at " << x << "," << y;
                        }
                    }
            }
        }
    }
}

// Each file goes through two outside readers and then through file_read_bitmap, so a mistake
// shared by our writer and reader would still show.
TEST(BmpWriter, PeersReadOurFilesIntoTheSamePixels) {
    const char* readers[] = {"bmptopnm %s", "convert %s -depth 8 ppm:-"};
    scratch_dir dir;
    const std::string path = dir.file("ours.bmp");
    for (int mode : {1, 3}) {
        for (unsigned w = 1; w <= 5; ++w) {
            image_basic im(w, 3, mode);
            // High bits that the file cannot hold, so that only the low ones must arrive.
            for (std::size_t i = 0; i < im.pixels.size(); ++i)
                im.pixels[i] = static_cast<int>(0x5a000000u + i * 0x0b1d2f + 0x10307);
            ASSERT_EQ(write_bmp(im, path).result, 0);
            // The first pixel is 0x5a010307: an 8-bit file keeps 0x07 of it and a 24-bit file
            // 0x010307.
            const int mask = mode == 1 ? 0xff : 0xffffff;
            for (const char* reader : readers) {
                std::string command = reader;
                command.replace(command.find("%s"), 2, path);
                const auto peer = file_test::run(command + " 2>/dev/null");
                ASSERT_EQ(peer.status, 0) << command;
                const pnm p = file_test::parse_pnm(peer.out);
                ASSERT_EQ(p.width, int(w)) << command;
                ASSERT_EQ(p.height, 3) << command;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < int(w); ++x) {
                        const int v = im.get(x, y) & mask;
                        // A peer may return a grey file with three channels, in which case each
                        // grey arrives repeated in red, green and blue.
                        const int expected = mode == 1 && p.channels == 3 ? v * 0x010101 : v;
                        ASSERT_EQ(p.pixel(x, y), expected) << command << " mode " << mode << " at " << x << "," << y;
                    }
            }
            const outcome back = read_bmp(path);
            EXPECT_EQ(back.result, 0);
            EXPECT_EQ(back.image.color_mode, mode);
            ASSERT_EQ(back.image.pixels.size(), im.pixels.size());
            for (std::size_t i = 0; i < im.pixels.size(); ++i) EXPECT_EQ(back.image.pixels[i], im.pixels[i] & mask);
        }
    }
}

}  // namespace
