// The JPEG reader, writer and header probe against libjpeg-turbo's djpeg and
// cjpeg and ImageMagick, both ways, and on malformed files (these tests run
// under the sanitizers).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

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

// Sets the quality alone and leaves the other write options at their defaults.
codec_test::write_outcome write_jpeg(const image_basic& im, const std::string& path, int quality) {
    return codec_test::write_with(verdanta::detail::write_jpeg, im, path, {.quality = quality});
}

// The reader's and writer's messages start with these, so the tables below give just the text that
// follows.
const std::string read_prefix = "[image_basic::file_read_jpeg] ";
const std::string write_prefix = "[image_basic::file_write_jpeg] ";

// Reads from memory, where the messages call the file "pic".
outcome read_jpeg(const bytes& data) { return codec_test::read_bytes_with(verdanta::detail::read_jpeg, data); }

// The reference decoder: with -pnm djpeg writes a grey or a colour PNM as the file demands, and
// from_pnm turns that into an image to compare with ours.
image_basic djpeg(const std::string& path) { return from_pnm(peer("djpeg -pnm " + path)); }

TEST(JpegPeers, ReadsWhatThePeersWriteAsDjpegDecodesIt) {
    scratch_dir dir;
    const std::string ppm = dir.file("rose.ppm"), pgm = dir.file("rose.pgm");
    peer("convert rose: " + ppm + " && convert rose: -colorspace gray " + pgm);
    const struct {
        const char* label;
        std::string command;  // writes the JPEG file to standard output
        // The colour mode expected of our reader: 1 for grey, 3 for colour. The CMYK row expects 3
        // too, since the reader delivers its four components as RGB.
        int mode;
    } rows[] = {
        {"cjpeg baseline", "cjpeg -quality 85 " + ppm, 3},
        {"cjpeg grey", "cjpeg -grayscale " + ppm, 1},
        {"cjpeg grey from a PGM, progressive", "cjpeg -progressive " + pgm, 1},
        {"cjpeg progressive", "cjpeg -progressive -quality 70 " + ppm, 3},
        {"cjpeg 4:4:4, restart markers, optimised", "cjpeg -sample 1x1 -restart 1 -optimize " + ppm, 3},
        {"cjpeg arithmetic", "cjpeg -arithmetic " + ppm, 3},
        {"cjpeg RGB, no YCbCr", "cjpeg -rgb " + ppm, 3},
        {"ImageMagick baseline, odd size", "convert rose: -crop 37x21+5+3 +repage -quality 92 jpg:-", 3},
        {"ImageMagick progressive", "convert rose: -interlace JPEG -quality 60 jpg:-", 3},
        {"ImageMagick grey", "convert rose: -colorspace gray -quality 90 jpg:-", 1},
        {"ImageMagick CMYK", "convert rose: -colorspace cmyk -quality 90 jpg:-", 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const bytes file = peer(r.command);
        // djpeg needs a file while our reader takes the bytes, so the same data goes both ways.
        // The path is reused, and a row overwrites the file of the one before.
        const std::string path = dir.file("peer.jpg");
        test_support::write_bytes(path, file);
        const outcome o = read_jpeg(file);
        // Fatal, because the size and pixels checked below mean nothing after a failed read.
        ASSERT_EQ(o.result, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out, read_prefix + "pic... " + std::to_string(o.image.width) + "*" + std::to_string(o.image.height) +
                             (r.mode == 3 ? " 24bpp true color" : " 8bpp gray scale") + "\n");
        EXPECT_EQ(o.image.color_mode, r.mode);
        codec_test::expect_same_picture(o.image, djpeg(path), r.label);

        captured_streams quiet;
        // The temporary source lives until the end of this full expression, which is long enough
        // for the probe. The header must then agree with what the full read found.
        const auto h = verdanta::detail::probe_jpeg(*verdanta::detail::memory_source(file), "pic");
        ASSERT_TRUE(h);
        EXPECT_EQ(h->width, o.image.width);
        EXPECT_EQ(h->height, o.image.height);
        EXPECT_EQ(h->color_mode, r.mode);
        EXPECT_EQ(h->bits_per_sample, 8);
    }
}

// A picture that can be computed again anywhere, with values that wrap at 256. In mode 3 the pixel
// at (1, 2) has v = 7 + 6 = 13, so red is 13, green 255 - 13 = 242 and blue 1 * 2 = 2. With the
// stray top byte it is stored as 0x5a02f20d; in mode 1 it is 0x30d.
image_basic smooth(std::uint32_t w, std::uint32_t h, int mode) {
    image_basic im(w, h, mode);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const int v = static_cast<int>((x * 7 + y * 3) & 0xff);
            // Bits above the mode's are not written.
            im.set(static_cast<int>(x), static_cast<int>(y),
                   mode == 3 ? v | (255 - v) << 8 | ((x * y) & 0xff) << 16 | 0x5a000000 : v | 0x300);
        }
    return im;
}

