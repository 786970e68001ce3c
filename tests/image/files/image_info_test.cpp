// What the header probe tells of a file beyond its size and mode: the stored
// depth, colour type, palette, transparency, interlacing and a JPEG's EXIF
// orientation, on files that the peers (ImageMagick, netpbm, libjpeg-turbo's
// cjpeg, exiftool) write; and what the readers make of what the probe
// reports: a palette index beyond a PNG's palette, a JPEG's orientation.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "image/files/file_test_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace {

using file_test::bytes;
using test_support::captured_streams;
using test_support::scratch_dir;
using verdanta::color_type;
using verdanta::image_format;

// Runs a shell command and returns what it writes to standard output. The checks are EXPECT ones
// because a fatal gtest assertion can't stand in a function that returns a value, so after a
// failure the caller still gets whatever bytes came out. In a pipeline the exit status is normally
// the last command's, which is why empty output is checked as well: it can show an earlier stage
// that failed.
bytes peer(const std::string& command) {
    const auto made = file_test::run(command + " 2>/dev/null");
    EXPECT_EQ(made.status, 0) << command;
    EXPECT_FALSE(made.out.empty()) << command;
    return made.out;
}

// Encodes one of our own images in memory, so the BMP rows of the table need no peer. The capture
// keeps anything the writer prints out of the test's own output while it runs.
bytes written(const image_basic& im, image_format f) {
    std::ostringstream out;
    captured_streams quiet;
    EXPECT_EQ(im.file_write(out, f), 0);
    const std::string s = out.str();
    return bytes(s.begin(), s.end());
}

// The facts beside the size, as a row of the table expects them.
struct facts {
    image_format format;
    // For a palette image this is the width of an index, not of a colour: the three-colour PNG
    // rows expect 2.
    int bits;
    color_type color;
    // 0 in the rows whose pixels hold samples rather than indices.
    int palette_size;
    // True when the palette's entries are greys. Such an image still counts as
    // color_type::palette, as the BMP of our grey image does.
    bool grey_palette;
    // Set by an alpha channel and by a PNG's tRNS chunk alike, so the colour type stays plain
    // grey, rgb or palette beside it.
    bool alpha;
    // Stands for an interlaced PNG and for a progressive JPEG.
    bool interlaced;
    // The EXIF value, or -1 where the file stores none, so a stored 1 can be told from a missing
    // tag.
    int orientation;
};

// The checks go on after a mismatch, so one run shows all the facts a row gets wrong. Colours are
// compared by name to make a failure print readable text instead of an enumerator's number.
void expect_facts(const verdanta::image_info& i, const facts& want) {
    EXPECT_EQ(i.format, want.format);
    EXPECT_EQ(i.bits_per_sample, want.bits);
    EXPECT_EQ(verdanta::color_type_name(i.color), verdanta::color_type_name(want.color));
    EXPECT_EQ(i.palette_size, want.palette_size);
    EXPECT_EQ(i.grey_palette, want.grey_palette);
    EXPECT_EQ(i.alpha, want.alpha);
    EXPECT_EQ(i.interlaced, want.interlaced);
    EXPECT_EQ(i.orientation, want.orientation);
}

// The trailing space lets a caller append further options and the output name directly. These
// strings are built in the order they are defined, so gradient has to stay above rgb_ppm, which
// copies it.
const std::string gradient = "convert -size 7x5 gradient:red-blue -depth 8 ";
const std::string grey_ramp = "convert -size 7x5 gradient: -colorspace gray -depth 8 ";
const std::string rgb_ppm = gradient + "ppm:- | ";
// exiftool writes the tag into a JPEG from standard input.
std::string oriented(int orientation, const char* order) {
    // With -n exiftool takes the orientation as a number instead of a phrase. The order is "II"
    // for little-endian or "MM" for big-endian, and it decides how the tag's bytes are laid out,
    // so the probe has to honour both.
    return gradient + "jpg:- | exiftool -q -n -Orientation=" + std::to_string(orientation) +
           " -ExifByteOrder=" + order + " -o - -";
}

