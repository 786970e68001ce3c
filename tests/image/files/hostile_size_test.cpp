// A file of a few hundred bytes that declares a picture beyond the pixel
// ceiling is refused by its reader before anything is allocated for it: one
// line naming the size and the ceiling, result -1, image unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "image/files/file_test_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"

// The sanitizer runtime that these tests run under calls these hooks on every
// allocation; the header that declares it is not shipped with GCC.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));

namespace {

using file_test::byte_order;
using file_test::bytes;
using file_test::tail_at;
using file_test::tiff_entry;
using test_support::captured_streams;
using test_support::scratch_dir;
using enum file_test::tiff_type;

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocated{0};

// A single large allocation ends the test at once: it would be followed by
// gigabytes of zero-filling before any check could fail.
void on_malloc(const volatile void*, std::size_t size) {
    if (!counting) return;
    allocated += size;
    if (size > (std::size_t{64} << 20)) {
        std::fprintf(stderr, "hostile_size_test: a read allocated %zu bytes at once\n", size);
        std::abort();
    }
}
void on_free(const volatile void*) {}

// Bytes allocated while the read runs.
std::size_t allocated_by(const std::function<void()>& read) {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    EXPECT_TRUE(installed);
    allocated = 0;
    counting = true;
    read();
    counting = false;
    return allocated;
}

// Every file is 200 bytes: a header and then filler where the pixels would be.
constexpr std::size_t file_size = 200;
constexpr unsigned char filler = 0x5a;

// An 8- or 16-bit grey TIFF of w x h in one strip, the filler behind the directory.
bytes tiff(byte_order order, std::uint32_t w, std::uint32_t h, std::uint16_t bits) {
    const std::vector<tiff_entry> entries = {{256, LONG, 1, w},  {257, LONG, 1, h},  {258, SHORT, 1, bits},
                                             {259, SHORT, 1, 1}, {262, SHORT, 1, 1}, {273, LONG, 1, tail_at(8)},
                                             {277, SHORT, 1, 1}, {278, LONG, 1, h}};
    return file_test::build_tiff({order, entries, bytes(file_size - tail_at(entries.size()), filler)});
}

// A BMP of w x h with no palette, its data (the filler) right behind the 54-byte header.
bytes bmp(std::int32_t w, std::int32_t h, std::uint16_t bits) {
    return file_test::build_bmp(
        {.width = w, .height = h, .bits = bits, .data_offset = 54, .data = bytes(file_size - 54, filler)});
}

bytes pgm(const std::string& header) {
    bytes f(header.begin(), header.end());
    f.resize(file_size, filler);
    return f;
}

struct hostile_file {
    const char* name;
    bytes data;
    int (image_basic::*reader)(const std::string&);
    const char* reader_name;
    const char* size;  // as the message gives it
    const char* progress;  // what the reader has written on standard output before it refuses
};

TEST(HostileSize, SmallFilesDeclaringHugePicturesAreRefusedWithoutAllocating) {
    const hostile_file files[] = {
        {"le.tiff", tiff(byte_order::little, 60000, 60000, 8), &image_basic::file_read_tiff, "file_read_tiff",
         "60000*60000", "(little endian)...\n"},
        {"be.tiff", tiff(byte_order::big, 60000, 60000, 16), &image_basic::file_read_tiff, "file_read_tiff",
         "60000*60000", "(big endian)...\n"},
        {"wide.tiff", tiff(byte_order::little, 4294967295u, 2, 8), &image_basic::file_read_tiff, "file_read_tiff",
         "4294967295*2", "(little endian)...\n"},
        {"grey.bmp", bmp(60000, 60000, 8), &image_basic::file_read_bitmap, "file_read_bitmap", "60000*60000", "..."},
        {"colour.bmp", bmp(70000, 70000, 24), &image_basic::file_read_bitmap, "file_read_bitmap", "70000*70000",
         "..."},
        {"one_line.pgm", pgm("P5 60000 60000 255\n"), &image_basic::file_read_pgm, "file_read_pgm", "60000*60000",
         "... "},
        {"lines.pgm", pgm("P5\n# big\n70000\n70000\n255\n"), &image_basic::file_read_pgm, "file_read_pgm",
         "70000*70000", "... "},
    };
    for (const hostile_file& f : files) {
        scratch_dir dir;
        const std::string path = dir.file(f.name);
        test_support::write_bytes(path, f.data);
        ASSERT_EQ(f.data.size(), 200u);
        const std::string out = std::string("[image_basic::") + f.reader_name + "] " + path + f.progress;
        const std::string err = std::string("[image_basic::") + f.reader_name + "] Image size " + f.size +
                                " exceeds the limit of 1073741824 pixels\n";
        // Directly and through file_read, which adds nothing of its own.
        for (bool direct : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + (direct ? " direct" : " through file_read"));
            image_basic im = file_test::sentinel();
            captured_streams cap;
            int result = 0;
            const std::size_t bytes = allocated_by([&] { result = direct ? (im.*f.reader)(path) : im.file_read(path); });
            cap.restore();
            EXPECT_EQ(result, -1);
            EXPECT_EQ(cap.out(), out);
            EXPECT_EQ(cap.err(), err);
            EXPECT_LT(bytes, std::size_t{1} << 20);
            file_test::expect_unchanged(im);
        }
    }
}

// No pixels at all, however many rows: nothing to allocate and nothing to
// read, so the read ends at once instead of visiting a billion empty rows.
TEST(HostileSize, ZeroWidthPicturesOfAnyHeightAreReadWithoutVisitingTheirRows) {
    struct zero_width {
        const char* name;
        bytes data;
        int mode;
        std::string out;  // after the reader's prefix and the file name
    };
    const zero_width files[] = {
        {"tall.bmp", bmp(0, 1073741824, 24), 3, "...0*1073741824 24bpp true color\n"},
        {"tall.pgm", pgm("P5 0 1073741824 255\n"), 1, "... 0*1073741824 8bpp\n"},
    };
    for (const zero_width& f : files) {
        SCOPED_TRACE(f.name);
        scratch_dir dir;
        const std::string path = dir.file(f.name);
        test_support::write_bytes(path, f.data);
        image_basic im(3, 2, 2);
        captured_streams cap;
        int result = -1;
        const std::size_t bytes = allocated_by([&] { result = im.file_read(path); });
        cap.restore();
        EXPECT_EQ(result, 0);
        const std::string reader = f.mode == 3 ? "file_read_bitmap" : "file_read_pgm";
        EXPECT_EQ(cap.out(), "[image_basic::" + reader + "] " + path + f.out);
        EXPECT_EQ(cap.err(), "");
        EXPECT_LT(bytes, std::size_t{1} << 20);
        EXPECT_EQ(im.width, 0u);
        EXPECT_EQ(im.height, 1073741824u);
        EXPECT_EQ(im.color_mode, f.mode);
        EXPECT_TRUE(im.pixels.empty());
    }
}

}  // namespace
