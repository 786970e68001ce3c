// The PNG reader, writer and header probe against ImageMagick, both ways, and
// on malformed files (these tests run under the sanitizers).
#include <gtest/gtest.h>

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

namespace {

using codec_test::from_pnm;
using verdanta::diagnostic_code;
using codec_test::peer;
using file_test::bytes;
using file_test::outcome;
using test_support::captured_streams;
using test_support::read_bytes;
using test_support::scratch_dir;

codec_test::write_outcome write_png(const image_basic& im, const std::string& path, int compression) {
    return codec_test::write_with(verdanta::detail::write_png, im, path, {.compression = compression});
}

const std::string read_prefix = "[image_basic::file_read_png] ";
const std::string write_prefix = "[image_basic::file_write_png] ";

outcome read_png(const bytes& data) { return codec_test::read_bytes_with(verdanta::detail::read_png, data); }

// ImageMagick's decode, at the depth of the colour mode.
image_basic magick_decode(const std::string& path, int mode) {
    const char* as = mode == 3 ? "-depth 8 ppm:-" : mode == 2 ? "-depth 16 pgm:-" : "-depth 8 pgm:-";
    return from_pnm(peer("convert " + path + " " + as));
}

const char* const mode_words[] = {"", " 8bpp gray scale", " 16bpp gray scale", " 24bpp true color"};

TEST(PngPeers, ReadsWhatImageMagickWritesAsImageMagickDecodesIt) {
    const std::string rose = "convert rose: ";
    const std::string gradient = "convert -size 61x37 gradient:black-white -depth 16 ";
    const std::string plasma = "convert -seed 7 -size 61x37 plasma: -depth 16 ";
    const std::string alpha_across = " -alpha set -channel A -fx \"i/w\" +channel ";
    const struct {
        const char* label;
        std::string command;  // writes the file named last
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
        std::filesystem::remove(path);
        const std::string target = r.command.ends_with("PNG8") ? ":" + path : " " + path;
        peer(r.command + target);
        const bytes file = read_bytes(path);
        const outcome o = read_png(file);
        ASSERT_EQ(o.result, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, read_prefix + "pic... " + std::to_string(o.image.width) + "*" + std::to_string(o.image.height) +
                             mode_words[r.mode] + "\n");
        EXPECT_EQ(o.image.color_mode, r.mode);
        codec_test::expect_same_picture(o.image, magick_decode(path, r.mode), r.label);

        captured_streams quiet;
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
    for (int& v : im.pixels) v = static_cast<int>(seed = seed * 1664525u + 1013904223u);
    return im;
}

TEST(PngPeers, ImageMagickReadsWhatWeWrite) {
    scratch_dir dir;
    const struct {
        std::uint32_t w, h;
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
        const int mask = r.mode == 3 ? 0xffffff : r.mode == 2 ? 0xffff : 0xff;
        for (int& v : expected.pixels) v &= mask;
        codec_test::expect_same_picture(magick_decode(path, r.mode), expected, "ImageMagick's decode");
        const outcome back = read_png(read_bytes(path));
        EXPECT_EQ(back.result, 0);
        codec_test::expect_same_picture(back.image, expected, "our decode");
    }
}

TEST(PngWriter, RefusesWhatItCannotWriteWithOneLine) {
    scratch_dir dir;
    const std::string path = dir.file("out.png");
    const std::string missing = dir.file("no/such/dir/out.png");
    const struct {
        const char* label;
        image_basic image;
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
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const codec_test::write_outcome w = write_png(r.image, r.file, r.compression);
        EXPECT_EQ(verdanta::last_failure().code, r.code);
        EXPECT_EQ(w.result, -1);
        EXPECT_EQ(w.out, "");
        EXPECT_EQ(w.err, write_prefix + r.err + "\n");
        EXPECT_FALSE(std::filesystem::exists(r.file));  // refused before the file is touched
    }
}

// --- malformed files -------------------------------------------------------

std::uint32_t crc32(const unsigned char* p, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

std::uint32_t be32(const bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

void put_be32(bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Where the chunk of the type begins (its length field).
std::size_t chunk_at(const bytes& b, const char* type) {
    for (std::size_t at = 8; at + 8 <= b.size(); at += 12 + be32(b, at))
        if (std::equal(type, type + 4, b.begin() + static_cast<std::ptrdiff_t>(at + 4))) return at;
    ADD_FAILURE() << "no " << type << " chunk";
    return 8;
}

// The chunk's CRC made right again after its bytes were changed.
void fix_crc(bytes& b, std::size_t chunk) {
    const std::uint32_t length = be32(b, chunk);
    put_be32(b, chunk + 8 + length, crc32(b.data() + chunk + 4, 4 + length));
}

TEST(PngReader, MalformedFilesAreRefusedWithOneLineAndTheImageKept) {
    scratch_dir dir;
    const std::string path = dir.file("sound.png");
    ASSERT_EQ(write_png(noise(40, 30, 3), path, 6).result, 0);
    const bytes sound = read_bytes(path);
    const std::size_t idat = chunk_at(sound, "IDAT");
    const auto changed = [&](const std::function<void(bytes&)>& change) {
        bytes b = sound;
        change(b);
        return b;
    };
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
             for (std::size_t i = 10; i < 40; ++i) b[idat + 8 + i] = 0xff;
             fix_crc(b, idat);
         }),
         "Error decoding pic: IDAT stream error", diagnostic_code::malformed},
        {"bit depth 3", changed([](bytes& b) {
             b[24] = 3;
             fix_crc(b, 8);
         }),
         "Error decoding pic: invalid bit depth", diagnostic_code::malformed},
        {"huge IHDR", changed([](bytes& b) {
             put_be32(b, 16, 100000);
             put_be32(b, 20, 100000);
             fix_crc(b, 8);
         }),
         "Image size 100000*100000 exceeds the limit of " + std::to_string(verdanta::max_pixels) + " pixels", diagnostic_code::too_large},
        {"no IDAT", changed([&](bytes& b) { b[idat + 4] = 'i'; fix_crc(b, idat); }),
         "Error decoding pic: invalid chunk position", diagnostic_code::malformed},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const outcome o = read_png(r.data);
        EXPECT_EQ(verdanta::last_failure().code, r.code);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, read_prefix + r.err + "\n");
        file_test::expect_unchanged(o.image, r.label);
    }
}

}  // namespace
