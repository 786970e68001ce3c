#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/files/file_test_support.hpp"
#include "support/image_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using file_test::le32;
using test_support::bytes;
using test_support::captured_streams;
using test_support::picture;
using test_support::read_bytes;
using test_support::scratch_dir;
using test_support::write_bytes;

const std::string prefix = "[image_basic::file_write_tiff] ";

TEST(TiffWrite, IfdPreparationEncodesLittleEndianEntries) {
    const struct {
        std::uint16_t tag, type;
        std::uint32_t count, value;
        std::array<unsigned char, 12> expected;
    } rows[] = {
        {256, 4, 1, 0x01020304, {0x00, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}},
        {259, 3, 1, 1, {0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {0xFFFE, 5, 0xA0B0C0D0, 0x80000000, {0xFE, 0xFF, 0x05, 0x00, 0xD0, 0xC0, 0xB0, 0xA0, 0x00, 0x00, 0x00, 0x80}},
    };
    const image_basic im;
    for (const auto& r : rows) {
        std::array<unsigned char, 12> out{};
        out.fill(0xEE);
        im.ifd_preparation(out.data(), r.tag, r.type, r.count, r.value);
        EXPECT_EQ(out, r.expected) << "tag " << r.tag;
    }
}

TEST(TiffWrite, GreyFileHasTheFixedLayout) {
    scratch_dir dir;
    const std::string path = dir.file("grey.tiff");
    const image_basic im = picture(2, 2, 1, {1, 2, 3, 4});
    captured_streams cap;
    ASSERT_EQ(im.file_write_tiff(path), 0);
    cap.restore();
    EXPECT_EQ(cap.out(), prefix + path + "\n");
    EXPECT_EQ(cap.err(), "");
    const bytes expected = {
        'I', 'I', 42, 0, 8, 0, 0, 0, 12, 0,  // header, entry count
        0x00, 0x01, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0,      // ImageWidth 2
        0x01, 0x01, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0,      // ImageLength 2
        0x02, 0x01, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0,      // BitsPerSample 8
        0x03, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,      // Compression none
        0x06, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,      // black is zero
        0x11, 0x01, 4, 0, 1, 0, 0, 0, 174, 0, 0, 0,    // StripOffsets
        0x15, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,      // SamplesPerPixel
        0x16, 0x01, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0,      // RowsPerStrip
        0x17, 0x01, 4, 0, 1, 0, 0, 0, 4, 0, 0, 0,      // StripByteCounts
        0x1A, 0x01, 5, 0, 1, 0, 0, 0, 158, 0, 0, 0,    // XResolution
        0x1B, 0x01, 5, 0, 1, 0, 0, 0, 166, 0, 0, 0,    // YResolution
        0x28, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,      // ResolutionUnit inch
        0, 0, 0, 0,                                    // no next directory
        96, 0, 0, 0, 1, 0, 0, 0, 96, 0, 0, 0, 1, 0, 0, 0,  // 96/1 dpi twice
        3, 4, 1, 2,                                    // top row first
    };
    EXPECT_EQ(read_bytes(path), expected);
}

// Where the 16-bit and colour files differ from the grey one, and how values are cut.
TEST(TiffWrite, SixteenBitAndColourFieldsAndCutValues) {
    const struct {
        int mode;
        std::vector<int> values;  // 2 x 1
        std::size_t size;
        std::uint32_t bits_count, bits_value, photometric, samples, strip_offset, byte_count;
        bytes data;
    } rows[] = {
        {1, {300, -1}, 176, 1, 8, 1, 1, 174, 2, {44, 255}},
        {2, {258, 0x12345}, 178, 1, 16, 1, 1, 174, 4, {2, 1, 0x45, 0x23}},
        {3, {0x030201, static_cast<int>(0xFF0A0B0C)}, 188, 3, 174, 2, 3, 182, 6, {1, 2, 3, 0x0C, 0x0B, 0x0A}},
    };
    scratch_dir dir;
    for (const auto& r : rows) {
        const std::string path = dir.file("m" + std::to_string(r.mode) + ".tiff");
        captured_streams cap;
        ASSERT_EQ(picture(2, 1, r.mode, r.values).file_write_tiff(path), 0);
        cap.restore();
        const bytes b = read_bytes(path);
        ASSERT_EQ(b.size(), r.size) << "mode " << r.mode;
        EXPECT_EQ(le32(b, 34 + 4), r.bits_count);
        EXPECT_EQ(le32(b, 34 + 8), r.bits_value);
        EXPECT_EQ(le32(b, 58 + 8), r.photometric);
        EXPECT_EQ(le32(b, 70 + 8), r.strip_offset);
        EXPECT_EQ(le32(b, 82 + 8), r.samples);
        EXPECT_EQ(le32(b, 106 + 8), r.byte_count);
        EXPECT_EQ(bytes(b.begin() + r.strip_offset, b.end()), r.data);
        if (r.mode == 3) {
            EXPECT_EQ(bytes(b.begin() + 174, b.begin() + 182), (bytes{8, 0, 8, 0, 8, 0, 0, 0}));
        }
    }
}

TEST(TiffWrite, RefusalsNameTheCauseOnStandardError) {
    scratch_dir dir;
    const std::string kept = dir.file("kept.tiff");
    const bytes old = {'o', 'l', 'd'};
    image_basic huge;  // the size check comes before any pixel is looked at
    huge.width = huge.height = 0x10000;
    const struct {
        image_basic im;
        std::string path, message;
    } rows[] = {
        {image_basic(1, 1, 0), kept, "Color mode 0 is not supported"},
        {image_basic(1, 1, 4), kept, "Color mode 4 is not supported"},
        {image_basic(1, 1, -7), kept, "Color mode -7 is not supported"},
        {huge, kept, "Image size 65536*65536 is too large for a TIFF file"},
        // Readers refuse a TIFF file without pixels, so none is written.
        {image_basic(0, 5, 1), kept, "Image size 0*5 has no pixels"},
        {image_basic(5, 0, 3), kept, "Image size 5*0 has no pixels"},
        {image_basic(), kept, "Image size 0*0 has no pixels"},
        {image_basic(1, 1, 1), dir.file("no/such/dir.tiff"), "Error opening " + dir.file("no/such/dir.tiff")},
        {image_basic(1, 1, 1), "/dev/full", "Error writing /dev/full"},
    };
    for (const auto& r : rows) {
        write_bytes(kept, old);
        captured_streams cap;
        EXPECT_EQ(r.im.file_write_tiff(r.path), -1) << r.message;
        cap.restore();
        EXPECT_EQ(cap.err(), prefix + r.message + "\n");
        EXPECT_EQ(cap.out(), "");
        EXPECT_EQ(read_bytes(kept), old) << r.message;
    }
}

// libtiff's complaints, gathered while a test runs.
std::string peer_messages;
void gather(const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    peer_messages += std::string(module ? module : "") + ": " + text + "\n";
}

TEST(TiffWrite, LibtiffReadsEveryWrittenFileWithoutComplaint) {
    const TIFFErrorHandler old_warning = TIFFSetWarningHandler(gather);
    const TIFFErrorHandler old_error = TIFFSetErrorHandler(gather);
    scratch_dir dir;
    const struct {
        unsigned w, h;
    } sizes[] = {{1, 1}, {3, 2}, {7, 5}, {300, 4}, {600000, 2}};  // the last has rows wider than the write buffer
    for (int mode = 1; mode <= 3; ++mode) {
        for (const auto& s : sizes) {
            image_basic im(s.w, s.h, mode);
            std::uint32_t seed = 12345u * s.w + s.h + static_cast<std::uint32_t>(mode);
            for (int& v : im.pixels) v = static_cast<int>(seed = seed * 1664525u + 1013904223u);
            const std::string path = dir.file("peer.tiff");
            captured_streams cap;
            ASSERT_EQ(im.file_write_tiff(path), 0);
            cap.restore();

            peer_messages.clear();
            TIFF* t = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(t, nullptr) << peer_messages;
            std::uint32_t w = 0, h = 0;
            std::uint16_t bits = 0, samples = 0, photometric = 9, compression = 0, planar = 0;
            TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
            TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
            TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
            TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
            TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
            EXPECT_EQ(w, s.w);
            EXPECT_EQ(h, s.h);
            EXPECT_EQ(bits, mode == 2 ? 16 : 8);
            EXPECT_EQ(samples, mode == 3 ? 3 : 1);
            EXPECT_EQ(photometric, mode == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
            EXPECT_EQ(compression, COMPRESSION_NONE);
            EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
            std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
            ASSERT_EQ(line.size(), s.w * static_cast<unsigned>(mode));
            for (std::uint32_t y = 0; y < h; ++y) {
                ASSERT_EQ(TIFFReadScanline(t, line.data(), y), 1);
                for (std::uint32_t x = 0; x < w; ++x) {
                    const unsigned v = static_cast<unsigned>(im.get(static_cast<int>(x), static_cast<int>(h - 1 - y)));
                    unsigned got = 0;
                    if (mode == 1) got = line[x];
                    if (mode == 2) got = reinterpret_cast<const std::uint16_t*>(line.data())[x];  // host order
                    if (mode == 3) got = line[3 * x] | line[3 * x + 1] << 8 | line[3 * x + 2] << 16;
                    ASSERT_EQ(got, v & (mode == 1 ? 0xFFu : mode == 2 ? 0xFFFFu : 0xFFFFFFu))
                        << "mode " << mode << " at " << x << "," << y;
                }
            }
            TIFFClose(t);
            EXPECT_EQ(peer_messages, "") << "mode " << mode << " " << s.w << "x" << s.h;
        }
    }
    TIFFSetWarningHandler(old_warning);
    TIFFSetErrorHandler(old_error);
}

}  // namespace