TEST(ImageInfo, TellsDepthColoursPaletteAlphaInterlacingAndOrientation) {
    const auto png = image_format::png;
    const auto jpeg = image_format::jpeg;
    const auto bmp = image_format::bmp;
    const struct {
        const char* label;
        std::string command;  // empty: `file` instead
        // Used when the command is empty. In the row with the cut palette, data_offset is 14 + 40
        // + 8 = 62: the two headers take 54 bytes and the remaining 8 hold two entries of four
        // bytes, so a palette size of 2 is expected instead of the 256 that 8 bits could address.
        bytes file;
        facts want;
    } rows[] = {
        {"png grey 1 bit", grey_ramp + "-define png:bit-depth=1 -define png:color-type=0 png:-", {},
         {png, 1, color_type::grey, 0, false, false, false, -1}},
        {"png grey 2 bits", grey_ramp + "-define png:bit-depth=2 -define png:color-type=0 png:-", {},
         {png, 2, color_type::grey, 0, false, false, false, -1}},
        {"png grey 4 bits, interlaced", grey_ramp + "-interlace PNG -define png:bit-depth=4 -define png:color-type=0 png:-",
         {}, {png, 4, color_type::grey, 0, false, false, true, -1}},
        {"png grey 16 bits", grey_ramp + "-define png:bit-depth=16 -define png:color-type=0 png:-", {},
         {png, 16, color_type::grey, 0, false, false, false, -1}},
        {"png grey and alpha", grey_ramp + "-alpha set -define png:color-type=4 png:-", {},
         {png, 8, color_type::grey, 0, false, true, false, -1}},
        {"png rgb 16 bits", gradient + "-define png:bit-depth=16 -define png:color-type=2 png:-", {},
         {png, 16, color_type::rgb, 0, false, false, false, -1}},
        {"png rgba, interlaced", gradient + "-alpha set -interlace PNG -define png:color-type=6 png:-", {},
         {png, 8, color_type::rgb, 0, false, true, true, -1}},
        {"png grey with tRNS", grey_ramp + "-transparent black -define png:color-type=0 png:-", {},
         {png, 8, color_type::grey, 0, false, true, false, -1}},
        {"png palette of 3", "printf 'P3 3 1 255 255 0 0 0 255 0 0 0 255\\n' | pnmtopng", {},
         {png, 2, color_type::palette, 3, false, false, false, -1}},
        {"png palette of 4 greys", grey_ramp + "-colors 4 -define png:color-type=3 png:-", {},
         {png, 2, color_type::palette, 4, true, false, false, -1}},
        {"png palette with tRNS", "printf 'P3 3 1 255 255 0 0 0 255 0 0 0 255\\n' | pnmtopng -transparent=red", {},
         {png, 2, color_type::palette, 3, false, true, false, -1}},
        {"jpeg grey", grey_ramp + "pgm:- | cjpeg -grayscale", {}, {jpeg, 8, color_type::grey, 0, false, false, false, -1}},
        {"jpeg YCbCr", rgb_ppm + "cjpeg", {}, {jpeg, 8, color_type::ycbcr, 0, false, false, false, -1}},
        {"jpeg RGB", rgb_ppm + "cjpeg -rgb", {}, {jpeg, 8, color_type::rgb, 0, false, false, false, -1}},
        {"jpeg progressive", rgb_ppm + "cjpeg -progressive", {}, {jpeg, 8, color_type::ycbcr, 0, false, false, true, -1}},
        // ImageMagick stores CMYK as Adobe's YCCK.
        {"jpeg YCCK", gradient + "-colorspace cmyk jpg:-", {}, {jpeg, 8, color_type::ycck, 0, false, false, false, -1}},
        {"jpeg EXIF 1, little-endian", oriented(1, "II"), {}, {jpeg, 8, color_type::ycbcr, 0, false, false, false, 1}},
        {"jpeg EXIF 6, little-endian", oriented(6, "II"), {}, {jpeg, 8, color_type::ycbcr, 0, false, false, false, 6}},
        {"jpeg EXIF 8, big-endian", oriented(8, "MM"), {}, {jpeg, 8, color_type::ycbcr, 0, false, false, false, 8}},
        {"jpeg EXIF 3 after XMP", oriented(3, "MM") + " | exiftool -q -XMP-dc:Title=x -o - -", {},
         {jpeg, 8, color_type::ycbcr, 0, false, false, false, 3}},
        {"jpeg EXIF without orientation", rgb_ppm + "cjpeg | exiftool -q -Artist=x -o - -", {},
         {jpeg, 8, color_type::ycbcr, 0, false, false, false, -1}},
        {"bmp of our grey", "", written(image_basic(3, 2, 1), bmp), {bmp, 8, color_type::palette, 256, true, false, false, -1}},
        {"bmp 24 bits", "", written(image_basic(3, 2, 3), bmp), {bmp, 8, color_type::rgb, 0, false, false, false, -1}},
        // netpbm declares all 256 entries (colours used 0).
        {"bmp of netpbm", "printf 'P3 2 1 255 255 0 0 0 0 255\\n' | ppmtobmp -bpp 8", {},
         {bmp, 8, color_type::palette, 256, false, false, false, -1}},
        // The pixels begin after two entries.
        {"bmp palette cut by the pixels", "", file_test::build_bmp({.data_offset = 14 + 40 + 8}),
         {bmp, 8, color_type::palette, 2, false, false, false, -1}},
        {"pgm", "", bytes{'P', '5', ' ', '1', ' ', '1', ' ', '9', '\n', 3}, {image_format::pgm, 8, color_type::grey, 0, false, false, false, -1}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        // The peer runs before the streams are captured, so the check on standard error below
        // covers the probe alone.
        const bytes file = r.command.empty() ? r.file : peer(r.command);
        captured_streams streams;
        const std::optional<verdanta::image_info> got = verdanta::image_info_of(file.data(), file.size());
        EXPECT_EQ(streams.err(), "");
        // Ends the whole test, not just this row, because dereferencing an empty optional below
        // would be undefined.
        ASSERT_TRUE(got);
        expect_facts(*got, r.want);
    }
}

// 4x1 pixels of indices 0, 1, 2 and 255 into a PLTE of two entries
// (10,20,30 and 40,50,60), at 8 and at 2 bits (indices 0, 1, 2, 3).
const bytes beyond_palette_8 = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x08, 0x03, 0x00, 0x00, 0x00, 0xce, 0xe2, 0xff, 0xff, 0x00, 0x00, 0x00,
    0x06, 0x50, 0x4c, 0x54, 0x45, 0x0a, 0x14, 0x1e, 0x28, 0x32, 0x3c, 0xd5, 0x1b, 0xb4, 0xe9, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x60, 0x64, 0xfa, 0x0f, 0x00, 0x01, 0x0b, 0x01, 0x03,
    0xde, 0x65, 0xca, 0x1f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// A PNG chunk ends with a CRC over its type and data, and the pixels are zlib-compressed with a
// checksum of their own. Changing a value by hand therefore means recomputing these too, or the
// file tests something other than its palette.
const bytes beyond_palette_2 = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x84, 0x52, 0xe7, 0x5e, 0x00, 0x00, 0x00,
    0x06, 0x50, 0x4c, 0x54, 0x45, 0x0a, 0x14, 0x1e, 0x28, 0x32, 0x3c, 0xd5, 0x1b, 0xb4, 0xe9, 0x00, 0x00, 0x00,
    0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x90, 0x06, 0x00, 0x00, 0x1d, 0x00, 0x1c, 0x8e, 0xf4, 0xf5,
    0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(PngPalette, AnIndexBeyondThePaletteReadsAsBlack) {
    for (const bytes* file : {&beyond_palette_8, &beyond_palette_2}) {
        SCOPED_TRACE(file == &beyond_palette_8 ? "8 bits" : "2 bits");
        captured_streams streams;
        const auto info = verdanta::image_info_of(file->data(), file->size());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->color, color_type::palette);
        // The size comes from the entries stored, neither from the depth, which would allow 256 or
        // 4, nor from the largest index used.
        EXPECT_EQ(info->palette_size, 2);
        EXPECT_FALSE(info->grey_palette);
        image_basic im;
        // An index out of range is no error here: the read succeeds and, as the next check shows,
        // prints nothing on standard error.
        ASSERT_EQ(im.file_read(file->data(), file->size(), "pic"), 0) << streams.err();
        EXPECT_EQ(streams.err(), "");
        // Red sits in the low byte, so rgb(10, 20, 30) is 10 + 20 * 256 + 30 * 65536 = 1971210, or
        // 0x1e140a.
        const auto rgb = [](int r, int g, int b) { return r | g << 8 | b << 16; };
        // The first two indices find their entries. The last two, 2 with 255 or 2 with 3, lie past
        // the end and give 0.
        EXPECT_EQ(im.pixels, (std::vector<int>{rgb(10, 20, 30), rgb(40, 50, 60), 0, 0}));
    }
}