// cjpeg at the same quality (its tables kept to baseline's 8 bits, as ours
// are) writes the same bytes as our writer from the same picture, and djpeg
// decodes our file as our reader does.
TEST(JpegPeers, CjpegWritesTheBytesWeWriteAndDjpegReadsThem) {
    scratch_dir dir;
    // The sizes exercise the padding of partial blocks: 45x29, 1x1 and 130x3 are not multiples of
    // 8, while 16x16 fills its blocks exactly. The qualities take in both ends of the range, 1 and
    // 100.
    const struct {
        std::uint32_t w, h;
        int mode, quality;
    } rows[] = {{45, 29, 3, 90}, {45, 29, 1, 90}, {16, 16, 3, 100}, {1, 1, 1, 1}, {130, 3, 3, 50}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + " mode " + std::to_string(r.mode) + " quality " +
                     std::to_string(r.quality));
        const image_basic im = smooth(r.w, r.h, r.mode);
        const std::string path = dir.file("ours.jpg");
        const codec_test::write_outcome w = write_jpeg(im, path, r.quality);
        ASSERT_EQ(w.result, 0);
        EXPECT_EQ(w.out, write_prefix + path + "\n");
        EXPECT_EQ(w.err, "");

        // The same picture as a PNM file for cjpeg.
        const std::string pnm = dir.file(r.mode == 3 ? "in.ppm" : "in.pgm");
        bytes b;
        // The maximum is 255, so a sample takes one byte.
        const std::string head = (r.mode == 3 ? "P6\n" : "P5\n") + std::to_string(r.w) + " " + std::to_string(r.h) + "\n255\n";
        b.assign(head.begin(), head.end());
        // Image row 0 is the bottom one and a PNM file starts with the top, so the rows are
        // written from h - 1 down to 0. The counter is unsigned: testing before decrementing ends
        // the loop after row 0, where y >= 0 would hold for ever.
        for (std::uint32_t y = r.h; y-- > 0;)
            for (std::uint32_t x = 0; x < r.w; ++x) {
                const int v = im.get(static_cast<int>(x), static_cast<int>(y));
                // Takes red, green and blue from the low byte upwards. The cast drops the higher
                // bits, so 0x5a02f20d gives 13, 242, 2 and the grey 0x30d gives 13, as the writer
                // must do itself for the files to match.
                for (int c = 0; c < (r.mode == 3 ? 3 : 1); ++c) b.push_back(static_cast<unsigned char>(v >> (8 * c)));
            }
        test_support::write_bytes(pnm, b);
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print both files byte by byte.
        EXPECT_TRUE(peer("cjpeg -baseline -quality " + std::to_string(r.quality) + " " + pnm) == read_bytes(path));

        const outcome back = read_jpeg(read_bytes(path));
        ASSERT_EQ(back.result, 0);
        codec_test::expect_same_picture(back.image, djpeg(path), "ours against djpeg");
    }
}

TEST(JpegWriter, RefusesWhatItCannotWriteWithOneLine) {
    scratch_dir dir;
    const std::string path = dir.file("out.jpg");
    const std::string missing = dir.file("no/such/dir/out.jpg");
    // A row breaks one condition and keeps the rest valid, so its message can be tied to that
    // condition. The width of 65501 is one above libjpeg's own limit of 65500.
    const struct {
        const char* label;
        image_basic image;
        int quality;
        std::string file;
        // Without the prefix and the line end, which the loop adds.
        std::string err;
        diagnostic_code code;
    } rows[] = {
        {"mode 2", image_basic(2, 2, 2), 90, path, "Color mode 2 is not supported", diagnostic_code::invalid_argument},
        {"mode 0", image_basic(2, 2, 0), 90, path, "Color mode 0 is not supported", diagnostic_code::invalid_argument},
        {"quality 0", image_basic(2, 2, 1), 0, path, "Quality 0 is not 1-100", diagnostic_code::invalid_argument},
        {"quality 101", image_basic(2, 2, 3), 101, path, "Quality 101 is not 1-100", diagnostic_code::invalid_argument},
        {"no pixels", image_basic(3, 0, 3), 90, path, "Image size 3*0 has no pixels", diagnostic_code::invalid_argument},
        {"wider than JPEG allows", image_basic(65501, 1, 1), 90, path, "Image size 65501*1 is too large for a JPEG file", diagnostic_code::too_large},
        {"no folder", image_basic(2, 2, 1), 90, missing, "Error opening " + missing, diagnostic_code::open_failed},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const codec_test::write_outcome w = write_jpeg(r.image, r.file, r.quality);
        // Read straight after the write, before another call can record a different failure.
        EXPECT_EQ(verdanta::last_failure().code, r.code);
        EXPECT_EQ(w.result, -1);
        EXPECT_EQ(w.out, "");
        EXPECT_EQ(w.err, write_prefix + r.err + "\n");
        // A refusal leaves no file behind. Most rows share one path, so a file left by one of them
        // would fail the later ones as well.
        EXPECT_FALSE(std::filesystem::exists(r.file));
    }
}

