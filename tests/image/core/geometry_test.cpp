/*
 * Pins down the integer arithmetic of points and the bounds of rectangles, edge cases included.
 * Rectangles take their bounds as first x, last x, first y, last y, and both ends belong to them.
 * Comparisons with != are checked as the ints 0 and 1. The tests share no state, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include "support/image_support.hpp"
#include "verdanta/geometry.hpp"

namespace {

using test_support::expect_rect;

TEST(Point, ArithmeticTruncatesAndIgnoresDivisionByZero) {
    point_2d p(7, -7);
    p /= 2;
    EXPECT_EQ(p, point_2d(3, -3));
    point_2d q(7, -7);
    q /= 0;
    EXPECT_EQ(q, point_2d(7, -7));
    q *= -3;
    EXPECT_EQ(q, point_2d(-21, 21));
    (q += point_2d(1, 2)) -= point_2d(3, 5);
    // From (-21, 21), adding (1, 2) gives (-20, 23), and taking off (3, 5) gives this; the chain
    // works only because += returns q itself.
    EXPECT_EQ(q, point_2d(-23, 18));
    EXPECT_EQ(q != point_2d(-23, 18), 0);
    EXPECT_EQ(q != point_2d(-23, 19), 1);
    int x = 0, y = 0;
    q.get(x, y);
    EXPECT_EQ(x, -23);
    EXPECT_EQ(y, 18);
    EXPECT_EQ(point_2d(), point_2d(0, 0));
}

TEST(Point, Distance) {
    EXPECT_DOUBLE_EQ(point_2d(0, 0).distance(point_2d(3, 4)), 5.0);
    EXPECT_DOUBLE_EQ(point_2d(2, 2).distance(point_2d(2, 2)), 0.0);
    EXPECT_DOUBLE_EQ(point_2d(-1, -1).distance(point_2d(2, 3)), 5.0);
}

TEST(Rect, ConstructionKeepsBoundsAsGiven) {
    expect_rect(rect_range(), 0, 0, 0, 0);
    EXPECT_EQ(rect_range().inside(point_2d(0, 0)), 1);
    EXPECT_EQ(rect_range().inside(point_2d(1, 0)), 0);
    // Crossed x bounds, 5 to 2, are neither swapped nor refused, so no point is inside.
    rect_range r(point_2d(5, 1), point_2d(2, 7));
    expect_rect(r, 5, 2, 1, 7);
    EXPECT_EQ(r.inside(point_2d(3, 3)), 0);
    r.set(point_2d(1, 2), point_2d(3, 4));
    expect_rect(r, 1, 3, 2, 4);
}

TEST(Rect, InsideIsInclusive) {
    const rect_range r(2, 4, 6, 9);
    for (auto p : {point_2d(2, 6), point_2d(4, 6), point_2d(2, 9), point_2d(4, 9)}) EXPECT_EQ(r.inside(p), 1);
    for (auto p : {point_2d(1, 6), point_2d(5, 6), point_2d(2, 5), point_2d(2, 10)}) EXPECT_EQ(r.inside(p), 0);
}

TEST(Rect, MoveAndCompare) {
    rect_range r(1, 2, 3, 4);
    r += point_2d(10, 20);
    expect_rect(r, 11, 12, 23, 24);
    r -= point_2d(10, 20);
    EXPECT_EQ(r, rect_range(1, 2, 3, 4));
    EXPECT_EQ(r != rect_range(1, 2, 3, 5), 1);
}

TEST(Rect, IntersectWritesOverlapIntoBoth) {
    struct row {
        rect_range a, b, want;
        int result;
    };
    // The overlap takes the larger first bound and the smaller last one: x 0..9 with 5..20 gives
    // 5..9. Sharing just the point (3, 3) returns -1.
    const row rows[] = {
        {{0, 9, 0, 9}, {5, 20, -3, 4}, {5, 9, 0, 4}, 0},
        {{0, 3, 0, 3}, {3, 8, 3, 8}, {3, 3, 3, 3}, -1},
        {{0, 3, 0, 3}, {5, 8, 0, 3}, {5, 3, 0, 3}, 0},  // empty: crossed bounds, not reported
    };
    for (const auto& c : rows) {
        rect_range a = c.a, b = c.b;
        EXPECT_EQ(a.intersect(b), c.result);
        EXPECT_EQ(a, c.want);
        EXPECT_EQ(b, c.want);
    }
}

}  // namespace
