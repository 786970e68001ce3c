/*
 * Pins down how image_basic keeps its size, colour mode and pixel storage in step through
 * construction, resizing, clipping, copying and moving. The rule behind the tests is that pixels
 * holds width times height entries, row after row, even after a refused size or a move. Reads
 * outside the picture give 0 and writes there change nothing. Rectangles name their first and last
 * column, then their first and last row, both ends included.
 */
#include <gtest/gtest.h>

#include <new>
#include <utility>

#include "support/image_support.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using test_support::expect_rect;

TEST(ImageRecord, DefaultImageIsEmptyAndInert) {
    image_basic im;
    EXPECT_EQ(im.empty(), 1);
    EXPECT_EQ(im.color_mode, 1);
    EXPECT_EQ(im.pixels.capacity(), 0u);
    EXPECT_EQ(im.get(0, 0), 0);
    im.set(0, 0, 5);
    EXPECT_TRUE(im.pixels.empty());
    rect_range r(3, 4, 5, 6);
    im.rect_get(r);
    // The last column is width - 1, so an image without columns or rows reports the range 0 to -1.
    expect_rect(r, 0, -1, 0, -1);
    rect_range c(-7, 50, 3, -2);
    EXPECT_EQ(im.clip_rect(c), -1);
    expect_rect(c, -1, -1, -1, -1);
}

TEST(ImageRecord, ConstructionAndInitialize) {
    image_basic a(3, 2, 0);
    EXPECT_EQ(a.color_mode, 0);
    EXPECT_EQ(a.pixels.size(), 6u);

    image_basic b(3, 2, 3);
    b.set(1, 1, 9);
    b.initialize(3, 2, 0);  // 0 keeps the mode
    EXPECT_EQ(b.color_mode, 3);
    EXPECT_EQ(b.pixels, std::vector<int>(6, 0));  // cleared though the size is unchanged
    b.initialize(5, 1, 2);
    EXPECT_EQ(b.width, 5u);
    EXPECT_EQ(b.height, 1u);
    EXPECT_EQ(b.color_mode, 2);
    EXPECT_EQ(b.pixels.size(), 5u);

    image_basic c(rect_range(10, 13, 20, 21), 1);  // position plays no part
    EXPECT_EQ(c.width, 4u);
    EXPECT_EQ(c.height, 2u);
    c.initialize(rect_range(0, 0, 0, 2), 0);
    EXPECT_EQ(c.width, 1u);
    EXPECT_EQ(c.height, 3u);
}

TEST(ImageRecord, ReversedRectangleGivesItsTrueSize) {
    image_basic im(rect_range(13, 10, 21, 20), 1);
    EXPECT_EQ(im.width, 4u);
    EXPECT_EQ(im.height, 2u);
    EXPECT_EQ(im.pixels.size(), 8u);
}

TEST(ImageRecord, SizeThatDoesNotFitIsRefusedAndKeepsInvariant) {
    EXPECT_THROW(image_basic(70000, 70000, 1), std::bad_alloc);
    image_basic im(2, 2, 1);
    // The product is 2^32, which is 0 in 32-bit arithmetic; a wrapped count would pass for an
    // empty image while width and height said otherwise.
    EXPECT_THROW(im.initialize(0x10000, 0x10000, 1), std::bad_alloc);
    EXPECT_EQ(im.pixels.size(), static_cast<std::size_t>(im.width) * im.height);
    EXPECT_EQ(im.get(1, 1), 0);
    EXPECT_THROW(image_basic(rect_range(-2147483647 - 1, 2147483647, 0, 0), 1), std::bad_alloc);
}

