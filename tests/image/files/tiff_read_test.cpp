/*
 * Checks image_basic::file_read_tiff by writing a TIFF into a scratch directory, reading it
 * through read_tiff, and comparing the return code, both text streams and the image with exact
 * expected values. Many files are put together by build_tiff from directory entries plus a tail
 * holding the data they point to, so offsets are worked out with tail_at from the number of
 * entries. Others come from libtiff or from file_write_tiff. A refused or failed read must return
 * -1 and leave the starting image as it was. An accepted one returns 0 and holds the pixels bottom
 * row first, while the file stores the top row first.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/files/file_test_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using file_test::build_tiff;
using file_test::byte_order;
using file_test::bytes;
using file_test::outcome;
using file_test::tail_at;
using file_test::tiff_entry;
using file_test::tiff_file;
using file_test::u16s;
using file_test::u32s;
using test_support::captured_streams;
using test_support::scratch_dir;
using test_support::write_bytes;
using enum file_test::tiff_type;

// Starts the progress line, the notes and the error lines. The size line that ends a successful
// read does not carry it, which is why size_line() below leaves it out.
const std::string prefix = "[image_basic::file_read_tiff] ";
constexpr auto le = byte_order::little;
constexpr auto be = byte_order::big;
// A grey 8-bit picture in one strip that starts at the tail.
std::vector<tiff_entry> grey(std::uint32_t w, std::uint32_t h, std::size_t extra_entries = 0) {
    // The strip offset depends on the length of the directory, so a caller that appends entries to
    // this list must pass their number in extra_entries, or replace the offset afterwards. There
    // is no rows-per-strip entry, so the one strip has to cover the whole height.
    return {{256, LONG, 1, w}, {257, LONG, 1, h}, {258, SHORT, 1, 8}, {259, SHORT, 1, 1},
            {262, SHORT, 1, 1}, {273, LONG, 1, tail_at(6 + extra_entries)}};
}

// A grey 1 x 2 picture whose list of two strip offsets lies past the end.
std::vector<tiff_entry> grey_entries_with_list() {
    // One row per strip and two rows make two strips. Their two offsets do not fit in the entry
    // itself, so its value is the position of a list, here close to the top of the 32-bit range.
    return {{256, LONG, 1, 1}, {257, LONG, 1, 2}, {278, LONG, 1, 1}, {273, LONG, 2, 0xFFFFFF00}};
}

// A read into `start`, the sentinel unless a test needs another image.
outcome read_tiff(const std::string& path, image_basic start = file_test::sentinel()) {
    // The image is taken by value, so the caller's own copy survives and can be compared with
    // outcome.image after the read.
    return file_test::read_with(&image_basic::file_read_tiff, path, std::move(start));
}

// The text is matched exactly, including the missing space between the path and the bracket:
// "a.tiff" gives the prefix followed by "a.tiff(little endian)..." and a newline.
std::string progress(const std::string& path, byte_order o = le) {
    return prefix + path + (o == le ? "(little endian)...\n" : "(big endian)...\n");
}

// Builds the line that ends a successful read. The mode is an index into the table and must stay
// within 0 to 3: size_line(5, 7, 3) gives "5*7 true color 24bpp" and a newline.
std::string size_line(std::uint32_t w, std::uint32_t h, int mode) {
    const char* kind[] = {"", " grayscale 8bpp", " grayscale 16bpp", " true color 24bpp"};
    return std::to_string(w) + "*" + std::to_string(h) + kind[mode] + "\n";
}

// Uses EXPECT rather than ASSERT so that one mismatch does not hide the others; `what` tells which
// table row or loop step was being checked.
void expect_same(const image_basic& a, const image_basic& b, const std::string& what) {
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.color_mode, b.color_mode) << what;
    EXPECT_EQ(a.pixels, b.pixels) << what;
}

TEST(TiffRead, HeaderRefusalsLeaveImageUnchanged) {
    scratch_dir dir;
    const std::string path = dir.file("h.tiff");
    // The `out` column fixes the point at which the progress line appears: after the two order
    // bytes are recognised, but before the number 42 is checked. So "IM" prints nothing, while
    // "II" followed by 43 prints progress and then the refusal. The bytes 0, 42 after "II" are
    // refused because they read as 42 * 256 = 10752 in little endian. Three bytes are too few for
    // this check and give a read error, while four are enough to be judged.
    const struct {
        bool exists;
        bytes data;
        std::string out, err;
    } rows[] = {
        {false, {}, "", "Error opening " + path},
        {true, {}, "", "Error reading " + path},
        {true, {'I', 'I', 42}, "", "Error reading " + path},
        {true, {'I', 'M', 42, 0, 8, 0, 0, 0}, "", path + " is not a TIFF file"},
        {true, {'M', 'I', 0, 42}, "", path + " is not a TIFF file"},
        {true, {'B', 'M', 0, 0}, "", path + " is not a TIFF file"},
        {true, {'I', 'I', 43, 0, 8, 0, 0, 0}, progress(path, le), path + " is not a TIFF file"},
        {true, {'I', 'I', 0, 42}, progress(path, le), path + " is not a TIFF file"},
        {true, {'M', 'M', 0, 43}, progress(path, be), path + " is not a TIFF file"},
    };
    for (const auto& r : rows) {
        // Each row starts without a file, so the row with exists == false meets a path that really
        // is missing.
        std::filesystem::remove(path);
        if (r.exists) write_bytes(path, r.data);
        const outcome o = read_tiff(path);
        EXPECT_EQ(o.result, -1) << r.err;
        EXPECT_EQ(o.out, r.out) << r.err;
        EXPECT_EQ(o.err, prefix + r.err + "\n");
        file_test::expect_unchanged(o.image, r.err);
    }
}

// Every refusal of the directory walk: one line on standard error, nothing
// after the refused entry is read, and the image is left as it was.
TEST(TiffRead, DirectoryRefusals) {
    const std::vector<tiff_entry> base = grey(2, 1);
    // Appends after the valid base entries, so the walk gets through those first and the refusal
    // can only come from what was added.
    auto with = [&base](std::vector<tiff_entry> more) {
        std::vector<tiff_entry> e = base;
        e.insert(e.end(), more.begin(), more.end());
        return e;
    };
    // A missing tag can be noticed only once the whole directory has been walked, so these rows
    // reach the checks that follow the walk.
    auto without = [&base](std::uint16_t tag) {
        std::vector<tiff_entry> e;
        for (const tiff_entry& x : base)
            if (x.tag != tag) e.push_back(x);
        return e;
    };
    // Follows the entry that is refused. A reader that went on would print the "Pallet data is
    // ignored" note and break the exact comparison of standard output below.
    const tiff_entry palette_note = {320, SHORT, 768, 1000};  // would write a note if it were reached
    // The two size rows probe the limit from both ends. 65536 * 16384 is exactly 1073741824, so a
    // height of 16385 is the first to exceed it at that width. 4294967295 squared leaves 1 when
    // cut to 32 bits, so that row is refused only if the product is computed in a wider type.
    const struct {
        std::vector<tiff_entry> entries;
        std::string message;
        // The width or height of the starting image stands in for a missing tag, so the rows that
        // drop tag 256 or 257 need an image with no size of its own to be refused.
        bool into_new_image = false;  // otherwise into a 2 x 1 picture
    } rows[] = {
        {with({{256, RATIONAL, 2, 1}, palette_note}), "Number of width paramerter should be 1"},
        {with({{256, RATIONAL, 1, 1}, palette_note}), "Width should be either long or short integer"},
        {with({{257, LONG, 0, 1}}), "Number of height paramerter should be 1"},
        {with({{257, 1, 1, 1}}), "Height should be either long or short integer"},
        {with({{258, LONG, 1, 8}}), "BPP should be short integer"},
        {with({{258, SHORT, 1, 1}}), "Color mode not supported"},
        {with({{258, SHORT, 1, 4}}), "Color mode not supported"},
        {with({{258, SHORT, 1, 32}}), "Color mode not supported"},
        {with({{258, SHORT, 2, 8}}), "Color mode not supported"},
        {with({{258, SHORT, 3, 0}}), "Color mode not supported"},  // the triple 8, 8, 16 at the tail
        {with({{259, LONG, 1, 1}}), "Compression flag should be short integer"},
        {with({{259, SHORT, 1, 5}}), "Compressed image is not supported"},
        {with({{262, LONG, 1, 1}}), "Photometric interpretation should be short integer"},
        {with({{262, SHORT, 1, 3}}), "Pallet color not supported"},
        {with({{262, SHORT, 1, 4}}), "Unknown photometory"},
        {with({{262, SHORT, 1, 5}}), "Unknown photometory"},
        {with({{273, SHORT, 1, 20}}), "Strip offset should be long integer"},
        {with({{277, LONG, 1, 1}}), "Sample per pixel should be short integer"},
        {with({{277, SHORT, 1, 2}}), "Sample per pixel should be either 1 or 3"},
        {with({{277, SHORT, 1, 4}}), "Sample per pixel should be either 1 or 3"},
        {with({{278, LONG, 2, 1}}), "Number of strip height paramerter should be 1"},
        {with({{278, RATIONAL, 1, 1}}), "Strip height should be either short or long integer"},
        {with({{284, LONG, 1, 1}}), "Planar configuration should be short integer"},
        {with({{284, SHORT, 1, 2}}), "Planer format is not supported"},
        {with({{320, LONG, 768, 100}}), "Pallet data should be short integer"},
        {without(256), "Image geometry should be specified", true},
        {without(257), "Image geometry should be specified", true},
        {with({{256, SHORT, 1, 0}}), "Image geometry should be specified"},
        {with({{257, SHORT, 1, 0}}), "Image geometry should be specified"},
        {without(273), "Strip offset(s) should be specified"},
        {with({{273, LONG, 0, 20}}), "Strip offset(s) should be specified"},
        {with({{256, LONG, 1, 65536}, {257, LONG, 1, 16385}}),
         "Image size 65536*16385 exceeds the limit of 1073741824 pixels"},
        {with({{256, LONG, 1, 0xFFFFFFFF}, {257, LONG, 1, 0xFFFFFFFF}}),
         "Image size 4294967295*4294967295 exceeds the limit of 1073741824 pixels"},
    };
    scratch_dir dir;
    const std::string path = dir.file("d.tiff");
    for (const auto& r : rows) {
        // Rows differ in their number of entries and the tail moves with it, so offsets can be
        // filled in only when the list is final. The loop below sets the position of the triple
        // and of a single strip offset. That keeps the rest of the file readable, so a row fails
        // for its own reason and not for a bad offset. The entry with a strip count of 0 is left
        // alone.
        tiff_file f{le, r.entries, {}};
        f.tail = u16s(le, {8, 8, 16, 7, 7, 7});
        // The triple and the strip share the tail: the picture's two pixels are 8, 0.
        for (tiff_entry& e : f.entries)
            if ((e.tag == 258 && e.count == 3) || (e.tag == 273 && e.count == 1)) e.value = tail_at(f.entries.size());
        write_bytes(path, build_tiff(f));
        // Kept as a separate copy because the starting image differs between rows, and the result
        // must equal the one that was really used.
        const image_basic start = r.into_new_image ? image_basic() : file_test::sentinel();
        const outcome o = read_tiff(path, start);
        EXPECT_EQ(o.result, -1) << r.message;
        EXPECT_EQ(o.out, progress(path)) << r.message;
        EXPECT_EQ(o.err, prefix + r.message + "\n");
        expect_same(o.image, start, r.message);
    }
}

// One accepted file with everything expected from reading it. `notes` holds complete lines with
// prefix and newline, while `size_line` has no newline because the loop adds it when the mode
// calls for one.
struct accepted {
    std::string what;
    tiff_file file;
    image_basic start;  // the image read into
    std::uint32_t width, height;
    int mode;
    std::vector<int> pixels;  // bottom row first
    std::string notes, size_line;
};

// Pictures that are read, with the image's previous state where it matters.
TEST(TiffRead, AcceptedLayouts) {
    const std::vector<tiff_entry> g21 = grey(2, 1);
    // Passes the number of added entries on to grey(), so the strip offset still points at the
    // first tail byte after the directory has grown.
    auto grey_with = [](std::uint32_t w, std::uint32_t h, std::vector<tiff_entry> more) {
        std::vector<tiff_entry> e = grey(w, h, more.size());
        e.insert(e.end(), more.begin(), more.end());
        return e;
    };
    // Starting images, each of which makes earlier state visible. `wide` supplies the width to a
    // file that has none. `mode0` keeps its mode when no tag sets one. `nines` already has the
    // size of the picture read into it, so pixels that were not cleared would show up as 9.
    const image_basic fresh;
    const image_basic wide(640, 1, 1);
    image_basic mode0(1, 1, 0);
    image_basic nines(1, 6, 1);
    nines.pixels.assign(6, 9);
    // The byte values are chosen so that a wrong order shows. The 16-bit pixel 258 is 2 + 1 * 256,
    // stored as 2, 1 in little endian and 1, 2 in big endian. A colour pixel stored as 1, 2, 3
    // becomes 0x030201, with the first sample in the lowest byte. Where two tags both set the
    // mode, the later one counts: photometric 2 followed by 16 bits gives mode 2.
    const accepted rows[] = {
        {"16-bit little endian", {le, {{256, SHORT, 1, 1}, {257, SHORT, 1, 1}, {258, SHORT, 1, 16}, {273, LONG, 1, tail_at(4)}},
          {2, 1}}, fresh, 1, 1, 2, {258}, "", "1*1 grayscale 16bpp"},
        {"16-bit big endian", {be, {{256, SHORT, 1, 1}, {257, SHORT, 1, 1}, {258, SHORT, 1, 16}, {273, LONG, 1, tail_at(4)}},
          {1, 2}}, fresh, 1, 1, 2, {258}, "", "1*1 grayscale 16bpp"},
        {"rows turned over", {le, grey(1, 4), {10, 20, 30, 40}}, fresh, 1, 4, 1, {40, 30, 20, 10}, "",
         "1*4 grayscale 8bpp"},
        {"width as SHORT, photometric 0 not inverted",
         {le, {{256, SHORT, 1, 2}, {257, LONG, 1, 1}, {262, SHORT, 1, 0}, {273, LONG, 1, tail_at(4)}}, {0, 255}},
         fresh, 2, 1, 1, {0, 255}, "", "2*1 grayscale 8bpp"},
        {"8 bits with 3 samples is colour",
         {le, grey_with(2, 1, {{277, SHORT, 1, 3}}), {1, 2, 3, 4, 5, 6}}, fresh, 2, 1, 3, {0x030201, 0x060504}, "",
         "2*1 true color 24bpp"},
        {"colour big endian with the triple",
         {be, {{256, LONG, 1, 1}, {257, LONG, 1, 1}, {258, SHORT, 3, tail_at(5)}, {262, SHORT, 1, 2},
               {273, LONG, 1, tail_at(5) + 6}}, {0, 8, 0, 8, 0, 8, 9, 8, 7}},
         fresh, 1, 1, 3, {0x070809}, "", "1*1 true color 24bpp"},
        {"last setter of the mode decides",
         {le, {{256, LONG, 1, 1}, {257, LONG, 1, 1}, {262, SHORT, 1, 2}, {258, SHORT, 1, 16}, {273, LONG, 1, tail_at(5)}},
          {2, 1}}, fresh, 1, 1, 2, {258}, "", "1*1 grayscale 16bpp"},
        {"no mode tag keeps the previous mode",
         {le, {{256, LONG, 1, 1}, {257, LONG, 1, 1}, {262, SHORT, 1, 1}, {277, SHORT, 1, 1}, {273, LONG, 1, tail_at(5)}},
          {2, 1}}, image_basic(3, 3, 2), 1, 1, 2, {258}, "", "1*1 grayscale 16bpp"},
        {"no mode tag on a new image is 8-bit",
         {le, {{256, LONG, 1, 1}, {257, LONG, 1, 1}, {262, SHORT, 1, 1}, {277, SHORT, 1, 1}, {273, LONG, 1, tail_at(5)}},
          {2, 1}}, fresh, 1, 1, 1, {2}, "", "1*1 grayscale 8bpp"},
        {"missing width comes from the image",
         {le, {{257, LONG, 1, 1}, {273, LONG, 1, tail_at(2)}}, bytes(640, 7)}, wide, 640, 1, 1,
         std::vector<int>(640, 7), "", "640*1 grayscale 8bpp"},
        {"a mode the reader does not know reads nothing",
         {le, {{256, LONG, 1, 2}, {257, LONG, 1, 1}, {273, LONG, 1, tail_at(3)}}, {1, 2}}, mode0, 2, 1, 0, {0, 0}, "",
         "2*1"},
        {"later entry wins, any tag order",
         {le, {{273, LONG, 1, tail_at(5)}, {257, LONG, 1, 1}, {256, LONG, 1, 3}, {256, LONG, 1, 2}, {999, 12, 7, 0}},
          {1, 2}}, fresh, 2, 1, 1, {1, 2}, "", "2*1 grayscale 8bpp"},
        {"notes", {le, grey_with(2, 1, {{320, SHORT, 768, 0}}), {1, 2}, 0xABCD}, fresh, 2, 1, 1, {1, 2},
         prefix + "Pallet data is ignored\n" + prefix + "Next IFD is ignored\n", "2*1 grayscale 8bpp"},
        {"rows per strip 0 reads nothing", {le, grey_with(2, 1, {{278, LONG, 1, 0}}), {1, 2}}, fresh, 2, 1, 1, {0, 0},
         "", "2*1 grayscale 8bpp"},
        {"three strips of 2 rows for 5 rows, a fourth passed over",
         {le, {{256, LONG, 1, 1}, {257, LONG, 1, 5}, {278, SHORT, 1, 2}, {273, LONG, 4, tail_at(4)}},
          [] {
              // Five rows at two per strip need three strips, stored here in reverse: strip 0 is
              // {1, 2}, strip 1 is {3, 4} and strip 2 is {5, 6}, of which only the 5 is used. The
              // fourth offset lies far past the end, so the read would fail if it were followed.
              bytes b = u32s(le, {tail_at(4) + 16 + 4, tail_at(4) + 16 + 2, tail_at(4) + 16, 0xFFFFFFF0});
              b.insert(b.end(), {5, 6, 3, 4, 1, 2});
              return b;
          }()},
         fresh, 1, 5, 1, {5, 4, 3, 2, 1}, "", "1*5 grayscale 8bpp"},
        {"strips missing from the list stay 0",
         {le, grey_with(1, 6, {{278, LONG, 1, 2}}), {1, 2, 99}}, fresh, 1, 6, 1, {0, 0, 0, 0, 2, 1}, "",
         "1*6 grayscale 8bpp"},
        // 0x80000000 rows per strip: strip 2 would start at row 0 again if
        // the row number wrapped at 32 bits.
        {"strips missing from the list are cleared in a reused image",
         {le, grey_with(1, 6, {{278, LONG, 1, 2}}), {1, 2, 99}}, nines, 1, 6, 1, {0, 0, 0, 0, 2, 1}, "",
         "1*6 grayscale 8bpp"},
        {"huge rows per strip, exact row numbers",
         {le, {{256, LONG, 1, 1}, {257, LONG, 1, 2}, {278, LONG, 1, 0x80000000}, {273, LONG, 3, tail_at(4)}},
          [] {
              // Strip 0 fills both rows with 1 and 2. Strips 1 and 2 point at 8 and 9, which must
              // not appear in the picture, since both strips start below its last row.
              bytes b = u32s(le, {tail_at(4) + 12, tail_at(4) + 14, tail_at(4) + 14});
              b.insert(b.end(), {1, 2, 8, 9});
              return b;
          }()},
         fresh, 1, 2, 1, {2, 1}, "", "1*2 grayscale 8bpp"},
        {"a huge strip count is bounded by the rows",
         {le, {{256, LONG, 1, 1}, {257, LONG, 1, 2}, {278, LONG, 1, 1}, {273, LONG, 0xFFFFFFFF, tail_at(4)}},
          [] {
              // The list really holds two offsets although the entry claims 0xFFFFFFFF. Reading as
              // many as claimed would run off the end of the file, so success shows that the count
              // is cut to the two strips the rows need.
              bytes b = u32s(le, {tail_at(4) + 8, tail_at(4) + 9});
              b.insert(b.end(), {4, 5});
              return b;
          }()},
         fresh, 1, 2, 1, {5, 4}, "", "1*2 grayscale 8bpp"},
        {"same size image is reused", {le, g21, {3, 4}}, image_basic(1, 2, 3), 2, 1, 1, {3, 4}, "",
         "2*1 grayscale 8bpp"},
    };
    scratch_dir dir;
    const std::string path = dir.file("a.tiff");
    for (const auto& r : rows) {
        write_bytes(path, build_tiff(r.file));
        const outcome o = read_tiff(path, r.start);
        const image_basic& im = o.image;
        EXPECT_EQ(o.result, 0) << r.what << ": " << o.err;
        EXPECT_EQ(o.err, "") << r.what;
        // The order is fixed: progress, then notes, then the size line. For a mode outside 1 to 3
        // the reader prints the size alone, without a kind or a newline, so none is expected.
        EXPECT_EQ(o.out, progress(path, r.file.order) + r.notes + r.size_line + (r.mode >= 1 && r.mode <= 3 ? "\n" : ""))
            << r.what;
        EXPECT_EQ(im.width, r.width) << r.what;
        EXPECT_EQ(im.height, r.height) << r.what;
        EXPECT_EQ(im.color_mode, r.mode) << r.what;
        EXPECT_EQ(im.pixels, r.pixels) << r.what;
    }
}

// More strips than a 16-bit count can hold: every one of them is read.
TEST(TiffRead, MoreThan65535StripsAreAllRead) {
    // Kept in 16 bits, 70000 would become 70000 - 65536 = 4464 strips, and the remaining rows
    // would be missing.
    const std::uint32_t rows = 70000;
    tiff_file f{le, {{256, LONG, 1, 1}, {257, LONG, 1, rows}, {278, LONG, 1, 1}, {273, LONG, rows, tail_at(4)}}, {}};
    // The strip data starts right after the list, which takes four bytes for each strip. With one
    // byte per strip, strip s is found at data + s.
    const std::uint32_t data = tail_at(4) + 4 * rows;
    for (std::uint32_t s = 0; s < rows; ++s) {
        const bytes offset = u32s(le, {data + s});
        f.tail.insert(f.tail.end(), offset.begin(), offset.end());
    }
    // 65536 is not a multiple of 251, so a strip number that wrapped at 16 bits would fetch a
    // different value: strip 0 holds 0, but strip 65536 holds 25.
    for (std::uint32_t s = 0; s < rows; ++s) f.tail.push_back(static_cast<unsigned char>(s % 251));
    scratch_dir dir;
    const std::string path = dir.file("many.tiff");
    write_bytes(path, build_tiff(f));
    const outcome o = read_tiff(path, image_basic());
    const image_basic& im = o.image;
    EXPECT_EQ(o.result, 0);
    // Has to stop the test on failure, because the loop below indexes the pixels up to rows - 1.
    ASSERT_EQ(im.pixels.size(), rows);
    for (std::uint32_t s = 0; s < rows; ++s) ASSERT_EQ(im.pixels[rows - 1 - s], static_cast<int>(s % 251)) << s;
}

// A read that fails (the file ends too early, an offset points past its end)
// ends the call with "Error reading file." and leaves the image as it was.
TEST(TiffRead, FailedReadsReportErrorReadingFile) {
    // Each row breaks off at a different stage: the end of the directory, the strip data, the
    // directory itself, the bit triple and the strip list. The bytes 0, 1, 0, 0 place the
    // directory at 256 in a file of eight bytes. The triple row has already passed a width of 3
    // and a height of 4 when it fails, so it also shows that values collected so far do not reach
    // the image.
    const struct {
        std::string what;
        bytes data;
    } rows[] = {
        {"ends after the last entry", [] {
             // The tail is empty, so the last four bytes are the offset of the next directory.
             // Without them all entries are complete, yet the read must still fail.
             const bytes b = build_tiff({le, grey(2, 1), {}});
             return bytes(b.begin(), b.end() - 4);
         }()},
        {"strip cut short", build_tiff({le, grey(1, 3), {1, 2}})},
        {"directory past the end", {'I', 'I', 42, 0, 0, 1, 0, 0}},
        {"triple past the end",
         build_tiff({le, {{256, LONG, 1, 3}, {257, LONG, 1, 4}, {258, SHORT, 3, 0xFFFF0000}, {256, LONG, 1, 9}}, {}})},
        {"strip list past the end", build_tiff({be, grey_entries_with_list(), {}})},
    };
    scratch_dir dir;
    const std::string path = dir.file("f.tiff");
    for (const auto& r : rows) {
        write_bytes(path, r.data);
        const outcome o = read_tiff(path);
        EXPECT_EQ(o.result, -1) << r.what;
        EXPECT_EQ(o.out, progress(path, r.data[0] == 'I' ? le : be)) << r.what;
        EXPECT_EQ(o.err, prefix + "Error reading file.\n") << r.what;
        file_test::expect_unchanged(o.image, r.what);
    }
}

// Every truncation of a small valid file fails cleanly, in both byte orders.
TEST(TiffRead, EveryTruncationFails) {
    scratch_dir dir;
    const std::string path = dir.file("t.tiff");
    for (const byte_order order : {le, be}) {
        // 3 x 3 colour, the triple and a list of two strips (2 rows, then 1) in the tail.
        const std::uint32_t tail = tail_at(8);
        // No byte of this file is spare, so each shorter version must fail. The tail holds 6 bytes
        // for the triple, 8 for the strip list and 27 for the pixels, which therefore start at
        // tail + 14.
        tiff_file f{order,
                    {{256, SHORT, 1, 3}, {257, LONG, 1, 3}, {258, SHORT, 3, tail}, {259, SHORT, 1, 1},
                     {262, SHORT, 1, 2}, {273, LONG, 2, tail + 6}, {277, SHORT, 1, 3}, {278, LONG, 1, 2}},
                    {}};
        f.tail = u16s(order, {8, 8, 8});
        // Strip 1 has one row of 3 * 3 = 9 bytes and comes first, so strip 0 starts 9 bytes
        // further on. The top row is therefore made of bytes 10 to 18, and the bottom row, first
        // in the image, of bytes 1 to 9.
        const bytes list = u32s(order, {tail + 14 + 9, tail + 14});  // the second strip is stored first
        f.tail.insert(f.tail.end(), list.begin(), list.end());
        for (int i = 0; i < 27; ++i) f.tail.push_back(static_cast<unsigned char>(i + 1));
        const bytes whole = build_tiff(f);

        write_bytes(path, whole);
        // The uncut file must be read correctly first; otherwise the failures below would say
        // nothing about the cuts.
        const outcome full = read_tiff(path, image_basic());
        ASSERT_EQ(full.result, 0);
        EXPECT_EQ(full.image.pixels, (std::vector<int>{0x030201, 0x060504, 0x090807, 0x151413, 0x181716,
                                                       0x1B1A19, 0x0C0B0A, 0x0F0E0D, 0x121110}));
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            write_bytes(path, bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            const outcome o = read_tiff(path);
            EXPECT_EQ(o.result, -1) << cut;
            // With fewer than four bytes the byte order is not yet accepted, so there is no
            // progress line and the error names the path. From four bytes on the order is known
            // and the general read error is used.
            if (cut < 4) {
                EXPECT_EQ(o.out, "") << cut;
                EXPECT_EQ(o.err, prefix + "Error reading " + path + "\n") << cut;
            } else {
                EXPECT_EQ(o.out, progress(path, order)) << cut;
                EXPECT_EQ(o.err, prefix + "Error reading file.\n") << cut;
            }
            file_test::expect_unchanged(o.image, std::to_string(cut));
        }
    }
}

// Pictures written by libtiff, in both byte orders, in one strip, in strips
// with a short last one, and in libtiff's own choice of strips.
TEST(TiffRead, ReadsWhatLibtiffWrote) {
    // Seven rows in strips of 3 give strips of 3, 3 and 1 rows, while 7 rows per strip gives a
    // single one.
    const struct {
        std::uint32_t w, h, rows_per_strip;  // 0: left to libtiff
    } layouts[] = {{5, 7, 7}, {5, 7, 3}, {100, 200, 0}};
    scratch_dir dir;
    const std::string path = dir.file("lib.tiff");
    for (const byte_order order : {le, be}) {
        for (int mode = 1; mode <= 3; ++mode) {
            for (const auto& l : layouts) {
                const std::string what = std::string(order == le ? "little " : "big ") + std::to_string(mode) + " " +
                                         std::to_string(l.w) + "x" + std::to_string(l.h) + "/" +
                                         std::to_string(l.rows_per_strip);
                const std::uint16_t samples = mode == 3 ? 3 : 1;
                image_basic expected(l.w, l.h, mode);
                // The letter after "w" makes libtiff write the file in little or big endian order,
                // whatever the order of the machine.
                TIFF* t = TIFFOpen(path.c_str(), order == le ? "wl" : "wb");
                ASSERT_NE(t, nullptr);
                TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.w);
                TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.h);
                TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, mode == 2 ? 16 : 8);
                TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
                TIFFSetField(t, TIFFTAG_PHOTOMETRIC, mode == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
                TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
                TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
                if (l.rows_per_strip) TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rows_per_strip);
                std::uint32_t seed = l.w * 7u + static_cast<std::uint32_t>(mode);
                std::vector<unsigned char> line8(l.w * samples);
                std::vector<std::uint16_t> line16(l.w);
                for (std::uint32_t y = 0; y < l.h; ++y) {
                    for (std::uint32_t x = 0; x < l.w; ++x) {
                        seed = seed * 1664525u + 1013904223u;
                        // The shift is done before the mask. It drops the lowest bits of the
                        // generator, which repeat after few steps, and leaves 24 bits, just enough
                        // for a colour pixel.
                        const int v = static_cast<int>(seed >> 8 & (mode == 1 ? 0xFF : mode == 2 ? 0xFFFF : 0xFFFFFF));
                        // Scanline y counts from the top and the image from the bottom, hence l.h
                        // - 1 - y.
                        expected.set(static_cast<int>(x), static_cast<int>(l.h - 1 - y), v);
                        // 16-bit samples are handed over as native numbers and libtiff puts them
                        // into the file's byte order. The 8-bit line takes the lowest byte of v
                        // first, which matches how the reader packs colour.
                        if (mode == 2) line16[x] = static_cast<std::uint16_t>(v);
                        for (int k = 0; k < samples; ++k) line8[x * samples + k] = static_cast<unsigned char>(v >> 8 * k);
                    }
                    ASSERT_EQ(TIFFWriteScanline(t, mode == 2 ? static_cast<void*>(line16.data()) : line8.data(), y), 1);
                }
                // Closing writes out the directory and any buffered data, so the file is complete
                // only after this and must not be read earlier.
                TIFFClose(t);

                const outcome o = read_tiff(path, image_basic());
                EXPECT_EQ(o.result, 0) << what << o.err;
                EXPECT_EQ(o.err, "") << what;
                EXPECT_EQ(o.out, progress(path, order) + size_line(l.w, l.h, mode)) << what;
                expect_same(o.image, expected, what);
            }
        }
    }
}

// Pictures big enough to be widened past the cache, with a width that leaves
// every row unaligned, in every mode and byte order.
TEST(TiffRead, LargePicturesInEveryModeAndOrder) {
    const std::uint32_t w = 2051, h = 2047, rows_per_strip = 300;
    // Rounds up: 2047 rows at 300 per strip make 7 strips, the last one with 247 rows.
    const std::uint32_t strips = (h + rows_per_strip - 1) / rows_per_strip;
    scratch_dir dir;
    const std::string path = dir.file("large.tiff");
    for (const byte_order order : {le, be}) {
        for (int mode = 1; mode <= 3; ++mode) {
            // The tail is laid out as strip list, triple, pixels. The triple is written in every
            // mode, although only colour refers to it, so the same offsets hold for all three.
            const std::uint32_t list = tail_at(6), triple = list + 4 * strips, data = triple + 6;
            // For modes 1 to 3 the mode number is also the number of bytes per pixel. Only the
            // last strip is shorter, so strip s can start at data + s * strip_bytes.
            const std::uint32_t strip_bytes = w * rows_per_strip * static_cast<std::uint32_t>(mode);
            tiff_file f{order,
                        {{256, SHORT, 1, w}, {257, LONG, 1, h}, {258, SHORT, mode == 3 ? 3u : 1u, mode == 3 ? triple : 8u * mode},
                         {277, SHORT, 1, mode == 3 ? 3u : 1u}, {278, SHORT, 1, rows_per_strip}, {273, LONG, strips, list}},
                        {}};
            for (std::uint32_t s = 0; s < strips; ++s) {
                const bytes offset = u32s(order, {data + s * strip_bytes});
                f.tail.insert(f.tail.end(), offset.begin(), offset.end());
            }
            const bytes bits = u16s(order, {8, 8, 8});
            f.tail.insert(f.tail.end(), bits.begin(), bits.end());
            image_basic expected(w, h, mode);
            std::uint32_t seed = static_cast<std::uint32_t>(mode) + (order == le ? 0u : 100u);
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    int v = 0;
                    for (int k = 0; k < mode; ++k) {
                        seed = seed * 1664525u + 1013904223u;
                        const unsigned char b = static_cast<unsigned char>(seed >> 24);
                        f.tail.push_back(b);
                        // In a big endian 16-bit sample the first byte is the high one, so k = 0
                        // is shifted by 8 and k = 1 by 0. Colour samples are single bytes and keep
                        // their order in both kinds of file.
                        const int shift = mode == 2 && order == be ? 8 * (1 - k) : 8 * k;
                        v |= b << shift;
                    }
                    expected.set(static_cast<int>(x), static_cast<int>(h - 1 - y), v);
                }
            }
            write_bytes(path, build_tiff(f));
            const outcome o = read_tiff(path, image_basic());
            EXPECT_EQ(o.result, 0) << o.err;
            EXPECT_EQ(o.out, progress(path, order) + size_line(w, h, mode));
            expect_same(o.image, expected, std::string(order == le ? "little " : "big ") + std::to_string(mode));
        }
    }
}

// Whatever the writer writes, the reader reads back to the same picture.
TEST(TiffRead, ReadsBackWhatTheWriterWrote) {
    const struct {
        unsigned w, h;
    } sizes[] = {{1, 1}, {5, 3}, {600000, 2}};  // the last has rows wider than the read buffer
    scratch_dir dir;
    const std::string path = dir.file("rt.tiff");
    for (int mode = 1; mode <= 3; ++mode) {
        for (const auto& s : sizes) {
            image_basic im(s.w, s.h, mode);
            std::uint32_t seed = s.w * 31u + static_cast<std::uint32_t>(mode);
            // Fills all 32 bits, including those above the mode's range, so the test also covers
            // what the writer does with bits it has no room for.
            for (int& v : im.pixels) v = static_cast<int>(seed = seed * 1664525u + 1013904223u);
            {
                // The block ends the capture of the writer's messages before read_tiff collects
                // those of the reader.
                captured_streams quiet;
                ASSERT_EQ(im.file_write_tiff(path), 0);
            }
            const outcome o = read_tiff(path, image_basic());
            const std::string what = "mode " + std::to_string(mode) + " " + std::to_string(s.w);
            EXPECT_EQ(o.result, 0) << what;
            EXPECT_EQ(o.out, progress(path) + size_line(s.w, s.h, mode)) << what;
            EXPECT_EQ(o.err, "") << what;
            // Done only after writing: the expected picture keeps the 8, 16 or 24 bits that the
            // file can hold, and the comparison shows that the higher ones were dropped without
            // disturbing neighbouring pixels.
            for (int& v : im.pixels) v &= mode == 1 ? 0xFF : mode == 2 ? 0xFFFF : 0xFFFFFF;
            expect_same(o.image, im, what);
        }
    }
}

}  // namespace
