/*
 * Checks matrix_2d, which carries a forward and a reverse 3 by 3 matrix side by side, and the
 * image copy that resamples through it. Small helpers build transforms and map points by value,
 * and two plain reference routines, plain_product and plain_transform_copy, spell out the
 * arithmetic that compound and image_basic::copy have to reproduce exactly. Copying walks the
 * destination and asks the reverse matrix where each pixel comes from, so errors in rounding,
 * saturation or product order would show up as wrong pixels.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "verdanta/image_basic.hpp"
#include "verdanta/matrix_2d.hpp"

namespace {

using matrix = std::array<double, 9>;

// With both scales 1, linear carries its first point onto its second, so the origin lands on (dx,
// dy) and the offsets are dx and dy themselves.
matrix_2d translation(int dx, int dy) {
    matrix_2d m;
    m.linear(point_2d(0, 0), point_2d(dx, dy), 1.0, 1.0);
    return m;
}

matrix_2d rotated(double degrees) {
    matrix_2d m;
    m.rotation(degrees);
    return m;
}

matrix_2d exchanged_unit() {
    matrix_2d m;
    m.unit();
    m.exchange();
    return m;
}

// The member changes its argument in place; taking the point by value leaves the caller's point
// alone and lets the result stand inside an expectation.
point_2d forward(const matrix_2d& m, point_2d p) {
    m.forward(p);
    return p;
}

point_2d reverse(const matrix_2d& m, point_2d p) {
    m.reverse(p);
    return p;
}

// The plain reading of compound's products: entry (i, j) summed in index order.
matrix plain_product(const matrix& a, const matrix& b) {
    matrix c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The order of the additions matters because the results are compared without
            // tolerance, and floating-point sums can change in the last bit when regrouped.
            double s = a[3 * i] * b[j];
            s = s + a[3 * i + 1] * b[3 + j];
            s = s + a[3 * i + 2] * b[6 + j];
            c[3 * i + j] = s;
        }
    return c;
}

TEST(Matrix2d, MapsPointsWithTruncationTowardZero) {
    const matrix_2d unit = [] {
        matrix_2d m;
        m.unit();
        return m;
    }();
    const matrix_2d scaling = [] {
        matrix_2d m;
        EXPECT_EQ(m.linear(point_2d(10, 20), point_2d(0, 0), 2.0, 0.5), 0);
        return m;
    }();
    // The transform passed to compound acts first on a point going forward: (1, 0) is turned to
    // (0, -1) and then moved by (5, 5) to (5, 4). Reverse undoes the move before the turn.
    const matrix_2d moved_then_turned = [] {
        matrix_2d m = translation(5, 5);
        m.compound(rotated(90));
        return m;
    }();
    const matrix_2d moved_twice = [] {
        matrix_2d m = translation(5, 5);
        m.compound(translation(1, 2));
        m.compound(translation(1, 2));
        return m;
    }();
    // Truncation shows in the 45 degree row, where -7.07 becomes -7 and not -8. At 30 degrees the
    // sine from the shortened pi is just under 0.5, so -49.99999995 becomes -49. The 180 degree
    // row needs exact entries, as a tiny sine error would turn -3 into -2.
    struct {
        std::string name;
        matrix_2d m;
        std::vector<std::pair<point_2d, point_2d>> forward, reverse;
    } const rows[] = {
        {"never set", matrix_2d(), {{{7, 8}, {0, 0}}}, {{{-7, 8}, {0, 0}}}},
        {"unit", unit, {{{5, -3}, {5, -3}}}, {{{5, -3}, {5, -3}}}},
        {"linear", scaling, {{{10, 20}, {0, 0}}, {{11, 22}, {2, 1}}}, {{{2, 1}, {11, 22}}}},
        {"rotation 90", rotated(90), {{{1, 0}, {0, -1}}, {{0, 1}, {1, 0}}}, {{{0, -1}, {1, 0}}}},
        {"rotation 180", rotated(180), {{{3, 4}, {-3, -4}}}, {{{-3, -4}, {3, 4}}}},
        {"rotation 270", rotated(270), {{{1, 0}, {0, 1}}}, {{{0, 1}, {1, 0}}}},
        {"rotation 45", rotated(45), {{{10, 0}, {7, -7}}}, {{{0, 10}, {-7, 7}}}},
        {"rotation 30", rotated(30), {{{100, 0}, {86, -49}}}, {{{100, 0}, {86, 49}}}},
        {"rotation -90", rotated(-90), {{{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}}, {}},
        {"exchange", exchanged_unit(), {{{3, 4}, {4, 3}}}, {{{3, 4}, {4, 3}}}},
        {"compound", moved_then_turned, {{{1, 0}, {5, 4}}}, {{{5, 4}, {1, 0}}}},
        {"compound twice", moved_twice, {{{0, 0}, {7, 9}}}, {{{7, 9}, {0, 0}}}},
    };
    for (const auto& row : rows) {
        for (const auto& [in, out] : row.forward) EXPECT_EQ(forward(row.m, in), out) << row.name << " forward";
        for (const auto& [in, out] : row.reverse) EXPECT_EQ(reverse(row.m, in), out) << row.name << " reverse";
        // The last entry tells a matrix that was set up from a default one, whose zeros send every
        // point to (0, 0).
        EXPECT_EQ(row.m.forward_matrix[8], row.name == "never set" ? 0.0 : 1.0) << row.name;
    }
}

TEST(Matrix2d, SettingUpWritesBothMatricesExactly) {
    const matrix identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Exact equality means a full turn cannot come from the shortened pi, whose sine at 360
    // degrees would leave about -7e-9 off the diagonal.
    EXPECT_EQ(rotated(360).forward_matrix, identity);
    EXPECT_EQ(rotated(0).reverse_matrix, identity);

    // Other angles go through cosine and sine of the eight-decimal pi.
    for (const double degrees : {30.0, -90.0, 450.0, 1e-9}) {
        // The expression must be evaluated in this order to match bit for bit. 450 is not reduced
        // to 90, and 1e-9 is not taken for 0.
        const double c = std::cos(degrees / 180 * 3.14159265), s = std::sin(degrees / 180 * 3.14159265);
        const matrix_2d m = rotated(degrees);
        EXPECT_EQ(m.forward_matrix, (matrix{c, s, 0, -s, c, 0, 0, 0, 1})) << degrees;
        EXPECT_EQ(m.reverse_matrix, (matrix{c, -s, 0, s, c, 0, 0, 0, 1})) << degrees;
    }

    matrix_2d m;
    m.linear(point_2d(3, -4), point_2d(7, 9), 3.0, -0.25);
    // Each offset is the target minus the scaled source: 7 - 3 * 3 = -2 and 9 - 1 = 8. In reverse,
    // y = 9 gives 9 * -4 + 32 = -4, the source row again.
    EXPECT_EQ(m.forward_matrix, (matrix{3.0, 0, 7 - 3 * 3.0, 0, -0.25, 9 - -4 * -0.25, 0, 0, 1}));
    EXPECT_EQ(m.reverse_matrix, (matrix{1 / 3.0, 0, 3 - 7 / 3.0, 0, 1 / -0.25, -4 - 9 / -0.25, 0, 0, 1}));

    // A zero scale changes nothing; NaN is not zero.
    const matrix_2d before = m;
    // The return value is 0 here as well as for an accepted scale, so it does not tell a caller
    // whether the matrices changed.
    EXPECT_EQ(m.linear(point_2d(1, 1), point_2d(2, 2), 0.0, 5.0), 0);
    EXPECT_EQ(m.linear(point_2d(1, 1), point_2d(2, 2), 5.0, -0.0), 0);
    EXPECT_EQ(m.forward_matrix, before.forward_matrix);
    EXPECT_EQ(m.reverse_matrix, before.reverse_matrix);

    // exchange swaps the first two rows of both matrices, nothing else.
    matrix_2d e = m;
    e.exchange();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.reverse_matrix[i], m.reverse_matrix[3 + i]);
        EXPECT_EQ(e.reverse_matrix[3 + i], m.reverse_matrix[i]);
        EXPECT_EQ(e.reverse_matrix[6 + i], m.reverse_matrix[6 + i]);
    }
    m.linear(point_2d(1, 1), point_2d(2, 2), std::nan(""), 1.0);
    EXPECT_TRUE(std::isnan(m.forward_matrix[0]));
}

TEST(Matrix2d, CompoundFormsFullProductsInOrder) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> d(-1e3, 1e3);
    for (int round = 0; round < 100; ++round) {
        // The forward and reverse matrices are filled independently and are not inverses, so a
        // mistake in one product cannot hide behind the other. The reverse product takes its
        // factors in the opposite order, as undoing two steps starts with the later one.
        matrix_2d a, b;
        for (double& v : a.forward_matrix) v = d(rng);
        for (double& v : a.reverse_matrix) v = d(rng);
        for (double& v : b.forward_matrix) v = d(rng);
        for (double& v : b.reverse_matrix) v = d(rng);
        matrix_2d c = a;
        c.compound(b);
        ASSERT_EQ(c.forward_matrix, plain_product(a.forward_matrix, b.forward_matrix));
        ASSERT_EQ(c.reverse_matrix, plain_product(b.reverse_matrix, a.reverse_matrix));

        // With itself: the same as with a copy of itself taken beforehand.
        matrix_2d self = a, with_copy = a;
        // Here the argument is the object being written, so storing entries while the product is
        // still being formed would feed new values into later sums.
        self.compound(self);
        with_copy.compound(matrix_2d(a));
        ASSERT_EQ(self.forward_matrix, with_copy.forward_matrix);
        ASSERT_EQ(self.reverse_matrix, with_copy.reverse_matrix);
    }
    matrix_2d twice = translation(5, 5);
    twice.compound(twice);
    EXPECT_EQ(forward(twice, point_2d(0, 0)), point_2d(10, 10));
    EXPECT_EQ(reverse(twice, point_2d(10, 10)), point_2d(0, 0));
    EXPECT_EQ(twice.forward_matrix[6], 0.0);
    EXPECT_EQ(twice.forward_matrix[8], 1.0);
}

TEST(Matrix2d, CopiesOwnTheirMatrices) {
    matrix_2d original = rotated(30);
    const matrix_2d copied(original);
    matrix_2d assigned;
    assigned = original;
    // Changing the original after both copies were made would show through if they shared its
    // matrices. It also shows that unit leaves nothing of the earlier rotation behind.
    original.unit();
    original.exchange();
    EXPECT_EQ(copied.forward_matrix, rotated(30).forward_matrix);
    EXPECT_EQ(assigned.reverse_matrix, rotated(30).reverse_matrix);
    assigned.rotation(90);
    EXPECT_EQ(copied.reverse_matrix, rotated(30).reverse_matrix);
    EXPECT_EQ(original.forward_matrix, exchanged_unit().forward_matrix);
    const matrix_2d* alias = &assigned;
    assigned = *alias;  // self-assignment keeps the values
    EXPECT_EQ(assigned.forward_matrix, rotated(90).forward_matrix);
}

// Converting a double outside the int range is undefined in C++, so the limits have to be applied
// before the conversion. Each axis is treated alone: 2 * INT_MAX stops at INT_MAX while INT_MIN
// times 1 passes through unchanged.
TEST(Matrix2d, CoordinatesBeyondTheIntRangeSaturate) {
    matrix_2d huge;
    huge.linear(point_2d(0, 0), point_2d(0, 0), 1e300, -1e300);
    EXPECT_EQ(forward(huge, point_2d(2, 3)), point_2d(INT_MAX, INT_MIN));
    EXPECT_EQ(forward(huge, point_2d(-2, 0)), point_2d(INT_MIN, 0));
    matrix_2d wide;
    wide.linear(point_2d(0, 0), point_2d(0, 0), 2.0, 1.0);
    EXPECT_EQ(forward(wide, point_2d(INT_MAX, INT_MIN)), point_2d(INT_MAX, INT_MIN));
    EXPECT_EQ(forward(wide, point_2d(INT_MIN, -1)), point_2d(INT_MIN, -1));
    matrix_2d nan;
    nan.linear(point_2d(0, 0), point_2d(0, 0), std::nan(""), 1.0);
    EXPECT_EQ(forward(nan, point_2d(4, 4)), point_2d(0, 4));  // no position: 0
}

// --- copy through a transform -------------------------------------------------

// The plain reading: every pixel from the source pixel under the reverse mapping.
void plain_transform_copy(image_basic& im, const image_basic& source, const matrix_2d& t) {
    for (int y = 0; y < static_cast<int>(im.height); ++y)
        for (int x = 0; x < static_cast<int>(im.width); ++x) {
            // A fresh point is needed for each pixel because reverse overwrites it. The source
            // must be a different image from im, which is written while the source is still being
            // read; positions outside the source give 0.
            point_2d p(x, y);
            t.reverse(p);
            im.set(x, y, source.get(p));
        }
}

image_basic numbered(unsigned w, unsigned h) {
    image_basic im(w, h, 1);
    // Counting from 1 keeps 0 free to mean outside the source, and each value identifies the pixel
    // it came from.
    for (std::size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<int>(i) + 1;
    return im;
}

TEST(AffineCopy, FillsEveryPixelFromTheReverseMapping) {
    const image_basic source = numbered(3, 2);  // 1 2 3 / 4 5 6
    const image_basic nothing(0, 4, 1);
    matrix_2d unit;
    unit.unit();
    matrix_2d halving;  // reverse: x' = 0.5x - 0.5, so -0.5 truncates to column 0
    halving.linear(point_2d(0, 0), point_2d(1, 1), 2.0, 2.0);
    struct {
        const char* name;
        // The rows hold references, so the images above must outlive the table.
        const image_basic& source;
        matrix_2d t;
        unsigned w, h;
        std::vector<int> out;
    } const rows[] = {
        {"unit", source, unit, 4, 3, {1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}},
        {"never set", source, matrix_2d(), 2, 2, {1, 1, 1, 1}},
        {"halving", source, halving, 7, 1, {1, 1, 1, 2, 2, 3, 3}},
        {"exchange", source, exchanged_unit(), 2, 3, {1, 4, 2, 5, 3, 6}},
        {"moved left", source, translation(-1, 0), 3, 1, {2, 3, 0}},
        {"empty source", nothing, unit, 2, 1, {0, 0}},
        {"empty source, never set", nothing, matrix_2d(), 2, 1, {0, 0}},
    };
    for (const auto& row : rows) {
        image_basic dst(row.w, row.h, 2);
        // No expected value is -1, so a pixel that copy skips instead of setting to 0 is noticed.
        // The mode differs from the source's 1 to show that copy leaves the destination's mode
        // alone.
        std::fill(dst.pixels.begin(), dst.pixels.end(), -1);
        dst.copy(row.source, row.t);
        EXPECT_EQ(dst.pixels, row.out) << row.name;
        EXPECT_EQ(dst.color_mode, 2);
    }
}

TEST(AffineCopy, MatchesThePlainReadingBitForBit) {
    // The fixed seed makes a failing round repeatable with the same build. Other compilers may
    // draw other mappings, since the order of evaluating arguments is unspecified, but the
    // comparison does not depend on which ones come up.
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> angle(-400, 400), scale(-3, 3), unit_real(0, 1);
    std::uniform_int_distribution<int> pos(-40, 80);
    const std::vector<std::function<matrix_2d()>> makers = {
        [&] { return rotated(angle(rng)); },
        [&] { return rotated(90.0 * static_cast<int>(rng() % 5)); },
        [&] {  // rotation about a point inside the picture
            matrix_2d m = translation(pos(rng), pos(rng));
            m.compound(rotated(angle(rng)));
            m.compound(translation(-pos(rng), -pos(rng)));
            return m;
        },
        [&] {
            matrix_2d m;
            m.linear(point_2d(pos(rng), pos(rng)), point_2d(pos(rng), pos(rng)), scale(rng), scale(rng));
            return m;
        },
        [&] {  // whole-pixel steps land exactly on -1 and on the far edge
            matrix_2d m;
            m.linear(point_2d(pos(rng), pos(rng)), point_2d(pos(rng), pos(rng)), 1.0 / (1 + rng() % 4),
                     rng() % 2 ? 1.0 : -1.0);
            if (rng() % 2) m.exchange();
            return m;
        },
        [&] {  // steep and nearly flat mappings
            matrix_2d m;
            // The x scale starts at 0.001, where one step in the destination crosses 1000 source
            // columns in reverse.
            m.linear(point_2d(pos(rng), pos(rng)), point_2d(0, 0), 1e-3 + unit_real(rng), 40 * unit_real(rng) - 20);
            m.compound(rotated(angle(rng)));
            return m;
        },
        [&] {  // mappings that leave the finite numbers
            matrix_2d m;
            // In reverse these give steps such as 1 / 1e-300 = 1e300 or 1 / infinity = 0, and NaN,
            // which counts as coordinate 0. The fast copy has to saturate and zero them just as
            // point mapping does.
            const double odd[] = {1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity(), 1e-300};
            m.linear(point_2d(1, 2), point_2d(3, 4), odd[rng() % 5], odd[rng() % 5]);
            if (rng() % 2) m.compound(rotated(angle(rng)));
            return m;
        },
    };
    for (int round = 0; round < 400; ++round) {
        // Sizes start at 0, so empty sources and empty destinations are among the rounds. The
        // seven makers take turns, which gives each at least 57 of the 400.
        const image_basic source = numbered(rng() % 40, rng() % 40);
        const matrix_2d t = makers[round % makers.size()]();
        image_basic fast(rng() % 50, rng() % 50, 1), plain = fast;
        fast.copy(source, t);
        plain_transform_copy(plain, source, t);
        ASSERT_EQ(fast.pixels, plain.pixels) << "round " << round;
    }
}

TEST(AffineCopy, CopyIntoItselfResamplesThePictureAsItWas) {
    image_basic im = numbered(9, 7);
    const image_basic before = im;
    // The three steps turn the picture about its centre pixel: (4, 3) goes to the origin, stays
    // there under the rotation and returns to (4, 3).
    matrix_2d t = translation(4, 3);
    t.compound(rotated(30));
    t.compound(translation(-4, -3));
    image_basic expect(9, 7, 1);
    plain_transform_copy(expect, before, t);
    // The expected picture was read from the copy taken beforehand; overwriting pixels that are
    // still to be read would give a different result.
    im.copy(im, t);
    EXPECT_EQ(im.pixels, expect.pixels);
}

}  // namespace
