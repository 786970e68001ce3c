// The PNG reader, writer and header probe against ImageMagick, both ways, and
// on malformed files (these tests run under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/format_table.hpp"
#include "files/output.hpp"
#include "image/files/codec_test_support.hpp"
#include "image/files/file_test_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/limits.hpp"
#include "verdanta/typed_image.hpp"

namespace {

using codec_test::from_pnm;
using verdanta::diagnostic_code;
using codec_test::peer;
using file_test::bytes;
using file_test::outcome;
using test_support::captured_streams;
using test_support::read_bytes;
using test_support::scratch_dir;

// The level goes in by designated initializer, so the other write options keep their defaults.
// Level -1 asks for the writer's default, as the size comparison further down relies on.
codec_test::write_outcome write_png(const image_basic& im, const std::string& path, int compression) {
    return codec_test::write_with(verdanta::detail::write_png, im, path, {.compression = compression});
}

// The tests compare whole captured lines, so a change to a prefix, the spacing or the final
// newline in the reader or the writer fails them.
const std::string read_prefix = "[image_basic::file_read_png] ";
const std::string write_prefix = "[image_basic::file_write_png] ";

// The reader gets the file as bytes in memory, so a malformed case needs no file on disk.
outcome read_png(const bytes& data) { return codec_test::read_bytes_with(verdanta::detail::read_png, data); }

// ImageMagick's decode, at the depth of the colour mode.
image_basic magick_decode(const std::string& path, int mode) {
    // PGM and PPM carry no alpha, so for pictures with transparency the comparison covers the
    // colour samples alone. Mode 2 has to ask for 16 bits, or the low byte of each sample would be
    // lost.
    const char* as = mode == 3 ? "-depth 8 ppm:-" : mode == 2 ? "-depth 16 pgm:-" : "-depth 8 pgm:-";
    return from_pnm(peer("convert " + path + " " + as));
}

// Indexed directly by colour mode. Entry 0 only fills the place, so that modes 1 to 3 need no
// offset.
const char* const mode_words[] = {"", " 8bpp gray scale", " 16bpp gray scale", " 24bpp true color"};

// For each row ImageMagick writes a PNG, and our reader's message, mode and pixels are held
// against ImageMagick's own decode of the same file. The header probe must then report the same
// size and mode from the same bytes.
TEST(PngPeers, ReadsWhatImageMagickWritesAsImageMagickDecodesIt) {
    const std::string rose = "convert rose: ";
    const std::string gradient = "convert -size 61x37 gradient:black-white -depth 16 ";
    const std::string plasma = "convert -seed 7 -size 61x37 plasma: -depth 16 ";
    // Alpha rises from 0 at the left edge to nearly 1 at the right. A reader that blended or
    // premultiplied the colours by alpha would therefore differ from the plain samples.
    const std::string alpha_across = " -alpha set -channel A -fx \"i/w\" +channel ";
    const struct {
        const char* label;
        std::string command;  // writes the file named last
        // mode is the colour mode of the image read, while bits is the sample depth in the file,
        // which only the probe reports. The two differ: grey of 1, 2 or 4 bits is read in mode 1,
        // and 16-bit rgb in mode 3.
        int mode, bits;
    } rows[] = {
        {"grey 8", rose + "-colorspace gray -define png:color-type=0 -define png:bit-depth=8", 1, 8},
        {"grey 1", rose + "-colorspace gray -threshold 50% -define png:color-type=0 -define png:bit-depth=1", 1, 1},
        {"grey 4", rose + "-colorspace gray -depth 4 -define png:color-type=0 -define png:bit-depth=4", 1, 4},
        {"grey 2, interlaced", rose + "-colorspace gray -depth 2 -define png:color-type=0 -define png:bit-depth=2 -interlace PNG", 1, 2},
        {"grey 8 with tRNS", rose + "-colorspace gray -alpha set -channel A -fx \"i<w/2?0:1\" +channel -define png:color-type=0", 1, 8},
        {"grey 16", gradient + "-define png:color-type=0 -define png:bit-depth=16", 2, 16},
        {"grey 16, interlaced", gradient + "-interlace PNG -define png:color-type=0 -define png:bit-depth=16", 2, 16},
        {"grey and alpha 8", rose + "-colorspace gray" + alpha_across + "-define png:color-type=4", 1, 8},
        {"grey and alpha 16", gradient + alpha_across + "-define png:color-type=4 -define png:bit-depth=16", 2, 16},
        {"rgb 8", rose + "-define png:color-type=2", 3, 8},
        {"rgb 8, interlaced", rose + "-interlace PNG -define png:color-type=2", 3, 8},
        {"rgb 16", plasma + "-define png:color-type=2 -define png:bit-depth=16", 3, 16},
        {"rgba 8", rose + alpha_across + "-define png:color-type=6", 3, 8},
        {"rgba 16, interlaced", plasma + alpha_across + "-interlace PNG -define png:color-type=6 -define png:bit-depth=16", 3, 16},
        {"palette", rose + "-colors 50 -define png:color-type=3", 3, 8},
        {"palette, interlaced", rose + "-colors 50 -interlace PNG -define png:color-type=3", 3, 8},
        {"palette of 4 bits with tRNS", rose + "-colors 12 -alpha set -channel A -fx \"i<w/2?0:1\" +channel -define png:bit-depth=4 PNG8", 3, 4},
    };
    scratch_dir dir;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::string path = dir.file("peer.png");
        // All rows share one path. Without the removal, a command that wrote nothing would leave
        // the previous row's picture to be tested again.
        std::filesystem::remove(path);
        // ImageMagick takes a forced format as a prefix joined to the file name, as in PNG8:path,
        // so that row needs a colon where the others need a space.
        const std::string target = r.command.ends_with("PNG8") ? ":" + path : " " + path;
        peer(r.command + target);
        const bytes file = read_bytes(path);
        const outcome o = read_png(file);
        // An assertion rather than an expectation, because the checks below mean nothing without
        // an image.
        ASSERT_EQ(o.result, 0) << o.err;
        EXPECT_EQ(o.err, "");
        // For the 61 by 37 grey gradient at 16 bits the line after the prefix is "pic... 61*37
        // 16bpp gray scale".
        EXPECT_EQ(o.out, read_prefix + "pic... " + std::to_string(o.image.width) + "*" + std::to_string(o.image.height) +
                             mode_words[r.mode] + "\n");
        EXPECT_EQ(o.image.color_mode, r.mode);
        codec_test::expect_same_picture(o.image, magick_decode(path, r.mode), r.label);

        captured_streams quiet;
        // The probe gets a source of its own over the same bytes, so it starts from the signature
        // and does not depend on what the full read did.
        const auto h = verdanta::detail::probe_png(*verdanta::detail::memory_source(file), "pic");
        ASSERT_TRUE(h);
        EXPECT_EQ(h->width, o.image.width);
        EXPECT_EQ(h->height, o.image.height);
        EXPECT_EQ(h->color_mode, r.mode);
        EXPECT_EQ(h->bits_per_sample, r.bits);
    }
}

