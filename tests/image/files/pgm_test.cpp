/*
 * Writes small raw PGM files, reads them back with image_basic::file_read_pgm and checks the
 * result, both output streams and the image together. The tables pair a header with the pixels or
 * the error it must give, and later tests cut a file at successive lengths, read pictures larger
 * than the row buffer and compare with netpbm and ImageMagick. A file stores its top row first
 * while image row 0 is the bottom one, so expected pixels are listed with the file's last row in
 * front. A refused read must leave the image as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image/files/file_test_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using file_test::bytes;
using file_test::outcome;
using test_support::scratch_dir;
using test_support::write_bytes;

const std::string prefix = "[image_basic::file_read_pgm] ";

// Binds the shared read helper to this reader; the outcome holds the result, the text of both
// streams and the image.
outcome read_pgm(const std::string& path) { return file_test::read_with(&image_basic::file_read_pgm, path); }

// Joins header and pixel bytes with nothing between them, so a header has to bring its own line
// end. Leaving out the data makes a file that stops after its header.
bytes file_of(const std::string& header, const bytes& data = {}) {
    bytes b(header.begin(), header.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(PgmReader, HeadersInEveryAllowedShape) {
    struct row {
        const char* label;
        std::string header;
        bytes data;
        std::vector<int> pixels;  // image row 0 (the last row in the file) first
        // Rows that don't name a size get this one.
        const char* size = "3*2";
    };
    const bytes six = {1, 2, 3, 4, 5, 6};
    // The file's rows are 1 2 3 and 4 5 6; the second is image row 0 and so comes first.
    const std::vector<int> turned = {4, 5, 6, 1, 2, 3};
    // A line may hold 255 characters and its line end: "P5 3 2 255" has 10 and is padded with 245
    // blanks, and the comment is a '#' with 254 digits. Pixels start on the line after the maximum
    // value, so text behind that number is skipped. A header without a line end passes here
    // because its width of 0 needs no pixel bytes.
    const row rows[] = {
        {"one line", "P5 3 2 255\n", six, turned},
        {"one number a line", "P5\n3\n2\n255\n", six, turned},
        {"comment lines with digits", "P5\n# made 12 by 7\n3\n#99 98 97\n2 255\n", six, turned},
        {"blank after the last number", "P5\n3 2 \n255\n", six, turned},
        {"tabs, blank lines and carriage returns", "P5\t\t3\r\n\n\t2\r\n255\n", six, turned},
        {"signs and other marks separate", "P5-3,-2;+255\n", six, turned},
        {"a '#' inside a line is a separator", "P5 3 2 #7\n", six, turned},
        {"text after the maximum value", "P5 3 2 255 is the maximum 1000\n", six, turned},
        {"leading zeros", "P5 0003 00002 000000000000000255\n", six, turned},
        {"the longest line", "P5 3 2 255" + std::string(245, ' ') + "\n", six, turned},
        {"a comment line of the longest length", "P5 3 2\n#" + std::string(254, '9') + "\n255\n", six, turned},
        {"maximum 15 stores bytes unscaled", "P5 3 2 15\n", {200, 2, 3, 4, 5, 255}, {4, 5, 255, 200, 2, 3}},
        {"maximum 0", "P5 3 2 0\n", six, turned},
        {"data bytes that look like header text", "P5 2 2 255\n", {'#', '\n', '5', '\r'}, {'5', '\r', '#', '\n'},
         "2*2"},
        {"one column", "P5 1 3 255\n", {7, 8, 9}, {9, 8, 7}, "1*3"},
        {"no pixels", "P5 0 0 255\n", {}, {}, "0*0"},
        {"last line without an end", "P5 0 4 255", {}, {}, "0*4"},
    };
    scratch_dir dir;
    const std::string path = dir.file("h.pgm");
    for (const row& r : rows) {
        write_bytes(path, file_of(r.header, r.data));
        const outcome o = read_pgm(path);
        EXPECT_EQ(o.result, 0) << r.label;
        EXPECT_EQ(o.err, "") << r.label;
        EXPECT_EQ(o.out, prefix + path + "... " + r.size + " 8bpp\n") << r.label;
        EXPECT_EQ(o.image.color_mode, 1) << r.label;
        // Compares the number of pixels too, so the rows without pixels check that the image
        // really ends up empty.
        EXPECT_EQ(o.image.pixels, r.pixels) << r.label;
    }
}

TEST(PgmReader, MalformedFiles) {
    struct row {
        const char* label;
        bytes file;
        std::string err;  // '@' stands for the file name
        // The name is announced once the first line has been read and begins with P5. Failures up
        // to that point leave standard output empty; later ones leave the begun line there.
        bool progress;    // whether "<name>... " was begun on standard output
    };
    // Several values sit just past a limit. A first line of 10 + 246 = 256 characters is one too
    // long. 4294967551 is 2^32 + 255 and would look like a valid 255 if cut to 32 bits, and
    // 2147483648 is 2^31, one more than an int holds. 65536 * 16385 is 65536 pixels over the
    // ceiling of 1073741824, while 2147483647 fits an int and is stopped by the ceiling instead.
    const row rows[] = {
        {"empty", {}, "Error reading @", false},
        {"text pgm", file_of("P2\n3 2\n255\n1 2 3 4 5 6\n"), "@is not a raw pgm file", false},
        {"colour ppm", file_of("P6 1 1 255\n", {1, 2, 3}), "@is not a raw pgm file", false},
        {"lower case", file_of("p5 1 1 255\n", {1}), "@is not a raw pgm file", false},
        {"only P", file_of("P"), "@is not a raw pgm file", false},
        {"empty first line", file_of("\nP5 1 1 255\n", {1}), "@is not a raw pgm file", false},
        {"first line of 256", file_of("P5 1 1 255" + std::string(246, ' ') + "\n", {1}), "Error reading @", false},
        {"first line of 300", file_of("P5" + std::string(298, '1') + "\n"), "Error reading @", false},
        {"later line too long", file_of("P5\n#" + std::string(299, 'x') + "\n3 2 255\n"), "Error reading @", true},
        {"ends before the numbers", file_of("P5 3 2\n"), "Error reading @", true},
        {"ends in a comment", file_of("P5 3 2\n# 255\n"), "Error reading @", true},
        {"comments past the header's limit", file_of("P5\n" + [] {
             // Adds comment lines of 7 bytes until they pass 2^20 = 1048576 bytes, which happens
             // at 1048579. The lines are short, so the limit met here is the one on the header as
             // a whole, not the one on a line.
             std::string c;
             while (c.size() <= (1u << 20)) c += "# more\n";
             return c;
         }() + "3 2 255\n", {1, 2, 3, 4, 5, 6}), "Error reading @", true},
        {"maximum 256", file_of("P5 3 2 256\n", {1, 2, 3, 4, 5, 6}), "Maximum value of @should be 0-255", true},
        {"maximum too large for an int", file_of("P5 3 2 4294967551\n"), "Number in the header of @ is too large",
         true},
        {"width just beyond an int", file_of("P5 2147483648 1 255\n"), "Number in the header of @ is too large", true},
        {"height with twenty digits", file_of("P5 1 99999999999999999999 255\n"),
         "Number in the header of @ is too large", true},
        {"over the pixel ceiling", file_of("P5 65536 16385 255\n"),
         "Image size 65536*16385 exceeds the limit of 1073741824 pixels", true},
        {"largest int width", file_of("P5 2147483647 1 255\n"),
         "Image size 2147483647*1 exceeds the limit of 1073741824 pixels", true},
        {"one byte short", file_of("P5 3 2 255\n", {1, 2, 3, 4, 5}), "Error reading @", true},
        {"no data", file_of("P5 3 2 255\n"), "Error reading @", true},
        {"no end of line after the header", file_of("P5 3 2 255"), "Error reading @", true},
        {"header larger than the data", file_of("P5 3000 2000 255\n", {1, 2, 3}), "Error reading @", true},
    };
    scratch_dir dir;
    const std::string path = dir.file("m.pgm");
    for (const row& r : rows) {
        write_bytes(path, r.file);
        const outcome o = read_pgm(path);
        std::string err = r.err;
        // The path is known at run time, so the table's mark is replaced here. A message holds one
        // mark at most, and the test against npos guards a row without any.
        if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, path);
        EXPECT_EQ(o.err, prefix + err + "\n") << r.label;
        EXPECT_EQ(o.out, r.progress ? prefix + path + "... " : "") << r.label;
        EXPECT_EQ(o.result, -1) << r.label;
        // Every refusal, a file too short for its pixels included, leaves the image as it was.
        file_test::expect_unchanged(o.image, r.label);
    }
    // A file that cannot be opened at all is checked apart from the table, whose rows all write
    // one first.
    file_test::expect_open_refused(&image_basic::file_read_pgm, prefix, dir.file("absent.pgm"));
}

TEST(PgmReader, EveryTruncationOfASmallFile) {
    // 17 header bytes and 6 pixel bytes, 23 in all. The loop tries lengths 0 to 22, so the last
    // cut lacks a single pixel.
    const bytes whole = file_of("P5\n# 4 5\n3 2\n255\n", {1, 2, 3, 4, 5, 6});
    scratch_dir dir;
    const std::string path = dir.file("t.pgm");
    for (std::size_t n = 0; n < whole.size(); ++n) {
        write_bytes(path, bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        const outcome o = read_pgm(path);
        const std::string what = "cut to " + std::to_string(n);
        EXPECT_EQ(o.result, -1) << what;
        // Length 1 leaves "P", a complete read of something that is not P5. Length 0 has nothing
        // to read, and from 2 on the signature is there but the rest runs out, so both report a
        // read error.
        EXPECT_EQ(o.err, prefix + (n == 1 ? path + "is not a raw pgm file" : "Error reading " + path) + "\n") << what;
        // From two bytes on "P5" is recognised and the name has been announced.
        EXPECT_EQ(o.out, n < 2 ? "" : prefix + path + "... ") << what;
        file_test::expect_unchanged(o.image, what);
    }
}

// A file cut short is refused whole: an image of the same size, whose storage
// the read would reuse, keeps its picture and mode.
TEST(PgmReader, CutFileLeavesSameSizeImageUnchanged) {
    scratch_dir dir;
    const std::string path = dir.file("s.pgm");
    // Four of the six bytes the header promises, so a full row is available before the data runs
    // out.
    write_bytes(path, file_of("P5 3 2 255\n", {1, 2, 3, 4}));
    // Mode 3 differs from the 1 that a grey file gives, and 99 occurs nowhere in the file, so a
    // mode or pixel changed too early would show.
    image_basic im(3, 2, 3);
    std::fill(im.pixels.begin(), im.pixels.end(), 99);
    test_support::captured_streams quiet;
    EXPECT_EQ(im.file_read_pgm(path), -1);
    quiet.restore();
    EXPECT_EQ(quiet.err(), prefix + "Error reading " + path + "\n");
    EXPECT_EQ(im.color_mode, 3);
    EXPECT_EQ(im.pixels, std::vector<int>(6, 99));
}

// A large picture whose odd width puts every row at a different alignment,
// and rows wider than the 1 MiB row buffer, which are read in pieces.
TEST(PgmReader, LargePicturesReadExactly) {
    // 1048579 is 2^20 + 3, so a row fills the 1 MiB buffer once and leaves 3 bytes for a second
    // piece.
    for (auto [w, h] : {std::pair{2051u, 2049u}, {1048579u, 3u}}) {
        bytes data(std::size_t{w} * h);
        std::uint32_t seed = 3;
        // A fixed seed repeats the same bytes on each run, with the multiplication wrapping at 32
        // bits. The top byte is used because the low bits of such a generator repeat after short
        // periods.
        for (auto& b : data) b = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
        scratch_dir dir;
        const std::string path = dir.file("large.pgm");
        write_bytes(path, file_of("P5 " + std::to_string(w) + " " + std::to_string(h) + " 255\n", data));
        const outcome o = read_pgm(path);
        // This check and the next are fatal: the loops below index the image by the expected size.
        ASSERT_EQ(o.result, 0);
        ASSERT_EQ(o.image.pixels.size(), data.size());
        // Mismatches are counted and asserted once, since a check per pixel would run millions of
        // times. Image row y is compared with file row h - 1 - y.
        std::size_t wrong = 0;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                wrong += o.image.get(static_cast<int>(x), static_cast<int>(y)) != data[std::size_t{h - 1 - y} * w + x];
        EXPECT_EQ(wrong, 0u) << w;
    }
}

// A grey picture in text form, for the peers to turn into raw files.
std::string plain_pgm(int w, int h) {
    // Values start 13, 60, 107 and step by 47 modulo 256. As 47 is odd, none repeats within 256
    // pixels, so swapped rows or columns can't go unseen in the small sizes used here. The last
    // value of a row ends its line.
    std::string s = "P2\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h; ++i) s += std::to_string((i * 47 + 13) % 256) + (i % w == w - 1 ? "\n" : " ");
    return s;
}

TEST(PgmReader, ReadsPeerFiles) {
    const char* peers[] = {
        "pamtopnm %s",
        "convert %s pgm:-",
        "convert %s -set comment 'made 42 times, 7 by 9' pgm:-",  // a comment line full of digits
    };
    scratch_dir dir;
    const std::string source = dir.file("source.pgm"), path = dir.file("peer.pgm");
    for (auto [w, h] : {std::pair{3, 2}, {1, 7}, {5, 4}}) {
        write_bytes(source, file_of(plain_pgm(w, h)));
        for (const char* peer : peers) {
            std::string command = peer;
            // The commands in the list all contain %s, so the search finds a place to put the
            // source path.
            command.replace(command.find("%s"), 2, source);
            const auto made = file_test::run(command + " 2>/dev/null");
            ASSERT_EQ(made.status, 0) << command;
            // Makes sure that the peer wrote the raw form, P5; a text file would be refused and
            // test nothing about its pixels.
            ASSERT_EQ(made.out[1], '5') << command;
            write_bytes(path, made.out);
            const outcome o = read_pgm(path);
            EXPECT_EQ(o.result, 0) << command;
            EXPECT_EQ(o.err, "") << command;
            EXPECT_EQ(o.out, prefix + path + "... " + std::to_string(w) + "*" + std::to_string(h) + " 8bpp\n");
            EXPECT_EQ(o.image.color_mode, 1);
            // The expected pixels are parsed from the peer's own output, so the reader is held to
            // the bytes it was given rather than to the formula of the source.
            file_test::expect_pixels(o.image, file_test::parse_pnm(made.out), command);
        }
    }
}

// Files with comments and odd spacing that netpbm reads too: both must find
// the same pixels.
TEST(PgmReader, AgreesWithNetpbmOnOddHeaders) {
    const std::string headers[] = {
        "P5\n# made by hand 12\n4 3\n255\n",
        "P5 4\n#\n#  3\n\t3\n# 255 here\n255\n",
        "P5\t 4   3\t\t 255\n",
        "P5\n4\n\n3 \n200\n",
        "P5 4 3\n# a comment 9\n# and 8\n255\n",
    };
    // Twelve bytes for the 4x3 size in the headers. The largest is 200, which keeps the data valid
    // for the header whose maximum is 200 as well.
    const bytes data = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 200};
    scratch_dir dir;
    const std::string path = dir.file("odd.pgm");
    for (const std::string& header : headers) {
        write_bytes(path, file_of(header, data));
        // netpbm parses the odd header itself and writes the picture out again in its own form,
        // which then gives the expected pixels.
        const auto peer = file_test::run("pamtopnm " + path + " 2>/dev/null");
        ASSERT_EQ(peer.status, 0) << header;
        const outcome o = read_pgm(path);
        EXPECT_EQ(o.result, 0) << header;
        EXPECT_EQ(o.err, "") << header;
        file_test::expect_pixels(o.image, file_test::parse_pnm(peer.out), header);
    }
}

}  // namespace
