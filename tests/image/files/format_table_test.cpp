// The format table as callers meet it: signatures and names, file_write by
// format, the header probe, the BMP palette option, and streams that stand
// right after the picture that was read.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "image/files/file_test_support.hpp"
#include "support/pipes.hpp"
#include "support/test_support.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace {

using file_test::bytes;
using test_support::captured_streams;
using test_support::read_bytes;
using test_support::scratch_dir;
using test_support::write_bytes;
using verdanta::image_format;

using namespace std::string_literals;

// The string's own length is used, so NUL bytes inside it survive when the argument is a
// std::string. A plain literal passed here still ends at its first NUL.
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// Fills each pixel from its index, so a shifted, swapped or truncated pixel shows up in a
// comparison. The values stay within the range of the mode: pixel 0 is 5, and pixel 1 is 3087680
// in mode 3, 7488 in mode 2 and 64 in mode 1. Other modes, such as the unsupported 4 in the
// refusal test, get the 8-bit range.
image_basic pattern(unsigned w, unsigned h, int mode) {
    image_basic im(w, h, mode);
    const int top = mode == 3 ? 1 << 24 : mode == 2 ? 1 << 16 : 1 << 8;
    for (std::size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<int>((i * 0x2f1d3b + 5) % top);
    return im;
}

// Goes through the stream overload and swallows the writer's progress line. A failed write is
// reported but does not stop the caller, which then gets whatever bytes had reached the stream.
bytes written(const image_basic& im, image_format f) {
    std::ostringstream out;
    captured_streams quiet;
    EXPECT_EQ(im.file_write(out, f), 0) << verdanta::image_format_name(f);
    const std::string s = out.str();
    return bytes(s.begin(), s.end());
}

bool same(const image_basic& a, const image_basic& b) {
    return a.width == b.width && a.height == b.height && a.color_mode == b.color_mode && a.pixels == b.pixels;
}

// A picture made by ImageMagick from a small colour picture.
bytes magick(const std::string& options) {
    // The fixed -depth 8 stands before the options, so a later -depth in them takes its place. The
    // options must end in an output such as tiff:- because the picture is taken from standard
    // output.
    const auto made = file_test::run("convert -size 5x3 gradient:red-blue -depth 8 " + options + " 2>/dev/null");
    EXPECT_EQ(made.status, 0) << options;
    return made.out;
}

// Checks the pure lookups that need no file: signature to format, name to format, path to format
// and back to the name, then what can be read or written.
TEST(FormatTable, SignaturesNamesAndExtensions) {
    struct head_row {
        std::string head;
        image_format format;
    } heads[] = {
        {"II*\0"s, image_format::tiff},
        {"MM\0*"s, image_format::tiff},
        {"BM6", image_format::bmp},
        {"P5\n", image_format::pgm},
        {"\x89PNG\r\n\x1a\n\0\0"s, image_format::png},
        {"\x89PNG\r\n\x1a"s, image_format::unknown},  // cut short
        {"\x89PNG\r\n\x1a\r"s, image_format::unknown},
        {"\xff\xd8\xff\xe0"s, image_format::jpeg},
        {"\xff\xd8\xff"s, image_format::jpeg},
        {"\xff\xd8\xfe"s, image_format::unknown},
        {"GIF89a", image_format::unknown},
        {"", image_format::unknown},
    };
    // The rows whose signature holds a NUL carry the s suffix, without which "II*\0" would lose
    // its fourth byte. The size is passed on, so the PNG signature cut to 7 bytes must come out
    // unknown and not match on a prefix.
    for (const head_row& r : heads)
        EXPECT_EQ(verdanta::image_format_of(reinterpret_cast<const unsigned char*>(r.head.data()), r.head.size()), r.format)
            << r.head;

    // The same text is put to both lookups because they must not overlap. A bare name, with or
    // without its dot and in either case, is a format name, while a path needs a file name before
    // the extension. So ".png" is a name but no path, and the dot in "dir.png/file" belongs to the
    // directory and counts for neither.
    struct name_row {
        const char* text;
        image_format by_name, by_path;
    } names[] = {
        {"tiff", image_format::tiff, image_format::unknown},  {"a.TIF", image_format::unknown, image_format::tiff},
        {".tiff", image_format::tiff, image_format::unknown}, {"x/y.Bmp", image_format::unknown, image_format::bmp},
        {"PNG", image_format::png, image_format::unknown},    {"photo.jpg", image_format::unknown, image_format::jpeg},
        {"jpg", image_format::jpeg, image_format::unknown},   {"a.JPEG", image_format::unknown, image_format::jpeg},
        {"pgm", image_format::pgm, image_format::unknown},    {"dir.png/file", image_format::unknown, image_format::unknown},
        {"gif", image_format::unknown, image_format::unknown}, {".png", image_format::png, image_format::unknown},
    };
    for (const name_row& r : names) {
        EXPECT_EQ(verdanta::image_format_named(r.text), r.by_name) << r.text;
        EXPECT_EQ(verdanta::image_format_of_path(r.text), r.by_path) << r.text;
    }
    // The name of each known format must lead back to that format, so names can be printed and
    // parsed again.
    for (image_format f : {image_format::tiff, image_format::bmp, image_format::pgm, image_format::png, image_format::jpeg})
        EXPECT_EQ(verdanta::image_format_named(verdanta::image_format_name(f)), f);
    // PNG and JPEG are not checked here, since whether they can be read depends on the build.
    EXPECT_TRUE(verdanta::image_format_writable(image_format::tiff));
    EXPECT_TRUE(verdanta::image_format_writable(image_format::bmp));
    EXPECT_FALSE(verdanta::image_format_writable(image_format::pgm));
    EXPECT_TRUE(verdanta::image_format_readable(image_format::pgm));
    EXPECT_FALSE(verdanta::image_format_readable(image_format::unknown));
}

// A format that the build leaves out is still told by its signature and refused by name.
TEST(FormatTable, FormatsLeftOutAreRefusedByName) {
    struct row {
        image_format format;
        std::string file;
        std::string title;
    } rows[] = {
        {image_format::png, "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "PNG"},
        {image_format::jpeg, "\xff\xd8\xff\xe0\0\x10JFIF\0"s, "JPEG"},
    };
    for (const row& r : rows) {
        // A build that reads the format has nothing to refuse, so in a build with both formats
        // this test passes without checking anything.
        if (verdanta::image_format_readable(r.format)) continue;
        image_basic im = file_test::sentinel();
        captured_streams streams;
        EXPECT_EQ(im.file_read(reinterpret_cast<const unsigned char*>(r.file.data()), r.file.size(), "up"), -1);
        EXPECT_EQ(streams.err(), "[image_basic::file_read] up is a " + r.title + " file: this build reads no " + r.title + "\n");
        file_test::expect_unchanged(im);
        // The refusal must come before the first byte goes out, so that the caller's stream is not
        // left with part of a file.
        std::ostringstream out;
        EXPECT_EQ(pattern(2, 2, 1).file_write(out, r.format, "down"), -1);
        EXPECT_EQ(out.str(), "");
    }
}

// Compares the general entry point with the format's own writer, then checks that refusals leave
// an existing file alone.
TEST(FileWrite, ByFormatIsTheFormatsOwnWriter) {
    scratch_dir dir;
    for (int mode : {1, 2, 3}) {
        const image_basic im = pattern(5, 3, mode);
        // TIFF: the same bytes and lines as file_write_tiff, by path and by stream.
        const std::string a = dir.file("a.tif"), b = dir.file("b.tif");
        captured_streams first;
        ASSERT_EQ(im.file_write_tiff(a), 0);
        // Taken before the second capture is set up, so it holds the line of the first write
        // alone.
        const std::string tiff_lines = first.out();
        captured_streams second;
        ASSERT_EQ(im.file_write(b, image_format::tiff), 0);
        // The line carries the name of the TIFF writer and not file_write, which shows that the
        // call is passed on without a message of its own.
        EXPECT_EQ(second.out(), "[image_basic::file_write_tiff] " + b + "\n");
        EXPECT_EQ(tiff_lines, "[image_basic::file_write_tiff] " + a + "\n");
        EXPECT_EQ(read_bytes(a), read_bytes(b));
        EXPECT_EQ(written(im, image_format::tiff), read_bytes(a));
        // The BMP writer refuses mode 2, as the first row of the refusals below expects.
        if (mode == 2) continue;
        // The path is used again despite its .tif ending: the function called decides the format
        // here. The file must be replaced whole, or leftover TIFF bytes would break the
        // comparison.
        ASSERT_EQ(im.file_write_bitmap(a), 0);
        EXPECT_EQ(written(im, image_format::bmp), read_bytes(a));
    }
    const struct {
        int mode;
        image_format format;
        std::string err;
    } refusals[] = {
        {2, image_format::bmp, "[image_basic::file_write_bitmap] Color mode 2 is not supported\n"},
        {4, image_format::tiff, "[image_basic::file_write_tiff] Color mode 4 is not supported\n"},
        {1, image_format::pgm, "[image_basic::file_write] @: PGM files are not written by this build\n"},
        {1, image_format::unknown, "[image_basic::file_write] @: unknown files are not written by this build\n"},
    };
    const std::string path = dir.file("keep");
    for (const auto& r : refusals) {
        // Written anew for each row, so one row that overwrites the file cannot spoil the check of
        // the next.
        write_bytes(path, text("old"));
        captured_streams streams;
        EXPECT_EQ(pattern(2, 2, r.mode).file_write(path, r.format), -1);
        std::string err = r.err;
        // The @ in a row stands for the path, which is known only at run time. Rows without one
        // are compared as they are.
        if (const std::size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, path);
        EXPECT_EQ(streams.err(), err);
        EXPECT_EQ(read_bytes(path), text("old"));  // refused before anything was opened
    }
    captured_streams streams;
    EXPECT_EQ(image_basic().file_write(path, image_format::bmp), -1);
    EXPECT_EQ(streams.err(), "[image_basic::file_write_bitmap] Image size 0*0 has no pixels\n");
}

TEST(ImageInfo, DescribesTheHeaderFromFileMemoryAndStream) {
    scratch_dir dir;
    struct row {
        const char* label;
        bytes file;
        verdanta::image_info want;
    };
    // The last two wanted values are photometric and orientation, with -1 where the file states
    // none, as in BMP and PGM. Bits are counted per sample, so a colour picture has 8 and not 24.
    // The ImageMagick rows bring in values that our own writer's rows lack: photometric 0 and
    // orientations 1 and 4.
    const row rows[] = {
        {"our grey tiff", written(pattern(5, 3, 1), image_format::tiff), {image_format::tiff, 5, 3, 1, 8, 1, -1}},
        {"our 16-bit tiff", written(pattern(5, 3, 2), image_format::tiff), {image_format::tiff, 5, 3, 2, 16, 1, -1}},
        {"our colour tiff", written(pattern(5, 3, 3), image_format::tiff), {image_format::tiff, 5, 3, 3, 8, 2, -1}},
        {"min-is-white tiff", magick("-colorspace gray -depth 8 -compress none -define quantum:polarity=min-is-white tiff:-"),
         {image_format::tiff, 5, 3, 1, 8, 0, 1}},
        {"bottom-left big-endian tiff", magick("-orient bottom-left -compress none -endian MSB tiff:-"),
         {image_format::tiff, 5, 3, 3, 8, 2, 4}},
        {"our bmp", written(pattern(5, 3, 3), image_format::bmp), {image_format::bmp, 5, 3, 3, 8, -1, -1}},
        {"pgm", text("P5\n# c\n4 2\n255\n12345678"), {image_format::pgm, 4, 2, 1, 8, -1, -1}},
    };
    const std::string path = dir.file("probe");
    for (const row& r : rows) {
        write_bytes(path, r.file);
        std::istringstream in(std::string(r.file.begin(), r.file.end()));
        captured_streams streams;
        // The three sources must agree on the same bytes. The stream is freshly made for each row
        // because a probe may move its position.
        const std::optional<verdanta::image_info> got[] = {
            verdanta::image_info_of(path), verdanta::image_info_of(r.file.data(), r.file.size()),
            verdanta::image_info_of(in)};
        EXPECT_EQ(streams.out(), "") << r.label;  // no progress lines
        EXPECT_EQ(streams.err(), "") << r.label;
        for (const auto& i : got) {
            // Stops the test on an empty result, since the checks below dereference it.
            ASSERT_TRUE(i) << r.label;
            EXPECT_EQ(i->format, r.want.format) << r.label;
            EXPECT_EQ(i->width, r.want.width) << r.label;
            EXPECT_EQ(i->height, r.want.height) << r.label;
            EXPECT_EQ(i->color_mode, r.want.color_mode) << r.label;
            EXPECT_EQ(i->bits_per_sample, r.want.bits_per_sample) << r.label;
            EXPECT_EQ(i->photometric, r.want.photometric) << r.label;
            EXPECT_EQ(i->orientation, r.want.orientation) << r.label;
        }
    }
}

// Each refusal must give exactly one line. An empty, unknown or absent file is reported under
// image_info_of, while a fault within a known format is reported under that format's reader.
TEST(ImageInfo, RefusesWithOneLine) {
    scratch_dir dir;
    bytes tiff = written(pattern(5, 3, 1), image_format::tiff);
    // The offset is that of the fourth directory entry: 8 bytes of header, 2 of entry count and
    // three entries of 12 bytes make 46. The value field starts 8 bytes into the entry, and its
    // first byte is the low one in a little-endian file.
    tiff[46 + 8] = 5;  // Compression 5
    // Byte 40 lies inside the third entry, which spans 34 to 45, so the directory breaks off
    // before the changed Compression value is reached.
    const bytes cut_tiff(tiff.begin(), tiff.begin() + 40);
    const struct {
        const char* label;
        bytes file;
        std::string err;
    } rows[] = {
        {"gif", text("GIF89a...."), "[image_basic::image_info_of] @ format is not supported\n"},
        {"empty", {}, "[image_basic::image_info_of] @ is empty\n"},
        {"compressed tiff", tiff, "[image_basic::file_read_tiff] Compressed image is not supported\n"},
        {"tiff cut in its directory", cut_tiff, "[image_basic::file_read_tiff] Error reading file.\n"},
        {"pgm of maximum 256", text("P5 1 1 256\n1"), "[image_basic::file_read_pgm] Maximum value of @should be 0-255\n"},
        {"rle bmp", [] {
             bytes b = written(pattern(3, 1, 1), image_format::bmp);
             // Byte 30 is the low byte of the compression field in the BMP header, the same place
             // that build_bmp fills.
             b[30] = 1;
             return b;
         }(),
         "[image_basic::file_read_bitmap] Compressed bitmap is not supported\n"},
    };
    const std::string path = dir.file("x");
    for (const auto& r : rows) {
        write_bytes(path, r.file);
        captured_streams streams;
        EXPECT_FALSE(verdanta::image_info_of(path)) << r.label;
        std::string err = r.err;
        if (const std::size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, path);
        EXPECT_EQ(streams.err(), err) << r.label;
        EXPECT_EQ(streams.out(), "") << r.label;
    }
    captured_streams streams;
    EXPECT_FALSE(verdanta::image_info_of(dir.file("absent")));
    EXPECT_EQ(streams.err(), "[image_basic::image_info_of] Error opening " + dir.file("absent") + "\n");
}

// A PNG file cut anywhere past the 4 bytes that the dispatch needs: where the
// probe refuses it, a read of the same bytes is refused with the same code.
TEST(ImageInfo, ACutFileGetsTheReadsCode) {
    const struct {
        const char* label;
        bytes file;
    } rows[] = {
        {"png", written(pattern(9, 7, 3), image_format::png)},
        {"png, 16-bit, by ImageMagick", magick("-colorspace gray -depth 16 png:-")},
    };
    for (const auto& r : rows)
        for (std::size_t cut = 4; cut < r.file.size(); ++cut) {
            SCOPED_TRACE(std::string(r.label) + " cut at " + std::to_string(cut));
            const bytes b(r.file.begin(), r.file.begin() + static_cast<std::ptrdiff_t>(cut));
            captured_streams quiet;
            // Once the header is complete the probe may succeed although the pixels are cut, and
            // then there is no code to compare.
            if (verdanta::image_info_of(b.data(), b.size())) continue;
            // Copied before the read below, whose own failure would replace the last one recorded.
            const verdanta::diagnostic_code probed = verdanta::last_failure().code;
            image_basic im;
            EXPECT_EQ(im.file_read(b.data(), b.size()), -1);
            EXPECT_EQ(verdanta::last_failure().code, probed);
        }
}

// Pictures sent one after another on one stream read one after another,
// each leaving the stream right after its last byte.
TEST(StreamEnd, PicturesOneAfterAnotherReadOneAfterAnother) {
    struct row {
        const char* label;
        bytes first, second;
    };
    // Each row has its own way to leave the stream in the wrong place. A grey BMP row of 3 pixels
    // takes 4 bytes, so the last padding byte must be consumed too. In a TIFF with its directory
    // last, the pixels come before the directory that describes them. The mixed row needs the
    // format to be determined anew for the second picture.
    const row rows[] = {
        {"bmp with padded rows", written(pattern(3, 2, 1), image_format::bmp), written(pattern(5, 3, 3), image_format::bmp)},
        {"our tiff", written(pattern(3, 2, 2), image_format::tiff), written(pattern(2, 2, 3), image_format::tiff)},
        {"tiff with its directory last", magick("-compress none tiff:-"), magick("-colorspace gray -compress none tiff:-")},
        {"small pgm", text("P5 1 1 255\n\x07"), text("P5\n2 1\n255\n\x01\x02")},
        {"mixed", written(pattern(3, 1, 1), image_format::bmp), text("P5 2 1 255\n\x01\x02")},
        // The PNG reader asks for each chunk's bytes and no more, IEND included.
        {"png", written(pattern(3, 2, 2), image_format::png), written(pattern(5, 3, 3), image_format::png)},
    };
    for (const row& r : rows) {
        image_basic direct[2];
        captured_streams quiet;
        // Each picture is read alone from memory first, which gives the reference for the joined
        // stream.
        ASSERT_EQ(direct[0].file_read(r.first.data(), r.first.size()), 0) << r.label;
        ASSERT_EQ(direct[1].file_read(r.second.data(), r.second.size()), 0) << r.label;
        bytes both = r.first;
        both.insert(both.end(), r.second.begin(), r.second.end());
        // An ASSERT inside the lambda leaves only the lambda, so the pipe is still tried when the
        // seekable stream fails.
        const auto check = [&](std::istream& in, const char* how) {
            for (const image_basic& want : direct) {
                image_basic got;
                ASSERT_EQ(got.file_read(in), 0) << r.label << ", " << how;
                EXPECT_TRUE(same(got, want)) << r.label << ", " << how;
            }
            // After the second picture nothing may be left over. Bytes left by the first would
            // already have upset the second read.
            EXPECT_EQ(in.peek(), std::char_traits<char>::eof()) << r.label << ", " << how;
        };
        std::istringstream seekable(std::string(both.begin(), both.end()));
        check(seekable, "a stream that can seek");
        // A pipe cannot seek, so a reader that took too many bytes could not step back. The feed,
        // buffer and stream are declared in order of dependence and are therefore destroyed in
        // reverse.
        test_support::pipe_feed pipe(both);
        test_support::fd_buffer buffer(pipe.fd());
        std::istream piped(&buffer);
        check(piped, "a pipe");
    }
}

TEST(BmpPalette, TheReaderOptionGivesThePalettesColours) {
    scratch_dir dir;
    // Turns a plain-text PNM picture into an 8-bit palette BMP. The status is that of the last
    // program in the pipeline, so a failure further up shows only through its effect on ppmtobmp.
    const auto peer = [&](const std::string& plain) {
        const auto made = file_test::run("printf '" + plain + "\\n' | pnmtopnm | ppmtobmp -bpp 8 2>/dev/null");
        EXPECT_EQ(made.status, 0);
        return made.out;
    };
    const bytes colour = peer("P3 2 2 255 255 0 0 0 255 0 0 0 255 32 64 128");
    const bytes grey = peer("P2 3 1 255 0 100 200");
    bytes short_palette = grey;
    // Byte 46 starts the header's count of colours used. Only the count changes, while the palette
    // and pixel bytes stay in place, so the file is still complete and index 2 is the first one
    // outside the allowed 0 and 1.
    short_palette[46] = 2;  // the header says 2 colours; pixel 200 has index 2
    const verdanta::read_options palette{true};
    // Pixels are listed from the bottom row, with red in the low byte. The bottom row of the
    // colour picture is blue, 0xff0000, then 32 64 128, which gives 0x20 + 0x4000 + 0x800000 =
    // 0x804020. Red and green from the top row follow. The mode and pixels of the refused row are
    // never looked at.
    struct row {
        const char* label;
        bytes file;
        int result, mode;
        std::vector<int> pixels;
        std::string err;
    } rows[] = {
        {"colour palette", colour, 0, 3, {0xff0000, 0x804020, 0xff, 0xff00}, ""},
        {"grey palette", grey, 0, 1, {0, 100, 200}, ""},
        {"pixel beyond the palette", short_palette, -1, 0, {},
         "[image_basic::file_read_bitmap] pixel value 2 lies beyond its palette of 2 colours\n"},
    };
    for (const row& r : rows) {
        // Rows from the bottom; in the picture above, ImageMagick's order from the top.
        for (int how = 0; how < 2; ++how) {
            image_basic im = file_test::sentinel();
            captured_streams streams;
            int result;
            if (how == 0) {
                result = im.file_read(r.file.data(), r.file.size(), "p.bmp", palette);
            } else {
                // The palette must also be applied when the file arrives in order and cannot be
                // read twice.
                test_support::pipe_feed pipe(r.file);
                test_support::fd_buffer buffer(pipe.fd());
                std::istream in(&buffer);
                result = im.file_read(in, "p.bmp", palette);
            }
            EXPECT_EQ(result, r.result) << r.label;
            EXPECT_EQ(streams.err(), r.err) << r.label;
            // The bad index turns up only in the pixel data, after the header has been accepted,
            // so the reader must not touch the image until all pixels have passed.
            if (r.result != 0) {
                file_test::expect_unchanged(im, r.label);
                continue;
            }
            // A palette of greys must give a grey image holding the grey levels 0, 100 and 200,
            // not the indices and not a colour image.
            EXPECT_EQ(im.color_mode, r.mode) << r.label;
            EXPECT_EQ(std::vector<int>(im.pixels.begin(), im.pixels.end()), r.pixels) << r.label;
        }
    }
    // Without the option the indices stay, as the reader always gave them.
    image_basic im;
    captured_streams quiet;
    // The same colour file now comes back as an 8-bit single-channel image.
    ASSERT_EQ(im.file_read(colour.data(), colour.size()), 0);
    EXPECT_EQ(im.color_mode, 1);
}

}  // namespace
