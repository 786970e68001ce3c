/*
 * Checks the per-pixel operations of image_basic in two ways: against tables of hand-worked
 * results, and against the plain_ functions, which redo the scaling, thresholding, copying and
 * centre search one pixel at a time. In the random rounds the destination is duplicated first, the
 * library call runs on one copy and the plain function on the other, and the two pixel vectors
 * must be equal. The tables carry the edge cases, such as reversed regions, regions off the
 * picture and limits at the ends of int. The generators have fixed seeds, so a failing round
 * number in a message can be reached again with the same build.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "support/image_support.hpp"
#include "verdanta/image_basic.hpp"

namespace {

// --- plain step-by-step readings: the oracles for the fast loops ----------

void plain_scale(image_basic& im, int low, int high) {
    // Modes 1 and 2 stretch to 255 and 65535; -1 marks a mode without a top value. The type is
    // 64-bit so that the product further down is computed without overflow.
    const std::int64_t top = im.color_mode == 1 ? 255 : im.color_mode == 2 ? 65535 : -1;
    for (int& v : im.pixels) {
        // This test must stay ahead of the one for a missing top value: an empty range clears the
        // pixels even in mode 3. It also guarantees that the divisor in the last branch is at
        // least 1.
        if (high <= low)
            v = 0;
        else if (top < 0)
            continue;  // no top value: unchanged
        else if (v < low)
            v = 0;
        else if (v > high)
            v = static_cast<int>(top);
        else
            v = static_cast<int>((static_cast<std::int64_t>(v) - low) * top / (static_cast<std::int64_t>(high) - low));
    }
}

// The region is read from source at r's corner but written from (0, 0) of im. Pixels are written
// while later ones are still to be read, so when a picture is thresholded into itself the caller
// has to pass an unmodified copy as source.
void plain_binarize(image_basic& im, const image_basic& source, const rect_range& r, int threshold, int high, int low) {
    if (r.x2 < r.x1 || r.y2 < r.y1) return;
    // Both bounds of the rectangle are inclusive, and the size is the smaller of the region's and
    // the destination's. Region {1, 20, 0, 20} on a 4 x 2 destination gives min(20, 4) = 4 columns
    // and min(21, 2) = 2 rows. The subtraction is 64-bit because x2 - x1 + 1 need not fit an int.
    const std::int64_t cols = std::min<std::int64_t>(std::int64_t{r.x2} - r.x1 + 1, im.width);
    const std::int64_t rows = std::min<std::int64_t>(std::int64_t{r.y2} - r.y1 + 1, im.height);
    for (std::int64_t i = 0; i < rows; ++i)
        for (std::int64_t j = 0; j < cols; ++j) {
            const std::int64_t sx = r.x1 + j, sy = r.y1 + i;
            // A position off the source is not skipped: it reads as 0 and goes through the
            // threshold like a pixel, so it becomes low for a threshold of 1 or more and high for
            // 0 or less.
            const bool in = sx >= 0 && sy >= 0 && sx < source.width && sy < source.height;
            const int v = in ? source.get(static_cast<int>(sx), static_cast<int>(sy)) : 0;
            im.set(static_cast<int>(j), static_cast<int>(i), v < threshold ? low : high);
        }
}

// Steps through every position of the region, even those that land nowhere, so it suits small
// regions only. A reversed region gives a loop bound of 0 or less and nothing is copied.
void plain_copy(image_basic& im, const image_basic& source, const rect_range& r, const point_2d& at) {
    for (std::int64_t i = 0; i < std::int64_t{r.y2} - r.y1 + 1; ++i)
        for (std::int64_t j = 0; j < std::int64_t{r.x2} - r.x1 + 1; ++j) {
            const std::int64_t sx = r.x1 + j, sy = r.y1 + i, dx = at.x + j, dy = at.y + i;
            const bool in = sx >= 0 && sy >= 0 && sx < source.width && sy < source.height;
            const int v = in ? source.get(static_cast<int>(sx), static_cast<int>(sy)) : 0;
            // Only the destination is clipped by skipping. A position inside the destination whose
            // source lies outside is overwritten with 0, not left alone.
            if (dx >= 0 && dy >= 0 && dx < im.width && dy < im.height) im.set(static_cast<int>(dx), static_cast<int>(dy), v);
        }
}

int plain_point_center(const image_basic& im, point_2d& c, int value) {
    int count = 0;
    double sx = 0.0, sy = 0.0;
    for (int y = 0; y < static_cast<int>(im.height); ++y)
        for (int x = 0; x < static_cast<int>(im.width); ++x)
            if (im.get(x, y) == value) {
                ++count;
                sx += x;
                sy += y;
            }
    // With no match c keeps the caller's value, and the division by zero is avoided. The casts
    // drop the fraction, so a mean row of 2/3 becomes 0.
    if (count >= 1) c.set(static_cast<int>(sx / count), static_cast<int>(sy / count));
    return count;
}

using test_support::random_image;

// The tables use a fill value that is in neither the source nor the expected output of the
// operation, so a pixel that had to stay untouched can be told from one that was written.
image_basic filled(unsigned w, unsigned h, int value, int mode) {
    image_basic im(w, h, mode);
    std::fill(im.pixels.begin(), im.pixels.end(), value);
    return im;
}

// The width comes from the vector's length, which keeps the pixel count equal to width times
// height after the vector has replaced the constructor's storage.
image_basic row_image(std::vector<int> values, int mode) {
    image_basic im(static_cast<unsigned>(values.size()), 1, mode);
    im.pixels = std::move(values);
    return im;
}

// --- convert -------------------------------------------------------------

TEST(PixelOps, ConvertWeighsTheThreeChannels) {
    struct {
        int pixel, grey;
    } const rows[] = {
        {0xFFFFFF, 255}, {0x0000FF, 76}, {0x00FF00, 149}, {0xFF0000, 29},
        {32 | 64 << 8 | 128 << 16, 61}, {static_cast<int>(0xFF0000FFu), 76},  // bits 24-31 ignored
        {0, 0},
    };
    // Red is the low byte, and the weights are 299, 587 and 114 thousandths, rounded down. For 32,
    // 64, 128 the sum is 9568 + 37568 + 14592 = 61728, which gives 61.
    for (const auto& row : rows) {
        image_basic im = row_image({row.pixel}, 3);
        EXPECT_EQ(im.convert(1), 0);
        EXPECT_EQ(im.pixels[0], row.grey) << std::hex << row.pixel;
        EXPECT_EQ(im.color_mode, 1);
    }
    struct {
        int mode, request;
    } const unchanged[] = {{1, 1}, {2, 1}, {0, 1}, {3, 2}, {3, 3}, {3, 0}};
    // Of the pairs tested, only mode 3 with request 1 converts. The others return 0 just the same,
    // so the return value does not tell a caller whether anything changed; color_mode does.
    for (const auto& row : unchanged) {
        image_basic im = row_image({0xFFFFFF, 7}, row.mode);
        EXPECT_EQ(im.convert(row.request), 0);
        EXPECT_EQ(im.pixels, (std::vector<int>{0xFFFFFF, 7}));
        EXPECT_EQ(im.color_mode, row.mode);
    }
}

// One 256 x 256 picture per blue value covers the whole 24-bit colour space: the pixel's index
// supplies red in its low byte and green in the next. Bits 24-31 get random content, which must
// not affect the grey.
TEST(PixelOps, ConvertIsExactOnEveryColour) {
    std::mt19937 rng(13);
    for (std::uint32_t b = 0; b < 256; ++b) {
        image_basic im(256, 256, 3);
        for (std::uint32_t i = 0; i < 65536; ++i) im.pixels[i] = static_cast<int>(i | b << 16 | (rng() & 0xFF) << 24);
        im.convert(1);
        // The loop stops at the first mismatch, so i is 65536 exactly when the whole picture is
        // right. One assertion then serves 65536 pixels and can still name the colour that failed.
        std::uint32_t i = 0;
        while (i < 65536 && im.pixels[i] == static_cast<int>((299 * (i & 0xFF) + 587 * (i >> 8) + 114 * b) / 1000)) ++i;
        ASSERT_EQ(i, 65536u) << "first wrong colour " << (i | b << 16);
    }
}

// --- scale -----------------------------------------------------------------

TEST(PixelOps, ScaleStretchesOntoTheModesTopValue) {
    struct {
        int mode, low, high;
        std::vector<int> in, out;
    } const rows[] = {
        {1, 10, 20, {5, 10, 15, 20, 25}, {0, 0, 127, 255, 255}},
        {1, 20, 10, {5, 10, 15, 20, 25}, {0, 0, 0, 0, 0}},
        {1, 10, 10, {5, 10, 15}, {0, 0, 0}},
        {3, 10, 10, {5, 10, 15}, {0, 0, 0}},  // high <= low clears whatever the mode
        {2, 0, 65535, {0, 1, 32768, 65534, 65535}, {0, 1, 32768, 65534, 65535}},
        {2, INT_MIN, INT_MAX, {INT_MIN, -1, 0, INT_MAX}, {0, 32767, 32767, 65535}},
        {1, -100, 100, {-101, -100, 0, 99, 100, 101}, {0, 0, 127, 253, 255, 255}},
        // wide spans whose exact quotients a rounded reciprocal misses by one
        {1, -1000000000, 971968550, {-242145421, -242145420, -242145419}, {97, 98, 98}},
        {1, INT_MIN, 593934397, {-2061478377, -2061478376, -2061478375}, {7, 8, 8}},
        // no top value in these modes: pixels stay as they are
        {3, 10, 20, {5, 15, 25}, {5, 15, 25}},
        {0, 10, 20, {5, 15, 25}, {5, 15, 25}},
    };
    // In the wide-span rows the middle pixel hits its quotient exactly: for
    // -1000000000..971968550, pixel -242145420 gives 757854580 * 255 / 1971968550 = 98 with no
    // remainder, and the pixel before it must still give 97. Over the full int range in mode 2,
    // pixel 0 gives 2147483648 / 65537, which rounds down to 32767.
    for (const auto& row : rows) {
        image_basic im = row_image(row.in, row.mode);
        im.scale(row.low, row.high);
        EXPECT_EQ(im.pixels, row.out) << row.low << ".." << row.high;
        EXPECT_EQ(im.color_mode, row.mode);
    }
}

TEST(PixelOps, ScaleDividesExactlyLikeIntegers) {
    std::mt19937 rng(7);
    // Divisors from 1 to the widest int range; the pixels sit on both sides of
    // every point where the quotient steps, where a rounded division would slip.
    const std::int64_t spans[] = {1, 2, 3, 7, 49, 103, 254, 255, 256, 1000, 65535, 65536, 65537, 999983, 1 << 24, (1 << 30) - 1, 1 << 30,
                                  INT_MAX, std::int64_t{INT_MAX} + 1, std::int64_t{UINT32_MAX}};
    for (const int mode : {1, 2}) {
        const std::int64_t top = mode == 1 ? 255 : 65535;
        for (const std::int64_t span : spans) {
            // The start is drawn so that low + span still fits an int. For the widest span,
            // 4294967295, the upper bound equals INT_MIN and leaves a single choice.
            std::uniform_int_distribution<std::int64_t> start(INT_MIN, INT_MAX - span);
            const int low = static_cast<int>(start(rng));
            const int high = static_cast<int>(low + span);
            std::vector<int> values;
            // Visits the quotients 0 to 8 one by one and then in growing strides (8, 10, 12, 14,
            // 16, 19), which keeps the pixel list short when top is 65535. The min makes the walk
            // land on top itself, where the loop ends.
            for (std::int64_t k = 0;; k = std::min(top, k + 1 + k / 8)) {
                // Adding top - 1 rounds the division up. With span 1000 and top 255, quotient 1
                // needs an offset of (1000 + 254) / 255 = 4: 4 * 255 / 1000 is 1, while 3 * 255 /
                // 1000 is still 0.
                const std::int64_t step = low + (k * span + top - 1) / top;  // first v reaching quotient k
                // Takes the pixel before the step, the step and the one after. At the ends of the
                // int range a neighbour may not exist as an int, hence the 64-bit v and the range
                // check.
                for (std::int64_t v = step - 1; v <= step + 1; ++v)
                    if (v >= INT_MIN && v <= INT_MAX) values.push_back(static_cast<int>(v));
                if (k == top) break;
            }
            // Random values from the whole int range fall mostly outside the narrow spans and so
            // exercise the clamping on either side.
            for (int i = 0; i < 200; ++i) values.push_back(static_cast<int>(rng()));
            image_basic fast = row_image(values, mode), plain = fast;
            fast.scale(low, high);
            plain_scale(plain, low, high);
            EXPECT_EQ(fast.pixels, plain.pixels) << "mode " << mode << " span " << span;
        }
    }
}

// --- transpose, max, min, count ----------------------------------------------

TEST(PixelOps, TransposeReplacesAndCounts) {
    struct {
        std::vector<int> in;
        int from, to, count;
        std::vector<int> out;
    } const rows[] = {
        {{5, 1, 5}, 5, 9, 2, {9, 1, 9}},
        {{5, 1, 5}, 5, 5, 2, {5, 1, 5}},  // from == to still counts
        {{5, 1, 5}, 4, 9, 0, {5, 1, 5}},
        {{INT_MIN, -1}, INT_MIN, 0, 1, {0, -1}},
    };
    for (const auto& row : rows) {
        image_basic im = row_image(row.in, 1);
        EXPECT_EQ(im.transpose(row.from, row.to), row.count);
        EXPECT_EQ(im.pixels, row.out);
    }
}

// The argument of max_get and min_get takes part in the comparison as if it were one more pixel:
// max_get(0) over {-5, -1, -9} is 0. The true extreme needs INT_MIN or INT_MAX as the start, as
// the random rounds use.
TEST(PixelOps, ExtremesAndCountsOverEveryPixel) {
    const image_basic negative = row_image({-5, -1, -9}, 1);
    EXPECT_EQ(negative.max_get(0), 0);
    EXPECT_EQ(negative.max_get(INT_MIN), -1);
    EXPECT_EQ(negative.min_get(0), -9);
    EXPECT_EQ(negative.min_get(-10), -10);
    // Without pixels there is nothing to compare, so the starting value comes back as it is.
    const image_basic none;
    EXPECT_EQ(none.min_get(1000), 1000);
    EXPECT_EQ(none.max_get(-3), -3);
    EXPECT_EQ(none.count_pixel(0), 0);

    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        const image_basic im = random_image(rng, 1 + rng() % 40, 1 + rng() % 30, -6, 6);
        int mx = INT_MIN, mn = INT_MAX, threes = 0;
        for (const int p : im.pixels) {
            mx = std::max(mx, p);
            mn = std::min(mn, p);
            threes += p == 3;
        }
        EXPECT_EQ(im.max_get(INT_MIN), mx);
        EXPECT_EQ(im.min_get(INT_MAX), mn);
        EXPECT_EQ(im.count_pixel(3), threes);
    }
}

// --- point_center ----------------------------------------------------------

TEST(PixelOps, PointCenterTruncatesTheMeanPosition) {
    image_basic im(3, 3, 1);
    im.set(0, 0, 7);
    im.set(2, 0, 7);
    im.set(1, 2, 7);
    point_2d c(-4, -4);
    EXPECT_EQ(im.point_center(c, 7), 3);
    // The columns 0, 2, 1 average to 1 and the rows 0, 0, 2 to 2/3, which is cut to 0.
    EXPECT_EQ(c, point_2d(1, 0));
    c.set(-4, -4);
    EXPECT_EQ(im.point_center(c, 4), 0);
    EXPECT_EQ(c, point_2d(-4, -4));  // no match: untouched

    std::mt19937 rng(5);
    for (int round = 0; round < 30; ++round) {
        // The last rounds are wider than 65536 columns, where row sums take the long way.
        const unsigned w = round < 27 ? 1 + rng() % 70 : 65536 + rng() % 3000;
        // The very wide pictures have at most 3 rows, to keep the rounds cheap.
        const image_basic r = random_image(rng, w, 1 + rng() % (round < 27 ? 50 : 3), 0, 3);
        // Both points start at the same value, so a round without a match also checks that
        // point_center leaves its argument alone.
        point_2d fast(-1, -1), plain(-1, -1);
        EXPECT_EQ(r.point_center(fast, 2), plain_point_center(r, plain, 2));
        EXPECT_EQ(fast, plain);
    }
}

// --- binarize ------------------------------------------------------------------

TEST(PixelOps, BinarizeRegionLandsAtTheTopLeftCorner) {
    // The two marked pixels sit on either side of threshold 10: 9 becomes low, while 10 is not
    // below the threshold and becomes high. In the cut region {1, 20, 0, 20} the second output row
    // reads source columns 1 to 4, that is 0, 9, 10, 0, giving 0, 0, 255, 0.
    image_basic source(5, 3, 1);
    source.set(2, 1, 9);
    source.set(3, 1, 10);
    struct {
        rect_range r;
        int threshold;
        std::vector<int> out;  // 4 x 2 destination, filled with 7 beforehand
    } const rows[] = {
        {{2, 3, 1, 1}, 10, {0, 255, 7, 7, 7, 7, 7, 7}},
        {{4, 6, 1, 1}, 10, {0, 0, 0, 7, 7, 7, 7, 7}},        // off the source: reads 0
        {{4, 6, 1, 1}, 0, {255, 255, 255, 7, 7, 7, 7, 7}},   // ... which is not below 0
        {{1, 20, 0, 20}, 10, {0, 0, 0, 0, 0, 0, 255, 0}},    // cut to the destination's size
        {{3, 2, 1, 1}, 10, {7, 7, 7, 7, 7, 7, 7, 7}},        // reversed: nothing
        {{2, 3, 1, 0}, 10, {7, 7, 7, 7, 7, 7, 7, 7}},
    };
    for (const auto& row : rows) {
        // The destination has mode 2 while the source has mode 1, so the mode check below would
        // catch binarize taking over the source's mode.
        image_basic dst = filled(4, 2, 7, 2);
        dst.binarize(source, row.r, row.threshold, 255, 0);
        EXPECT_EQ(dst.pixels, row.out) << row.r.x1 << "," << row.r.x2 << "," << row.r.y1 << "," << row.r.y2;
        EXPECT_EQ(dst.color_mode, 2);
    }
}

// Widths and heights may come out as 0, and corners range from -12 to 40, so the rounds include
// empty pictures, reversed regions and regions partly or wholly off the source.
TEST(PixelOps, BinarizeMatchesThePlainReading) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pos(-12, 40);
    for (int round = 0; round < 300; ++round) {
        const image_basic source = random_image(rng, rng() % 30, rng() % 30, -3, 12);
        image_basic fast = random_image(rng, rng() % 25, rng() % 25, 100, 110), plain = fast;
        // The order in which a call's arguments are evaluated is unspecified, so another compiler
        // may build a different rectangle from the same seed. The comparison holds regardless,
        // because both sides receive the same r.
        const rect_range r(pos(rng), pos(rng), pos(rng), pos(rng));
        // Ranges from -2 to 9; at 0 and below, positions off the source must turn into high.
        const int threshold = static_cast<int>(rng() % 12) - 2;
        fast.binarize(source, r, threshold, 1, -1);
        plain_binarize(plain, source, r, threshold, 1, -1);
        ASSERT_EQ(fast.pixels, plain.pixels) << round;
    }
    // The whole-image form is the region form over the image itself.
    image_basic whole = random_image(rng, 33, 17, -5, 5), plain = whole;
    whole.binarize(0, 8, -8);
    // The bounds are inclusive, so a 33 x 17 picture ends at column 32 and row 16.
    plain_binarize(plain, image_basic(plain), rect_range(0, 32, 0, 16), 0, 8, -8);
    EXPECT_EQ(whole.pixels, plain.pixels);
}

// Here the picture is its own source. The plain functions read from the copy in before, so a pixel
// overwritten before the library has read it shows up as a difference: moving a row one column
// right, from left to right and in place, would smear its first pixel along the row.
TEST(PixelOps, RegionOperationsOnTheirOwnImageReadItAsItWas) {
    std::mt19937 rng(9);
    for (int round = 0; round < 50; ++round) {
        image_basic im = random_image(rng, 1 + rng() % 12, 1 + rng() % 12, 0, 20);
        const image_basic before = im;
        // The left and top edges run from -3 to 4 and the right and bottom from 0 to 15, so the
        // region often reaches past a picture of at most 12 x 12.
        const rect_range r(static_cast<int>(rng() % 8) - 3, static_cast<int>(rng() % 16), static_cast<int>(rng() % 8) - 3,
                           static_cast<int>(rng() % 16));
        const point_2d at(static_cast<int>(rng() % 8) - 2, static_cast<int>(rng() % 8) - 2);

        image_basic moved = im, expect = im;
        moved.copy(moved, r, at);
        plain_copy(expect, before, r, at);
        ASSERT_EQ(moved.pixels, expect.pixels);

        image_basic thresholded = im, expect_t = im;
        thresholded.binarize(thresholded, r, 10, 1, 0);
        plain_binarize(expect_t, before, r, 10, 1, 0);
        ASSERT_EQ(thresholded.pixels, expect_t.pixels);
    }
}

// --- region copy ------------------------------------------------------------------

TEST(PixelOps, CopyPlacesTheRegionAndDropsWhatFallsOutside) {
    const image_basic source = row_image({1, 2, 3, 4}, 1);
    struct {
        rect_range r;
        point_2d at;
        std::vector<int> out;  // 3 x 2 destination, filled with 9 beforehand
    } const rows[] = {
        {{0, 1, 0, 1}, {2, 1}, {9, 9, 9, 9, 9, 1}},       // only (2, 1) is inside
        {{1, 3, 0, 0}, {0, 0}, {2, 3, 4, 9, 9, 9}},
        {{2, 5, 0, 1}, {0, 0}, {3, 4, 0, 0, 0, 0}},       // off the source: 0
        {{-1, 0, 0, 0}, {0, 1}, {9, 9, 9, 0, 1, 9}},
        {{1, 0, 0, 0}, {0, 0}, {9, 9, 9, 9, 9, 9}},       // reversed: nothing
        {{0, 3, 0, 0}, {-3, -1}, {9, 9, 9, 9, 9, 9}},
        {{INT_MIN, INT_MAX, 0, 0}, {INT_MIN, 0}, {1, 2, 3, 9, 9, 9}},  // visits only what lands inside
        {{0, 0, INT_MIN, INT_MAX}, {1, INT_MIN}, {9, 1, 9, 9, 0, 9}},
        {{0, 0, INT_MIN, INT_MAX}, {1, INT_MIN + 1}, {9, 0, 9, 9, 1, 9}},
    };
    // In the rows from INT_MIN to INT_MAX the far corners cancel out: with the region and the
    // target both starting at INT_MIN, destination column x receives source column x. Starting the
    // target one higher shifts this by one, so row 0 reads source row -1, a 0, and row 1 reads
    // source row 0. These rows are compared with written-out results because plain_copy would step
    // through over four billion positions.
    for (const auto& row : rows) {
        image_basic dst = filled(3, 2, 9, 3);
        dst.copy(source, row.r, row.at);
        EXPECT_EQ(dst.pixels, row.out) << row.r.x1 << "," << row.r.x2 << " at " << row.at.x << "," << row.at.y;
        EXPECT_EQ(dst.color_mode, 3);
    }

    std::mt19937 rng(21);
    std::uniform_int_distribution<int> pos(-10, 30);
    // Both pictures may be empty, and the target position also runs from -10 to 30, so either side
    // can miss the overlap entirely.
    for (int round = 0; round < 300; ++round) {
        const image_basic src = random_image(rng, rng() % 20, rng() % 20, 1, 50);
        image_basic fast = random_image(rng, rng() % 20, rng() % 20, -9, -1), plain = fast;
        const rect_range r(pos(rng), pos(rng), pos(rng), pos(rng));
        const point_2d at(pos(rng), pos(rng));
        fast.copy(src, r, at);
        plain_copy(plain, src, r, at);
        ASSERT_EQ(fast.pixels, plain.pixels) << round;
    }
}

}  // namespace