image_basic noise(std::uint32_t w, std::uint32_t h, int mode) {
    image_basic im(w, h, mode);
    std::uint32_t seed = 5;
    // The generator starts from a fixed seed and wraps modulo 2^32, so each run gives the same
    // picture. Whole 32-bit values are stored, with bits set above the range of the mode, to show
    // what the writer does with them. The first is 1022226848, whose low byte is 160: a mode 1
    // file must hold 160, where clamping would give 255.
    for (int& v : im.pixels) v = static_cast<int>(seed = seed * 1664525u + 1013904223u);
    return im;
}

TEST(PngPeers, ImageMagickReadsWhatWeWrite) {
    scratch_dir dir;
    const struct {
        std::uint32_t w, h;
        // Besides the odd 33 by 17 size, the rows take a single pixel, a picture of two rows and
        // one of two columns, where filters have almost no neighbours to predict from.
        int mode, compression;
    } rows[] = {{33, 17, 1, -1}, {33, 17, 2, 0}, {33, 17, 3, 9}, {1, 1, 3, 6}, {300, 2, 2, 1}, {2, 300, 1, 9}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " mode " + std::to_string(r.mode) +
                     " level " + std::to_string(r.compression));
        const image_basic im = noise(r.w, r.h, r.mode);
        const std::string path = dir.file("ours.png");
        const codec_test::write_outcome w = write_png(im, path, r.compression);
        ASSERT_EQ(w.result, 0);
        EXPECT_EQ(w.out, write_prefix + path + "\n");
        EXPECT_EQ(w.err, "");
        // Each pixel cut to its low 8, 16 or 24 bits, never clamped.
        image_basic expected = im;
        // The mask follows the colour mode: three bytes for colour, two for 16-bit grey, one for
        // 8-bit grey.
        const int mask = r.mode == 3 ? 0xffffff : r.mode == 2 ? 0xffff : 0xff;
        for (int& v : expected.pixels) v &= mask;
        codec_test::expect_same_picture(magick_decode(path, r.mode), expected, "ImageMagick's decode");
        // Reading the file back with our own reader as well tells a writer fault from a reader
        // fault: if only one of the two comparisons fails, the decoders disagree about the same
        // file.
        const outcome back = read_png(read_bytes(path));
        EXPECT_EQ(back.result, 0);
        codec_test::expect_same_picture(back.image, expected, "our decode");
    }
}