// The offset of the first marker `code` (0xff, code) at or after `from`.
std::size_t marker_at(const bytes& b, unsigned char code, std::size_t from = 2) {
    // A plain search for the two bytes, not a walk over segments. Writing the bound as i + 1 <
    // size keeps the second byte in range and avoids the wrap that size - 1 would give for empty
    // data.
    for (std::size_t i = from; i + 1 < b.size(); ++i)
        if (b[i] == 0xff && b[i + 1] == code) return i;
    // Not fatal, as the function must return an offset; the caller then goes on with the start of
    // its search.
    ADD_FAILURE() << "no marker " << int{code};
    return from;
}

TEST(JpegReader, MalformedFilesAreRefusedWithOneLineAndTheImageKept) {
    scratch_dir dir;
    const std::string ppm = dir.file("rose.ppm");
    peer("convert rose: " + ppm);
    const bytes sound = peer("cjpeg -quality 80 " + ppm);
    const bytes progressive = peer("cjpeg -progressive " + ppm);
    const std::size_t sos = marker_at(sound, 0xda);
    // Offsets from the frame marker: the length is at +2, the sample precision at +4, the height
    // at +5 and +6, the width at +7 and +8, and the component count at +9. The rows below patch
    // these bytes. With 0xfe in all four size bytes both sides are 0xfefe = 65278, which stays
    // under libjpeg's 65500 and so reaches our own pixel limit.
    const std::size_t sof = marker_at(sound, 0xc0);
    // Takes its bytes by value, so the sound file stays intact for the next row. The changes
    // overwrite bytes without adding or removing any, which keeps sos and sof valid.
    const auto changed = [](bytes b, const std::function<void(bytes&)>& change) {
        change(b);
        return b;
    };
    const auto cut = [](const bytes& b, std::size_t n) { return bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); };
    // The cuts fall in different parts of the file: the headers, the middle of the scan, the two
    // bytes of the end marker, and the second scan marker of a progressive file, whose search
    // starts 2 past the first. Lowering the component count to 2 leaves the segment's length as it
    // was for three, so the two disagree.
    const struct {
        const char* label;
        bytes data;
        std::string err;
        diagnostic_code code;
    } rows[] = {
        {"empty", {}, "Error reading pic", diagnostic_code::truncated},
        {"not a JPEG", changed(sound, [](bytes& b) { b[2] = 0; }), "pic is not a JPEG file", diagnostic_code::unsupported},
        {"cut in the header", cut(sound, sos / 2), "Error reading pic", diagnostic_code::truncated},
        {"cut in the scan", cut(sound, sos + (sound.size() - sos) / 2), "Error reading pic", diagnostic_code::truncated},
        {"cut before the end marker", cut(sound, sound.size() - 2), "Error reading pic", diagnostic_code::truncated},
        {"progressive, cut between scans", cut(progressive, marker_at(progressive, 0xda, marker_at(progressive, 0xda) + 2)),
         "Error reading pic", diagnostic_code::truncated},
        {"a marker inside the scan", changed(sound, [&](bytes& b) { b[sos + 400] = 0xff, b[sos + 401] = 0xd0; }),
         "Error decoding pic: Corrupt JPEG data: premature end of data segment", diagnostic_code::malformed},
        {"an unknown marker inside the scan", changed(sound, [&](bytes& b) {
             // Within a scan 0xff 0x00 stands for a data byte of 0xff. Alternating the two by the
             // parity of k yields a long run of one bits, and JPEG reserves the all-ones code, so
             // the Huffman decoder finds no match.
             for (std::size_t k = sos + 300; k < sos + 340; ++k) b[k] = k % 2 ? 0x00 : 0xff;
         }),
         "Error decoding pic: Corrupt JPEG data: bad Huffman code", diagnostic_code::malformed},
        {"12-bit samples", changed(sound, [&](bytes& b) { b[sof + 4] = 12; }),
         "Error decoding pic: Unsupported JPEG data precision 12", diagnostic_code::unsupported},
        {"huge frame", changed(sound, [&](bytes& b) { b[sof + 5] = b[sof + 6] = b[sof + 7] = b[sof + 8] = 0xfe; }),
         "Image size 65278*65278 exceeds the limit of " + std::to_string(verdanta::max_pixels) + " pixels", diagnostic_code::too_large},
        {"two components", changed(sound, [&](bytes& b) { b[sof + 9] = 2; }),
         "Error decoding pic: Bogus marker length", diagnostic_code::malformed},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const outcome o = read_jpeg(r.data);
        EXPECT_EQ(verdanta::last_failure().code, r.code);
        EXPECT_EQ(o.result, -1);
        // A refused JPEG prints nothing on standard output: the line with name and size belongs to
        // successful reads.
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, read_prefix + r.err + "\n");
        file_test::expect_unchanged(o.image, r.label);
    }
}

}  // namespace