TEST(ImageInfo, JpegOrientationIsReadAsStoredWithAWarning) {
    // The same picture with and without the tag: the reader keeps the
    // samples as stored and says so to a program's sink only.
    const bytes plain = peer(gradient + "jpg:-");
    // The same convert command as above, with the tag added afterwards. exiftool rewrites metadata
    // and leaves the compressed picture alone, so the decoded samples must match.
    const bytes turned = peer(gradient + "jpg:- | exiftool -q -n -Orientation=6 -o - -");
    image_basic a, b;
    std::vector<verdanta::kept_diagnostic> said;
    {
        captured_streams streams;
        ASSERT_EQ(a.file_read(plain.data(), plain.size(), "plain"), 0);
        // Installed after the first read, so what is collected belongs to the tagged file. It is
        // declared after the capture and is therefore removed before the streams are restored.
        const verdanta::scoped_diagnostic_sink sink(verdanta::collect_diagnostics(said));
        ASSERT_EQ(b.file_read(turned.data(), turned.size(), "turned"), 0);
    }
    // Orientation 6 asks for a quarter turn, which would make the 7x5 picture 5x7. Equal sizes and
    // pixels show that no turn was made.
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.pixels, b.pixels);
    // Without this flag the loop would pass when no warning had been collected at all.
    bool warned = false;
    for (const auto& d : said)
        if (d.kind == verdanta::diagnostic_kind::warning) {
            EXPECT_EQ(d.code, verdanta::diagnostic_code::read_as_stored);
            EXPECT_EQ(d.text, "Orientation 6 is not applied: rows are read as stored");
            EXPECT_FALSE(d.on_streams);
            warned = true;
        }
    EXPECT_TRUE(warned);
}