// Every level, in every colour mode, on noise and on a smooth picture: the
// file passes pngcheck and reads back to the pixels written.
TEST(PngWriter, EveryLevelWritesAFileThatChecksAndReadsBack) {
    scratch_dir dir;
    // A diagonal ramp, easy to predict from its neighbours, unlike the noise. The multiplier
    // repeats the sum in each byte of the pixel, so 100 becomes 0x6464 in mode 2 and 0x646464 in
    // mode 3. The sum reaches 96 * 3 + 40 * 5 = 488, so past 255 it carries into higher bytes and
    // beyond the mode's range, which is why the expected pixels are masked below.
    const auto smooth = [](int mode) {
        image_basic im(97, 41, mode);
        for (std::uint32_t y = 0; y < im.height; ++y)
            for (std::uint32_t x = 0; x < im.width; ++x)
                im.pixels[std::size_t{y} * im.width + x] = static_cast<int>((x * 3 + y * 5) * (mode == 2 ? 257 : 0x010101));
        return im;
    };
    // Three modes, two pictures and eleven levels make 66 files, all written over the same path.
    for (int mode : {1, 2, 3})
        for (const image_basic& im : {noise(61, 23, mode), smooth(mode)})
            for (int level = -1; level <= 9; ++level) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", level " + std::to_string(level));
                const std::string path = dir.file("level.png");
                ASSERT_EQ(write_png(im, path, level).result, 0);
                // pngcheck tests the chunk structure, checksums and compressed stream
                // independently of our reader, which might share a mistake with the writer. Its
                // output is shown only when its status is not 0.
                const file_test::command_result check = file_test::run("pngcheck -q " + path);
                EXPECT_EQ(check.status, 0) << std::string(check.out.begin(), check.out.end());
                image_basic expected = im;
                const int mask = mode == 3 ? 0xffffff : mode == 2 ? 0xffff : 0xff;
                for (int& v : expected.pixels) v &= mask;
                const outcome back = read_png(read_bytes(path));
                ASSERT_EQ(back.result, 0) << back.err;
                codec_test::expect_same_picture(back.image, expected, "read back");
            }
}

// The pictures people save (a photograph-like drawing, a scaled-up photo, a
// logo, fractal noise, a screenshot of text, a picture of few colours, grey
// and 16-bit grey): at the default our file is no larger than OpenCV's at
// its default, and at level 9 no larger than zlib's level 9 (ImageMagick's
// -quality 95, adaptive filters) in the same colour type.
TEST(PngPeers, FilesNoLargerThanOpenCvsAndZlibsBest) {
    scratch_dir dir;
    const struct {
        const char* label;
        std::string picture;  // ImageMagick's options that make it
        int mode;
    } rows[] = {
        {"wizard", "wizard: -resize 150%", 3},
        {"rose", "rose: -scale 600%", 3},
        {"logo", "logo: -resize 50%", 3},
        {"plasma", "-seed 4 -size 300x200 plasma:fractal", 3},
        {"text", "-size 600x300 xc:white -fill black -font DejaVu-Sans -pointsize 13 -annotate +8+16 \"" +
                     std::string("The quick brown fox jumps over the lazy dog; 0123456789.\\n") +
                     "Pack my box with five dozen liquor jugs! (Sphinx of black quartz, judge my vow.)\\n" +
                     "   int main() { return 0; }   // a line of code\"", 3},
        {"few colours", "wizard: -resize 150% +dither -colors 24", 3},
        {"grey", "rose: -scale 600% -colorspace gray", 1},
        {"grey 16", "-seed 9 -size 300x200 plasma:fractal -colorspace gray -depth 16", 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        // ImageMagick chooses the format by the file extension, so grey pictures come out as one
        // channel and colour ones as three.
        const std::string pnm = dir.file(r.mode == 3 ? "in.ppm" : "in.pgm");
        peer("convert " + r.picture + (r.mode == 2 ? " -depth 16 " : " -depth 8 ") + pnm);
        // All three writers start from this one PNM file, so the sizes compare encoders and not
        // differences in how the picture was made.
        const image_basic im = from_pnm(read_bytes(pnm));
        const std::string ours_default = dir.file("ours_default.png"), ours_best = dir.file("ours_best.png");
        ASSERT_EQ(write_png(im, ours_default, -1).result, 0);
        ASSERT_EQ(write_png(im, ours_best, 9).result, 0);
        const std::string opencv = dir.file("opencv.png"), zlib_best = dir.file("zlib.png");
        // IMREAD_UNCHANGED keeps grey as one channel and 16-bit samples as they are. OpenCV's
        // default flag would turn the picture into 8-bit colour and make the size comparison
        // unequal.
        peer("/usr/bin/python3 -c \"import cv2, sys; cv2.imwrite(sys.argv[2], cv2.imread(sys.argv[1], cv2.IMREAD_UNCHANGED))\" " +
             pnm + " " + opencv);
        // -strip drops profiles and comments, so the peer's file is not larger merely for its
        // metadata. The colour type and depth are fixed because ImageMagick would otherwise be
        // free to pick a smaller form, such as a palette.
        peer("convert " + pnm + " -strip -quality 95 -define png:color-type=" + (r.mode == 3 ? "2" : "0") +
             " -define png:bit-depth=" + (r.mode == 2 ? "16 " : "8 ") + zlib_best);
        EXPECT_LE(std::filesystem::file_size(ours_default), std::filesystem::file_size(opencv));
        EXPECT_LE(std::filesystem::file_size(ours_best), std::filesystem::file_size(zlib_best));
        // A small file proves nothing if pixels were lost, so the default one is decoded again by
        // ImageMagick.
        codec_test::expect_same_picture(magick_decode(ours_default, r.mode), im, "ImageMagick's decode");
    }
}

TEST(PngWriter, RefusesWhatItCannotWriteWithOneLine) {
    scratch_dir dir;
    const std::string path = dir.file("out.png");
    const std::string missing = dir.file("no/such/dir/out.png");
    const struct {
        const char* label;
        image_basic image;
        // The message speaks of 0-9, but -1 is accepted too, as the default; the first refused
        // values on either side are therefore -2 and 10.
        int compression;
        std::string file;
        std::string err;
        diagnostic_code code;
    } rows[] = {
        {"mode 0", image_basic(2, 2, 0), -1, path, "Color mode 0 is not supported", diagnostic_code::invalid_argument},
        {"mode 4", image_basic(2, 2, 4), -1, path, "Color mode 4 is not supported", diagnostic_code::invalid_argument},
        {"level 10", image_basic(2, 2, 1), 10, path, "Compression level 10 is not 0-9", diagnostic_code::invalid_argument},
        {"level -2", image_basic(2, 2, 1), -2, path, "Compression level -2 is not 0-9", diagnostic_code::invalid_argument},
        {"no pixels", image_basic(0, 3, 1), -1, path, "Image size 0*3 has no pixels", diagnostic_code::invalid_argument},
        {"no folder", image_basic(2, 2, 1), -1, missing, "Error opening " + missing, diagnostic_code::open_failed},
    };
    // The first five rows share one path. None of them may create it, or the existence check would
    // fail for that row and the ones after it.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const codec_test::write_outcome w = write_png(r.image, r.file, r.compression);
        // The failure code is read straight after the write, before another library call could
        // record its own.
        EXPECT_EQ(verdanta::last_failure().code, r.code);
        EXPECT_EQ(w.result, -1);
        EXPECT_EQ(w.out, "");
        EXPECT_EQ(w.err, write_prefix + r.err + "\n");
        EXPECT_FALSE(std::filesystem::exists(r.file));  // refused before the file is touched
    }
}

