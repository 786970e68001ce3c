// A file of a few hundred bytes that declares a picture beyond the pixel
// ceiling is refused by its reader before anything is allocated for it: one
// line naming the size and the ceiling, result -1, image unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "files/byte_order.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"

// The sanitizer runtime that these tests run under calls these hooks on every
// allocation; the header that declares it is not shipped with GCC.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));

namespace {

using test_support::bytes;
using test_support::captured_streams;
using test_support::scratch_dir;
using verdanta::detail::byte_order;
using verdanta::detail::store_u16;
using verdanta::detail::store_u32;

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

// An 8- or 16-bit grey TIFF of w x h with one strip of filler data.
bytes tiff(byte_order order, std::uint32_t w, std::uint32_t h, std::uint16_t bits) {
    struct entry { std::uint16_t tag, type; std::uint32_t value; };
    const entry entries[] = {{256, 4, w}, {257, 4, h}, {258, 3, bits}, {259, 3, 1},
                             {262, 3, 1}, {273, 4, 110}, {277, 3, 1}, {278, 4, h}};
    bytes f(200, 0x5a);
    f[0] = f[1] = order == byte_order::little ? 'I' : 'M';
    store_u16(&f[2], 42, order);
    store_u32(&f[4], 8, order);
    store_u16(&f[8], 8, order);
    for (int i = 0; i < 8; ++i) {
        unsigned char* e = &f[10 + 12 * i];
        store_u16(e, entries[i].tag, order);
        store_u16(e + 2, entries[i].type, order);
        store_u32(e + 4, 1, order);
        if (entries[i].type == 3) {  // a single SHORT lies in the first two bytes
            store_u16(e + 8, static_cast<std::uint16_t>(entries[i].value), order);
            store_u16(e + 10, 0, order);
        } else {
            store_u32(e + 8, entries[i].value, order);
        }
    }
    store_u32(&f[106], 0, order);  // no next IFD
    return f;
}

bytes bmp(std::uint32_t w, std::uint32_t h, std::uint16_t bits) {
    bytes f(200, 0x5a);
    f[0] = 'B', f[1] = 'M';
    store_u32(&f[2], 200);
    store_u32(&f[6], 0);
    store_u32(&f[10], 54);
    store_u32(&f[14], 40);
    store_u32(&f[18], w);
    store_u32(&f[22], h);
    store_u16(&f[26], 1);
    store_u16(&f[28], bits);
    std::fill(f.begin() + 30, f.begin() + 54, 0);  // no compression, the rest unset
    return f;
}

bytes pgm(const std::string& header) {
    bytes f(header.begin(), header.end());
    f.resize(200, 0x5a);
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
            image_basic im(3, 2, 2);
            im.pixels = {1, 2, 3, 4, 5, 65535};
            captured_streams cap;
            int result = 0;
            const std::size_t bytes = allocated_by([&] { result = direct ? (im.*f.reader)(path) : im.file_read(path); });
            cap.restore();
            EXPECT_EQ(result, -1);
            EXPECT_EQ(cap.out(), out);
            EXPECT_EQ(cap.err(), err);
            EXPECT_LT(bytes, std::size_t{1} << 20);
            EXPECT_EQ(im.width, 3u);
            EXPECT_EQ(im.height, 2u);
            EXPECT_EQ(im.color_mode, 2);
            EXPECT_EQ(im.pixels, (std::vector<int>{1, 2, 3, 4, 5, 65535}));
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