TEST(ImageRecord, GetAndSetHonourBounds) {
    image_basic im(4, 3, 1);
    im.set(3, 2, 7);
    EXPECT_EQ(im.pixels[11], 7);
    EXPECT_EQ(im.get(3, 2), 7);
    point_2d p(3, 2);
    EXPECT_EQ(im.get(p), 7);
    im.set(p, 8);
    EXPECT_EQ(im.get(3, 2), 8);
    EXPECT_EQ(p, point_2d(3, 2));
    // Each coordinate needs its own check, as the index alone can look valid: in this 4 by 3 image
    // (4, 0) would give index 4, which is pixel (0, 1), and (-1, 1) would give index 3, which is
    // (3, 0).
    for (auto [x, y] : {std::pair{4, 0}, {0, 3}, {-1, 1}, {1, -1}, {-2147483647 - 1, 0}, {0, 2147483647}}) {
        EXPECT_EQ(im.get(x, y), 0);
        const auto before = im.pixels;
        im.set(x, y, 7);
        EXPECT_EQ(im.pixels, before);
    }
}

TEST(ImageRecord, EraseKeepsShapeAndMode) {
    image_basic im(4, 3, 2);
    im.set(1, 1, 42);
    im.erase();
    EXPECT_EQ(im.width, 4u);
    EXPECT_EQ(im.height, 3u);
    EXPECT_EQ(im.color_mode, 2);
    EXPECT_EQ(im.pixels, std::vector<int>(12, 0));
}

TEST(ImageRecord, ClipRect) {
    const image_basic im(10, 8, 1);
    struct row {
        rect_range in, want;
        int result;
    };
    // Reversed ends are put in order and then clamped, so rows 3 to 2 become 2 to 3. The result is
    // -1 where both axes end as a single coordinate, even for pixel (6, 5) inside the image; the
    // one-column strip at 4 still spans rows 0 to 7 and gives 0.
    const row rows[] = {
        {{-5, 20, 3, 2}, {0, 9, 2, 3}, 0},
        {{12, 15, -3, -1}, {9, 9, 0, 0}, -1},
        {{4, 4, 0, 7}, {4, 4, 0, 7}, 0},
        {{6, 6, 5, 5}, {6, 6, 5, 5}, -1},
    };
    for (const auto& c : rows) {
        rect_range r = c.in;
        EXPECT_EQ(im.clip_rect(r), c.result);
        EXPECT_EQ(r, c.want);
    }
    rect_range whole;
    im.rect_get(whole);
    expect_rect(whole, 0, 9, 0, 7);
}

TEST(ImageRecord, ClipRectOnOneEmptyAxis) {
    const image_basic im(0, 5, 1);
    rect_range r(2, 3, 1, 9);
    // With no columns, x clamps to -1 on both ends, but rows 1 to 9 still clip to 1 to 4, so the
    // result is 0.
    EXPECT_EQ(im.clip_rect(r), 0);
    expect_rect(r, -1, -1, 1, 4);
}

TEST(ImageRecord, CopiesAreDeepMovesAreCheap) {
    image_basic a(3, 2, 3);
    a.set(2, 1, 77);
    image_basic b = a;
    b.set(2, 1, 5);
    EXPECT_EQ(a.get(2, 1), 77);
    EXPECT_EQ(b.get(2, 1), 5);

    image_basic c;
    c = a;
    EXPECT_EQ(c.width, 3u);
    EXPECT_EQ(c.color_mode, 3);
    EXPECT_EQ(c.pixels, a.pixels);
    EXPECT_NE(c.pixels.data(), a.pixels.data());

    // The address is taken before the move, to show that the pixels change owner without being
    // copied.
    const int* storage = a.pixels.data();
    image_basic d = std::move(a);
    EXPECT_EQ(d.pixels.data(), storage);
    EXPECT_EQ(d.get(2, 1), 77);
    EXPECT_EQ(a.empty(), 1);  // the moved-from image is a valid empty image
    EXPECT_EQ(a.get(2, 1), 0);
    a.set(2, 1, 1);
    c = std::move(d);
    EXPECT_EQ(c.get(2, 1), 77);
    EXPECT_EQ(d.pixels.size(), 0u);
    EXPECT_EQ(d.width * d.height, 0u);

    c = c;  // self-assignment keeps the picture
    EXPECT_EQ(c.get(2, 1), 77);
}

}  // namespace