// --- malformed files -------------------------------------------------------

std::uint32_t crc32(const unsigned char* p, std::size_t n) {
    // The CRC-32 that PNG uses: preset to ones, fed low bit first with the reflected polynomial,
    // and inverted at the end. It goes bit by bit without a table, since speed does not matter
    // here, and shares no code with the reader it tests.
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

std::uint32_t be32(const bytes& b, std::size_t at) {
    // The first byte is widened to unsigned before its shift by 24, because as a promoted int a
    // value of 128 or more would reach the sign bit. The other shifts fit in an int. The caller
    // ensures that four bytes are there.
    return std::uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

void put_be32(bytes& b, std::size_t at, std::uint32_t v) {
    // The shifts are 24, 16, 8 and 0, so the highest byte goes first. The buffer must already
    // reach to at + 4, as nothing is grown here.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Where the chunk of the type begins (its length field).
std::size_t chunk_at(const bytes& b, const char* type) {
    // The walk starts after the 8-byte signature. A chunk takes 12 bytes besides its data: length,
    // type and CRC of 4 each. IHDR, with 13 bytes of data, thus runs from 8 to 32 and the next
    // chunk begins at 33. The loop condition keeps the length and type within the buffer.
    for (std::size_t at = 8; at + 8 <= b.size(); at += 12 + be32(b, at))
        if (std::equal(type, type + 4, b.begin() + static_cast<std::ptrdiff_t>(at + 4))) return at;
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and the position of the first chunk returned.
    ADD_FAILURE() << "no " << type << " chunk";
    return 8;
}

// The chunk's CRC made right again after its bytes were changed.
void fix_crc(bytes& b, std::size_t chunk) {
    // The length is taken from the chunk itself, so it must be right when this is called. The CRC
    // covers type and data but not the length: for IHDR at 8 it is computed over bytes 12 to 28
    // and stored at 29.
    const std::uint32_t length = be32(b, chunk);
    put_be32(b, chunk + 8 + length, crc32(b.data() + chunk + 4, 4 + length));
}

// A chunk: length, type, data, CRC.
bytes chunk(const std::string& type, const bytes& data) {
    // The 8 bytes are for the length and the type. The type must have exactly four characters, as
    // it is copied without a check.
    bytes c(8);
    put_be32(c, 0, static_cast<std::uint32_t>(data.size()));
    std::copy(type.begin(), type.end(), c.begin() + 4);
    c.insert(c.end(), data.begin(), data.end());
    c.resize(c.size() + 4);
    put_be32(c, c.size() - 4, crc32(c.data() + 4, 4 + data.size()));
    return c;
}

// The file with a chunk inserted at byte `at`.
bytes with_chunk(bytes b, std::size_t at, const std::string& type, const bytes& data) {
    // The file is taken by value, so the caller's copy stays whole. For the result to parse, `at`
    // must be where a chunk begins or where the last one ends.
    const bytes c = chunk(type, data);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), c.begin(), c.end());
    return b;
}

// The plainest zlib stream: the bytes in stored blocks, then their Adler-32
// (plus `adler_off`, to spoil it).
bytes stored_zlib(const bytes& raw, std::uint32_t adler_off = 0) {
    // The zlib header names deflate with a 32 KiB window. Its two bytes read as a big-endian
    // number must be a multiple of 31, and 0x7801 is 31 * 991.
    bytes z{0x78, 0x01};
    std::size_t at = 0;
    // Testing at the end gives empty input one final block of length 0, without which the stream
    // would not be complete.
    do {
        // A stored block has a 16-bit length, so longer input is split into several.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // The low bit marks the last block, and the two bits above it are 0 for a stored one.
        z.push_back(at + n == raw.size() ? 1 : 0);
        // The length is followed by its complement, both low byte first: 10 bytes of data give 0a
        // 00 f5 ff.
        const std::size_t inverse = ~n & 0xffff;
        z.insert(z.end(), {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                           static_cast<unsigned char>(inverse), static_cast<unsigned char>(inverse >> 8)});
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    // The comma operator orders the two sums, so b adds the a that already includes this byte, as
    // Adler-32 requires.
    for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    z.resize(z.size() + 4);
    put_be32(z, z.size() - 4, (b << 16 | a) + adler_off);
    return z;
}

// A hand-made PNG file: its header fields, the chunks before the image
// data, and the image data (a zlib stream) in two IDAT chunks.
struct png_header {
    std::uint32_t width, height;
    // These go into the header unchecked, so a test can also describe a picture that PNG does not
    // allow. interlace is 0 for plain rows and 1 for Adam7.
    int depth, colour, interlace;
};

bytes png_file(const png_header& h, const bytes& before, const bytes& zlib_stream, const bytes& after = {}) {
    bytes f{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Bytes 10 and 11, the compression and filter methods, stay 0, the only value PNG defines for
    // them.
    bytes ihdr(13, 0);
    put_be32(ihdr, 0, h.width);
    put_be32(ihdr, 4, h.height);
    ihdr[8] = static_cast<unsigned char>(h.depth);
    ihdr[9] = static_cast<unsigned char>(h.colour);
    ihdr[12] = static_cast<unsigned char>(h.interlace);
    const auto add = [&](const bytes& b) { f.insert(f.end(), b.begin(), b.end()); };
    add(chunk("IHDR", ihdr));
    add(before);
    // Splitting the stream makes the reader join the chunks: a stream of 21 bytes becomes 10 and
    // 11, with the cut at no meaningful place.
    const auto half = static_cast<std::ptrdiff_t>(zlib_stream.size() / 2);
    add(chunk("IDAT", bytes(zlib_stream.begin(), zlib_stream.begin() + half)));
    add(chunk("IDAT", bytes(zlib_stream.begin() + half, zlib_stream.end())));
    // These chunks come between the last IDAT and IEND, which allows a palette that arrives too
    // late.
    add(after);
    add(chunk("IEND", {}));
    return f;
}

// The stored rows of a picture: pseudo-random samples, each row's filter
// byte its number (over all passes) mod 5, so that every filter meets every
// pixel size. Adam7's passes as the format defines them.
bytes filtered_rows(const png_header& h, std::uint32_t seed) {
    // Samples per pixel: three for rgb, two for grey with alpha, four for rgba, and one for grey
    // and for palette indices.
    const int channels = h.colour == 2 ? 3 : h.colour == 4 ? 2 : h.colour == 6 ? 4 : 1;
    const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    bytes raw;
    unsigned row = 0;
    for (int p = 0; p < (h.interlace ? 7 : 1); ++p) {
        // This is the width less the pass's first column, divided by its step and rounded up. For
        // width 37 the second pass starts at column 4 with step 8: (37 + 8 - 1 - 4) / 8 = 5, for
        // columns 4, 12, 20, 28 and 36.
        const std::uint32_t w = h.interlace ? (h.width + dx[p] - 1 - x0[p]) / dx[p] : h.width;
        const std::uint32_t rows = h.interlace ? (h.height + dy[p] - 1 - y0[p]) / dy[p] : h.height;
        // A pass without columns has no rows in the file, not even filter bytes. Writing those
        // would shift all the data after them.
        if (w == 0) continue;
        for (std::uint32_t y = 0; y < rows; ++y, ++row) {
            raw.push_back(static_cast<unsigned char>(row % 5));
            // Rows are padded to whole bytes: 37 pixels of 1 bit take 5 bytes, the last one partly
            // unused.
            for (std::size_t i = 0; i < (std::size_t{w} * channels * h.depth + 7) / 8; ++i)
                raw.push_back(static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24));
        }
    }
    return raw;
}

TEST(PngReader, MalformedFilesAreRefusedWithOneLineAndTheImageKept) {
    scratch_dir dir;
    const std::string path = dir.file("sound.png");
    ASSERT_EQ(write_png(noise(40, 30, 3), path, 6).result, 0);
    const bytes sound = read_bytes(path);
    const std::size_t idat = chunk_at(sound, "IDAT");
    // Each row of the table alters its own copy, so the damages do not add up.
    const auto changed = [&](const std::function<void(bytes&)>& change) {
        bytes b = sound;
        change(b);
        return b;
    };
    // Fixed offsets follow from the layout: IHDR begins at 8, its width is at 16, height at 20 and
    // depth at 24. Where the CRC is not made right again, the expected message also pins the order
    // of checks: a bad chunk length or type is reported before the checksum is.
    const struct {
        const char* label;
        bytes data;
        std::string err;
        diagnostic_code code;
    } rows[] = {
        {"empty", {}, "Error reading pic", diagnostic_code::truncated},
        {"not a PNG", changed([](bytes& b) { b[3] = 'X'; }), "pic is not a PNG file", diagnostic_code::unsupported},
        {"cut in the signature", bytes(sound.begin(), sound.begin() + 5), "Error reading pic", diagnostic_code::truncated},
        {"cut in IHDR", bytes(sound.begin(), sound.begin() + 20), "Error reading pic", diagnostic_code::truncated},
        {"truncated IDAT", bytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(idat + 8 + be32(sound, idat) / 2)),
         "Error reading pic", diagnostic_code::truncated},
        {"bad CRC of IDAT", changed([&](bytes& b) { b[idat + 8 + be32(b, idat)] ^= 0x10; }),
         "Error decoding pic: invalid chunk checksum", diagnostic_code::malformed},
        {"bad CRC in IHDR", changed([](bytes& b) { b[20] ^= 1; }), "Error decoding pic: invalid chunk checksum", diagnostic_code::malformed},
        {"corrupt deflate data, CRC right", changed([&](bytes& b) {
             // The damage begins past the zlib header, inside the deflate data. With the CRC
             // corrected, only decompression can notice it.
             for (std::size_t i = 10; i < 40; ++i) b[idat + 8 + i] = 0xff;
             fix_crc(b, idat);
         }),
         "Error decoding pic: IDAT stream error", diagnostic_code::malformed},
        {"bit depth 3", changed([](bytes& b) {
             // PNG allows depths of 1, 2, 4, 8 and 16. The CRC is redone so that the depth is what
             // gets refused, not the checksum.
             b[24] = 3;
             fix_crc(b, 8);
         }),
         "Error decoding pic: invalid bit depth", diagnostic_code::malformed},
        {"huge IHDR", changed([](bytes& b) {
             // The product, 10^10, does not fit in 32 bits and would wrap to 1410065408, so the
             // limit has to be checked in wider arithmetic.
             put_be32(b, 16, 100000);
             put_be32(b, 20, 100000);
             fix_crc(b, 8);
         }),
         "Image size 100000*100000 exceeds the limit of " + std::to_string(verdanta::max_pixels) + " pixels", diagnostic_code::too_large},
        {"no IDAT", changed([&](bytes& b) { b[idat + 4] = 'i'; fix_crc(b, idat); }),
         "Error decoding pic: invalid chunk position", diagnostic_code::malformed},
        {"IDAT longer than a chunk may be", changed([&](bytes& b) { put_be32(b, idat, 0x80000000u); }),
         "Error decoding pic: invalid chunk length", diagnostic_code::malformed},
        {"a chunk type that is not letters", changed([&](bytes& b) { b[idat + 6] = '@'; }),
         "Error decoding pic: invalid chunk type", diagnostic_code::malformed},
        {"an unknown critical chunk", with_chunk(sound, idat, "CRIT", bytes(3, 1)),
         "Error decoding pic: unknown critical chunk", diagnostic_code::malformed},
        {"a second IHDR", with_chunk(sound, idat, "IHDR", bytes(sound.begin() + 16, sound.begin() + 29)),
         "Error decoding pic: invalid chunk position", diagnostic_code::malformed},
        {"IEND with data", [&] {
             // An empty IEND is 12 bytes long, so this removes it before one with a byte of data
             // takes its place.
             bytes b(sound.begin(), sound.end() - 12);
             return with_chunk(b, b.size(), "IEND", bytes(1, 0));
         }(),
         "Error decoding pic: invalid chunk length", diagnostic_code::malformed},
        // Ancillary chunks are never kept, but a file of megabytes of them
        // is refused as other oversized files are, before it is read long.
        {"an ancillary chunk over 4 MiB", with_chunk(sound, idat, "tEXt", bytes((4 << 20) + 1, 'a')),
         "Error decoding pic: reached chunk/cache limits", diagnostic_code::too_large},
        {"ancillary chunks over 8 MiB together", [&] {
             bytes b = sound;
             // Each chunk of 3 MiB is under the limit for a single one; it is the sum, 9 MiB, that
             // goes over 8.
             for (int i = 0; i < 3; ++i) b = with_chunk(b, idat, "zzZz", bytes(3 << 20, 'a'));
             return b;
         }(),
         "Error decoding pic: reached chunk/cache limits", diagnostic_code::too_large},
        {"ancillary chunks over 8 MiB together, after the image", [&] {
             bytes b = sound;
             // The position is taken anew on each turn, as the file has grown, and stays just
             // before IEND.
             for (int i = 0; i < 3; ++i) b = with_chunk(b, b.size() - 12, "tEXt", bytes(3 << 20, 'a'));
             return b;
         }(),
         "Error decoding pic: reached chunk/cache limits", diagnostic_code::too_large},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const outcome o = read_png(r.data);
        EXPECT_EQ(verdanta::last_failure().code, r.code);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, read_prefix + r.err + "\n");
        // A failed read must leave the caller's image as it was, with no partly decoded rows in
        // it.
        file_test::expect_unchanged(o.image, r.label);
    }
}

