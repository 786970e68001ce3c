// The readers against the pixel ceiling of the fuzz build, low enough for a
// test to reach: a picture of exactly the ceiling reads as usual, one more
// column or row is refused with the ceiling in force named in the message, and
// the image keeps what it held.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "files/limits.hpp"
#include "image/files/file_test_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using test_support::captured_streams;
using test_support::scratch_dir;

// Stops the build when the library's limit differs from the macro, since the size cases and the
// expected message below are computed from the macro.
static_assert(verdanta::detail::max_pixels == VERDANTA_MAX_PIXELS);
constexpr unsigned ceiling = VERDANTA_MAX_PIXELS;

enum class format { tiff, bmp, pgm };

// A whole 8-bit picture of w x h in the format; the two writers have no ceiling.
std::string write_picture(const scratch_dir& dir, format f, unsigned w, unsigned h) {
    image_basic im(w, h, 1);
    // Sets one pixel in 4099 and leaves the rest as constructed; the remainder keeps each value
    // within 8 bits. At width 2048, index 4099 is column 3 of row 2 and gets 4099 % 251 = 83.
    for (std::size_t i = 0; i < im.pixels.size(); i += 4099) im.pixels[i] = static_cast<int>(i % 251);
    captured_streams quiet;
    switch (f) {
    case format::tiff: {
        const std::string path = dir.file("p.tiff");
        EXPECT_EQ(im.file_write_tiff(path), 0);
        return path;
    }
    case format::bmp: {
        const std::string path = dir.file("p.bmp");
        EXPECT_EQ(im.file_write_bitmap(path), 0);
        return path;
    }
    default: {
        const std::string path = dir.file("p.pgm");
        const std::string header = "P5 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
        test_support::bytes data(header.begin(), header.end());
        // Rows go out from the last to the first, because a PGM begins with its top row while row
        // 0 of the image is the bottom one. The test comes before the decrement, so the unsigned y
        // ends after row 0 without another pass.
        for (std::uint32_t y = h; y-- > 0;)
            for (std::uint32_t x = 0; x < w; ++x) data.push_back(static_cast<unsigned char>(im.get(static_cast<int>(x), static_cast<int>(y))));
        test_support::write_bytes(path, data);
        return path;
    }
    }
}

file_test::reader reader_of(format f) {
    switch (f) {
    case format::tiff: return &image_basic::file_read_tiff;
    case format::bmp: return &image_basic::file_read_bitmap;
    default: return &image_basic::file_read_pgm;
    }
}

// These names go into the expected error text, so each must match the member function that
// reader_of returns for the same format.
const char* reader_name(format f) {
    switch (f) {
    case format::tiff: return "file_read_tiff";
    case format::bmp: return "file_read_bitmap";
    default: return "file_read_pgm";
    }
}

struct size_case {
    unsigned width, height;
    bool refused;
};

TEST(Ceiling, PicturesUpToTheCeilingAreReadAndLargerOnesRefused) {
    const size_case cases[] = {
        {2048, 2048, false},  // exactly the ceiling
        {ceiling, 1, false},
        {2049, 2048, true},
        {1, ceiling + 1, true},
    };
    // The literal sizes in the table only sit on the boundary if the ceiling is 2048 * 2048 =
    // 4194304. With it, 2049 x 2048 is 2048 pixels over and 1 x (ceiling + 1) is a single pixel
    // over.
    ASSERT_EQ(2048u * 2048u, ceiling);
    for (format f : {format::tiff, format::bmp, format::pgm}) {
        for (const size_case& c : cases) {
            SCOPED_TRACE(std::string(reader_name(f)) + " " + std::to_string(c.width) + "*" + std::to_string(c.height));
            scratch_dir dir;
            const std::string path = write_picture(dir, f, c.width, c.height);
            const file_test::outcome o = file_test::read_with(reader_of(f), path);
            const image_basic& im = o.image;
            if (c.refused) {
                EXPECT_EQ(o.result, -1);
                // The whole text is compared, so a second message or a changed word fails too.
                EXPECT_EQ(o.err, "[image_basic::" + std::string(reader_name(f)) + "] Image size " +
                                     std::to_string(c.width) + "*" + std::to_string(c.height) +
                                     " exceeds the limit of " + std::to_string(ceiling) + " pixels\n");
                file_test::expect_unchanged(im);
            } else {
                EXPECT_EQ(o.result, 0);
                EXPECT_EQ(o.err, "");
                EXPECT_EQ(im.width, c.width);
                EXPECT_EQ(im.height, c.height);
                EXPECT_EQ(im.color_mode, 1);
                // Rebuilds the picture with the step and remainder used in write_picture; the two
                // loops must change together.
                image_basic expected(c.width, c.height, 1);
                for (std::size_t i = 0; i < expected.pixels.size(); i += 4099)
                    expected.pixels[i] = static_cast<int>(i % 251);
                // Compared as a plain truth value, so a mismatch among millions of pixels prints
                // no elements.
                EXPECT_TRUE(im.pixels == expected.pixels);
            }
        }
    }
}

}  // namespace