TEST(ImageInfo, CutInsideTheExifGivesTheReadsCode) {
    // A file that ends inside its APP1 segment: the probe and a read refuse
    // it alike, as cut short.
    bytes file = peer(gradient + "jpg:- | exiftool -q -n -Orientation=6 -Artist=somebody -o - -");
    // Starts behind the two-byte start marker. A segment is a two-byte marker and a big-endian
    // length that counts its own two bytes but not the marker, so the next one lies 2 + length
    // further on: a length of 16 moves the offset by 18.
    std::size_t app1 = 2;
    // The bound keeps the marker and both length bytes inside the file while the walk reads them.
    while (app1 + 4 < file.size() && !(file[app1] == 0xff && file[app1 + 1] == 0xe1))
        app1 += 2 + (file[app1 + 2] << 8 | file[app1 + 3]);
    // Also catches a walk that found no APP1: it stops with app1 + 4 at or past the end, so this
    // cannot hold.
    ASSERT_LT(app1 + 20, file.size());
    // Keeps the marker, the length and 16 bytes of content, while the length still promises the
    // whole segment.
    file.resize(app1 + 20);
    captured_streams streams;
    EXPECT_FALSE(verdanta::image_info_of(file.data(), file.size(), "cut"));
    // Copied before the read below, which records a failure of its own in the same place.
    const verdanta::diagnostic_failure probed = verdanta::last_failure();
    image_basic im;
    EXPECT_EQ(im.file_read(file.data(), file.size(), "cut"), -1);
    EXPECT_EQ(probed.code, verdanta::diagnostic_code::truncated);
    EXPECT_EQ(verdanta::last_failure().code, verdanta::diagnostic_code::truncated);
}

}  // namespace