// Every filter type at every pixel size, every depth and both layouts, in
// files made by hand, read as ImageMagick reads them.
TEST(PngReader, EveryFilterDepthAndLayoutAsImageMagickReadsIt) {
    scratch_dir dir;
    const struct {
        int colour;
        std::vector<int> depths;
    } types[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto& t : types)
        for (int depth : t.depths)
            for (int interlace : {0, 1}) {
                // At 37 pixels the rows of low depths end inside a byte, and at 37 by 21 none of
                // Adam7's seven passes is empty.
                const png_header h{37, 21, depth, t.colour, interlace};
                const std::string label = "colour type " + std::to_string(t.colour) + ", depth " + std::to_string(depth) +
                                          (interlace ? ", interlaced" : "");
                SCOPED_TRACE(label);
                bytes before;
                if (t.colour == 3) {
                    // Three bytes for each of the 2^depth colours, 768 at depth 8, so no random
                    // index can fall outside the palette.
                    bytes palette(3u << depth);
                    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<unsigned char>(i * 97 + 3);
                    before = chunk("PLTE", palette);
                }
                // The seed differs with depth and colour type, so the cases do not share one run
                // of samples.
                const bytes file = png_file(h, before, stored_zlib(filtered_rows(h, 11u * depth + t.colour)));
                const std::string path = dir.file("made.png");
                test_support::write_bytes(path, file);
                const outcome o = read_png(file);
                ASSERT_EQ(o.result, 0) << o.err;
                // Grey goes to mode 2 at 16 bits and to mode 1 below that, with or without alpha;
                // rgb and palette pictures go to mode 3 whatever their depth.
                const int mode = (t.colour == 0 || t.colour == 4) && depth == 16 ? 2 : t.colour == 0 || t.colour == 4 ? 1 : 3;
                codec_test::expect_same_picture(o.image, magick_decode(path, mode), label);
                // The typed read gives the same samples (16-bit colour, which
                // image_basic holds as 8 bits, as 16 bits).
                verdanta::typed_image typed;
                {
                    captured_streams quiet;
                    ASSERT_EQ(verdanta::file_read(typed, file.data(), file.size(), "pic"), 0);
                }
                // Alpha is dropped here as well: colour types 4 and 6 give one and three channels.
                EXPECT_EQ(typed.channels(), mode == 3 ? 3 : 1);
                if (mode != 3 || depth != 16) EXPECT_TRUE(verdanta::typed_image_of(o.image) == typed);
            }
}

// Hand-made files that are refused, each with its one line.
TEST(PngReader, BrokenImageDataIsRefusedWithOneLine) {
    const png_header grey{4, 2, 8, 0, 0}, indexed{4, 2, 1, 3, 0};
    // Two rows of a filter byte and four samples each. Index 5 is thus the second row's filter
    // byte, which filter_5 sets to 5, one past the last type PNG defines.
    const bytes rows{0, 1, 2, 3, 4, 0, 5, 6, 7, 8};
    const bytes two_colours = chunk("PLTE", {1, 2, 3, 4, 5, 6});
    // Four pixels of 1 bit fill the high half of a byte: 0x50 is 0, 1, 0, 1 and 0xa0 is 1, 0, 1,
    // 0, with the low bits as padding.
    const bytes index_rows{0, 0x50, 0, 0xa0};
    bytes filter_5 = rows;
    filter_5[5] = 5;
    // A stream that ends properly but holds too few bytes is told apart from one that is itself
    // broken. For an indexed picture the palette must be whole triples and no more colours than
    // the depth can index, which 4 bytes and, at 1 bit, 9 bytes both violate.
    const struct {
        const char* label;
        bytes data;
        std::string err;
    } cases[] = {
        {"filter type 5", png_file(grey, {}, stored_zlib(filter_5)), "invalid scanline filter"},
        {"a row short", png_file(grey, {}, stored_zlib(bytes(rows.begin(), rows.end() - 1))), "IDAT stream too short"},
        {"Adler-32 wrong", png_file(grey, {}, stored_zlib(rows, 1)), "IDAT stream error"},
        {"the stream cut", [&] {
             const bytes z = stored_zlib(rows);
             // Of the 21 bytes this takes the 4 of the Adler-32 and the last 2 of the data, so the
             // stored block promises 10 bytes and delivers 8.
             return png_file(grey, {}, bytes(z.begin(), z.end() - 6));
         }(),
         "IDAT stream error"},
        {"no palette", png_file(indexed, {}, stored_zlib(index_rows)), "missing PLTE for indexed image"},
        {"palette after the image data", png_file(indexed, {}, stored_zlib(index_rows), two_colours),
         "missing PLTE for indexed image"},
        {"3 colours for 1 bit", png_file(indexed, chunk("PLTE", bytes(9, 1)), stored_zlib(index_rows)), "invalid chunk length"},
        {"a palette of 4 bytes", png_file(indexed, chunk("PLTE", bytes(4, 1)), stored_zlib(index_rows)), "invalid chunk length"},
        {"IDAT, another chunk, IDAT", [&] {
             const bytes z = stored_zlib(rows);
             bytes b = png_file(grey, {}, z);
             // The offset just past the first IDAT: its start, 12 bytes of framing and its data.
             // IDAT chunks must follow one another, so a chunk between them ends the stream half
             // way.
             const std::size_t second = chunk_at(b, "IDAT") + 12 + be32(b, chunk_at(b, "IDAT"));
             return with_chunk(b, second, "tEXt", bytes(3, 'a'));
         }(),
         "IDAT stream error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const outcome o = read_png(c.data);
        EXPECT_EQ(verdanta::last_failure().code, diagnostic_code::malformed);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.err, read_prefix + "Error decoding pic: " + c.err + "\n");
        file_test::expect_unchanged(o.image, c.label);
    }
}

// What a file holds beyond its picture, or gets wrong where nothing of the
// picture is lost, is passed over: the samples as stored.
TEST(PngReader, WhatDoesNotTouchThePictureIsPassedOver) {
    const png_header grey{4, 2, 8, 0, 0}, indexed{4, 2, 2, 3, 0};
    const bytes rows{0, 1, 2, 3, 4, 0, 5, 6, 7, 8};
    const std::vector<int> grey_pixels{5, 6, 7, 8, 1, 2, 3, 4};  // bottom row first
    bytes longer = rows;
    // A third row with its filter byte, for a picture whose header says two.
    longer.insert(longer.end(), {0, 9, 9, 9, 9});
    const struct {
        const char* label;
        bytes data;
        // A colour pixel keeps red in its low byte: palette entry 10, 20, 30 becomes 0x1e140a. In
        // the indexed case 0x1b holds 0, 1, 2, 3 and 0xe4 holds 3, 2, 1, 0; the second row comes
        // first in the image, so its pixels are black, black, entry 1, entry 0.
        std::vector<int> pixels;
    } cases[] = {
        {"a stream longer than the picture", png_file(grey, {}, stored_zlib(longer)), grey_pixels},
        {"an ancillary chunk of 4 MiB", png_file(grey, chunk("tEXt", bytes(4 << 20, 'a')), stored_zlib(rows)), grey_pixels},
        {"gamma twice, a palette and tRNS of odd lengths",
         png_file(grey, [] {
             bytes b = chunk("gAMA", {0, 0, 0xb1, 0x8f});
             // A palette of 2 bytes would be refused in an indexed picture, but a grey one does
             // not use it. The expected pixels are the stored samples, so gamma is not applied
             // either.
             for (const bytes& c : {chunk("gAMA", {0, 0, 0xb1, 0x8f}), chunk("PLTE", {1, 2}), chunk("tRNS", {1, 2, 3})})
                 b.insert(b.end(), c.begin(), c.end());
             return b;
         }(), stored_zlib(rows)),
         grey_pixels},
        {"bytes after IEND", [&] {
             bytes b = png_file(grey, {}, stored_zlib(rows));
             b.insert(b.end(), {'j', 'u', 'n', 'k'});
             return b;
         }(),
         grey_pixels},
        // Indices 0-3 of 2 bits against a palette of 2 colours: 2 and 3 are black.
        {"indices beyond the palette", png_file(indexed, chunk("PLTE", {10, 20, 30, 40, 50, 60}), stored_zlib({0, 0x1b, 0, 0xe4})),
         {0, 0, 0x3c3228, 0x1e140a, 0x1e140a, 0x3c3228, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const outcome o = read_png(c.data);
        // These reads must succeed, in contrast to the test above, so the error text is shown if
        // one does not.
        ASSERT_EQ(o.result, 0) << o.err;
        EXPECT_EQ(o.image.pixels, c.pixels);
    }
}

}  // namespace
