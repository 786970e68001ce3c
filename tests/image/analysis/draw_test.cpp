/*
 * Checks how image_basic draws lines, crosses, rectangles, polylines and runs of values, and how
 * it samples a line, in two ways. Tables of small cases compare the outcome with a literal picture
 * or pixel list, including ends at the limits of int and images without rows or columns. A slow
 * model in the namespace reference walks the same shapes one position at a time, and a seeded
 * random test applies each operation to an image and to a copy of it, comparing the two after
 * every step. The model's crosses, rectangles and polylines all go through its line, so a change
 * to the rounding there changes them too.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "image/analysis/grid.hpp"
#include "verdanta/image_basic.hpp"

namespace {

// One row of the picture table; the shape's coordinates live inside the lambda, so a single loop
// can run every kind of call.
struct draw_case {
    std::string name;
    std::function<void(image_basic&)> draw;
    grid::picture expected;  // 6 by 4, drawn with 255
};

TEST(Draw, ShapesOnASmallImage) {
    using P = point_2d;
    // Expected where a shape shrinks to a point: a line with equal ends has no column or row to
    // walk, so not even that one pixel is set.
    const grid::picture none = {"......", "......", "......", "......"};
    // In "truncation toward zero" the slope is -0.5 and the line crosses row 0 at column 0, so
    // column 1 gives -0.5, which becomes row 0; rounding down would give row -1 and lose the
    // pixel. A rectangle takes its two columns first, then its two rows. One column wide, its top
    // and bottom have equal ends and only the sides draw. The polyline stays open: nothing joins
    // the last point to the first.
    const std::vector<draw_case> cases = {
        {"shallow line", [](image_basic& im) { im.line_draw(P(0, 0), P(4, 2), 255); },
         {"##....", "..##..", "....#.", "......"}},
        {"shallow line reversed", [](image_basic& im) { im.line_draw(P(4, 2), P(0, 0), 255); },
         {"##....", "..##..", "....#.", "......"}},
        {"steep line", [](image_basic& im) { im.line_draw(P(0, 0), P(1, 3), 255); },
         {"#.....", "#.....", "#.....", ".#...."}},
        {"truncation toward zero", [](image_basic& im) { im.line_draw(P(-2, 1), P(2, -1), 255); },
         {"##....", "......", "......", "......"}},
        {"equal ends", [](image_basic& im) { im.line_draw(P(3, 3), P(3, 3), 255); }, none},
        {"row across the int range", [](image_basic& im) { im.line_draw(P(INT_MIN, 2), P(INT_MAX, 2), 255); },
         {"......", "......", "######", "......"}},
        {"column across the int range", [](image_basic& im) { im.line_draw(P(5, INT_MAX), P(5, INT_MIN), 255); },
         {".....#", ".....#", ".....#", ".....#"}},
        {"diagonal from far outside", [](image_basic& im) { im.line_draw(P(-1000, -1000), P(1000, 1000), 255); },
         {"#.....", ".#....", "..#...", "...#.."}},
        {"cross", [](image_basic& im) { im.cross_draw(P(2, 1), 1, 255); }, {"..#...", ".###..", "..#...", "......"}},
        {"cross with a negative arm", [](image_basic& im) { im.cross_draw(P(2, 1), -1, 255); },
         {"..#...", ".###..", "..#...", "......"}},
        {"cross without arms", [](image_basic& im) { im.cross_draw(P(2, 1), 0, 255); }, none},
        {"cross in a corner", [](image_basic& im) { im.cross_draw(P(0, 0), 2, 255); },
         {"###...", "#.....", "#.....", "......"}},
        {"cross with the longest arms", [](image_basic& im) { im.cross_draw(P(2, 1), INT_MAX, 255); },
         {"..#...", "######", "..#...", "..#..."}},
        {"cross with the most negative arms", [](image_basic& im) { im.cross_draw(P(2, 1), INT_MIN, 255); },
         {"..#...", "######", "..#...", "..#..."}},
        {"rectangle", [](image_basic& im) { im.rect_draw(rect_range(1, 4, 0, 2), 255); },
         {".####.", ".#..#.", ".####.", "......"}},
        {"rectangle with reversed columns", [](image_basic& im) { im.rect_draw(rect_range(4, 1, 0, 2), 255); },
         {".####.", ".#..#.", ".####.", "......"}},
        {"rectangle one column wide", [](image_basic& im) { im.rect_draw(rect_range(2, 2, 0, 3), 255); },
         {"..#...", "..#...", "..#...", "..#..."}},
        {"rectangle of one pixel", [](image_basic& im) { im.rect_draw(rect_range(2, 2, 1, 1), 255); }, none},
        {"rectangle partly outside", [](image_basic& im) { im.rect_draw(rect_range(-1, 2, -1, 2), 255); },
         {"..#...", "..#...", "###...", "......"}},
        {"open polyline", [](image_basic& im) { im.line_draw({P(0, 0), P(3, 0), P(3, 3)}, 255); },
         {"####..", "...#..", "...#..", "...#.."}},
        {"polyline of one point", [](image_basic& im) { im.line_draw({P(1, 1)}, 255); }, none},
        {"polyline of equal points", [](image_basic& im) { im.line_draw({P(1, 1), P(1, 1)}, 255); }, none},
    };
    for (const auto& c : cases) {
        // A new image for each case, so pixels of an earlier shape can't hide a missing one.
        image_basic im(6, 4, 1);
        c.draw(im);
        EXPECT_EQ(grid::show(im), c.expected) << c.name;
    }
}

TEST(Draw, ValuesAreStoredUnchangedAndNothingLandsOnAnEmptyImage) {
    image_basic grey(3, 3, 1);
    // 300 is above the 255 used in the pictures and has to arrive as it is, not clamped or
    // wrapped; row 1 of a 3 wide image is entries 3 to 5.
    grey.line_draw(point_2d(0, 1), point_2d(2, 1), 300);
    EXPECT_EQ(grey.pixels, (std::vector<int>{0, 0, 0, 300, 300, 300, 0, 0, 0}));
    image_basic none(0, 4, 1);
    none.line_draw(point_2d(0, 0), point_2d(3, 3), 7);
    none.rect_draw(rect_range(0, 3, 0, 3), 7);
    none.line_draw(point_2d(0, 0), point_2d(0, 3), std::vector<int>{1, 2, 3, 4});
    // With width 0 there is no pixel to write, and drawing must not make the storage grow either.
    EXPECT_TRUE(none.pixels.empty());
    // Positions between -1 and 0 truncate to row or column 0, which an image
    // without rows or columns does not have.
    image_basic flat(4, 0, 1), thin(0, 4, 1);
    // At column 1 the row is -0.5, which truncates to 0, so a check for negative rows alone would
    // let this write through. The next line does the same for columns, with x = -0.5 at row 1.
    flat.line_draw(point_2d(0, 0), point_2d(2, -1), 7);
    thin.line_draw(point_2d(0, 0), point_2d(-1, 2), 7);
    flat.cross_draw(point_2d(1, 0), 1, 7);
    EXPECT_TRUE(flat.pixels.empty());
    EXPECT_TRUE(thin.pixels.empty());
}

struct run_case {
    // The pair only gives the start and the direction; the length of the run comes from count.
    point_2d from, to;
    int count;                         // values 1 .. count
    std::vector<point_2d> written;     // where entries 0, 1, ... land, in order; (-9, -9) for a dropped entry
};

TEST(Draw, ValueRunsWriteOneEntryPerPixel) {
    // Outside the image, so the expected picture gets nothing for that entry while the later
    // entries keep their own numbers.
    const point_2d drop(-9, -9);
    // {14, -2} shows that dropped entries still use up their values: 1 and 2 fall on rows -2 and
    // -1, and 3 lands on row 0. The first case writes ten pixels although its second point is only
    // two columns away. Leftward, upward, diagonal and equal pairs write nothing.
    const std::vector<run_case> cases = {
        {{5, 5}, {7, 5}, 10, {{5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}, {10, 5}, {11, 5}, {12, 5}, {13, 5}, {14, 5}}},
        {{5, 5}, {3, 5}, 10, {}},
        {{2, 1}, {2, 2}, 7, {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, drop, drop}},
        {{-3, 0}, {0, 0}, 5, {drop, drop, drop, {0, 0}, {1, 0}}},
        {{14, -2}, {14, 9}, 3, {drop, drop, {14, 0}}},
        {{0, 0}, {2, 2}, 3, {}},
        {{2, 3}, {2, 1}, 3, {}},
        {{4, 4}, {4, 4}, 3, {}},
        {{0, 6}, {3, 6}, 3, {}},  // the row below the image
    };
    for (const auto& c : cases) {
        image_basic im(16, 6, 1);
        std::vector<int> values;
        for (int i = 1; i <= c.count; ++i) values.push_back(i);
        im.line_draw(c.from, c.to, values);
        image_basic expected(16, 6, 1);
        // Entry i carries the value i + 1, so a run that is shifted or out of order shows up as
        // well as a missing pixel. An empty list leaves the expected image blank.
        for (std::size_t i = 0; i < c.written.size(); ++i)
            expected.set(c.written[i].x, c.written[i].y, static_cast<int>(i) + 1);
        EXPECT_EQ(im.pixels, expected.pixels) << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y;
    }
}

TEST(Draw, LineGetSamplesAndWritesBack) {
    const image_basic im = grid::make({"1234", "5678"});
    struct get_case {
        point_2d from, to;
        std::vector<int> expected;
    };
    // Both ends are included, so columns 3 to 9 give seven samples, and positions outside the 4 by
    // 2 source read as 0.
    const std::vector<get_case> cases = {
        {{2, 0}, {2, 3}, {3, 7, 0, 0}},
        {{-2, 1}, {1, 1}, {0, 0, 5, 6}},
        {{1, 0}, {3, 0}, {2, 3, 4}},
        {{0, -1}, {0, 0}, {0, 1}},
        {{3, 1}, {9, 1}, {8, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Starts with one stale entry, to show that the call replaces both the size and the
        // contents.
        std::vector<int> values{9};
        im.line_get(c.from, c.to, values);
        EXPECT_EQ(values, c.expected) << c.from.x << "," << c.from.y;
        image_basic back(4, 2, 1);
        back.line_draw(c.from, c.to, values);
        // Writing the samples back along the same pair has to restore the source along the run;
        // beyond the image both sides read 0.
        for (std::size_t i = 0; i < values.size(); ++i) {
            const bool across = c.from.y == c.to.y;
            const int x = c.from.x + (across ? static_cast<int>(i) : 0);
            const int y = c.from.y + (across ? 0 : static_cast<int>(i));
            EXPECT_EQ(back.get(x, y), im.get(x, y));
        }
    }
    // Any other pair leaves the array as it was.
    for (const auto& [from, to] : std::vector<std::pair<point_2d, point_2d>>{
             {{0, 0}, {2, 1}}, {{3, 0}, {1, 0}}, {{1, 1}, {1, 0}}, {{2, 1}, {2, 1}}}) {
        std::vector<int> values{7, 7};
        im.line_get(from, to, values);
        EXPECT_EQ(values, (std::vector<int>{7, 7}));
    }
}

// The drawing rules read literally: every pass and run walks from one end to
// the other a position at a time, and every pixel goes through plot or get.
namespace reference {

using i64 = std::int64_t;

// Coordinates stay 64 bit up to the bounds check, so a far position is dropped instead of wrapping
// round into the image. Pixels are stored row by row.
void plot(image_basic& im, i64 x, i64 y, int value) {
    if (x >= 0 && y >= 0 && x < im.width && y < im.height) im.pixels[x + y * i64{im.width}] = value;
}

int get(const image_basic& im, i64 x, i64 y) {
    return x >= 0 && y >= 0 && x < im.width && y < im.height ? im.pixels[x + y * i64{im.width}] : 0;
}

// Plots the union of two passes, one pixel per column and one per row. From (0, 0) to (3, 2),
// column 1 gives row 0.67, so (1, 0), while row 1 gives column 1.5, so (1, 1); both are set.
void line(image_basic& im, i64 fx, i64 fy, i64 tx, i64 ty, int value) {
    if (fx != tx) {  // column pass
        const double s = static_cast<double>(ty - fy) / static_cast<double>(tx - fx);
        // Kept as slope and intercept in double: truncation can turn a difference in the last bit
        // into another pixel, so rearranging this sum may break the exact comparison with the
        // library.
        const double c = static_cast<double>(fy) - static_cast<double>(fx) * s;
        // Steps towards tx from either side and leaves only after plotting it, so both ends are
        // included.
        for (i64 x = fx;; x += tx > fx ? 1 : -1) {
            plot(im, x, static_cast<i64>(static_cast<double>(x) * s + c), value);
            if (x == tx) break;
        }
    }
    // Fills the gaps of steep lines: from (0, 0) to (1, 3) the column pass reaches only rows 0 and
    // 3, and this one adds rows 1 and 2 at column 0.
    if (fy != ty) {  // row pass
        const double t = static_cast<double>(tx - fx) / static_cast<double>(ty - fy);
        const double d = static_cast<double>(fx) - static_cast<double>(fy) * t;
        for (i64 y = fy;; y += ty > fy ? 1 : -1) {
            plot(im, static_cast<i64>(static_cast<double>(y) * t + d), y, value);
            if (y == ty) break;
        }
    }
}

void line(image_basic& im, point_2d from, point_2d to, int value) { line(im, from.x, from.y, to.x, to.y, value); }

void cross(image_basic& im, point_2d c, int n, int value) {
    // Widened before the arithmetic, since 2 - INT_MIN does not fit in an int. A negative n only
    // swaps the ends, and n = 0 makes both lines empty, so the centre stays unset too.
    line(im, i64{c.x} - n, c.y, i64{c.x} + n, c.y, value);
    line(im, c.x, i64{c.y} - n, c.x, i64{c.y} + n, value);
}

void rect(image_basic& im, const rect_range& r, int value) {
    line(im, r.x1, r.y1, r.x2, r.y1, value);
    line(im, r.x2, r.y1, r.x2, r.y2, value);
    line(im, r.x2, r.y2, r.x1, r.y2, value);
    line(im, r.x1, r.y2, r.x1, r.y1, value);
}

void polyline(image_basic& im, const std::vector<point_2d>& points, int value) {
    // Starting at 1 makes lists of no points or one point draw nothing, without computing size() -
    // 1 on an empty list.
    for (std::size_t i = 1; i < points.size(); ++i) line(im, points[i - 1], points[i], value);
}

// The step along a run: (1, 0) across, (0, 1) down, (0, 0) for any other pair.
std::pair<int, int> run_step(point_2d from, point_2d to) {
    // Strict comparisons, so equal points fall through to (0, 0), which the callers take as
    // nothing to do.
    if (from.x < to.x && from.y == to.y) return {1, 0};
    if (from.x == to.x && from.y < to.y) return {0, 1};
    return {0, 0};
}

void run(image_basic& im, point_2d from, point_2d to, const std::vector<int>& values) {
    const auto [dx, dy] = run_step(from, to);
    if (dx == 0 && dy == 0) return;
    // The end point is not consulted here; values past it are still written as long as they hit
    // the image.
    for (std::size_t i = 0; i < values.size(); ++i)
        plot(im, from.x + i64(i) * dx, from.y + i64(i) * dy, values[i]);
}

void sample(const image_basic& im, point_2d from, point_2d to, std::vector<int>& values) {
    const auto [dx, dy] = run_step(from, to);
    if (dx == 0 && dy == 0) return;
    // Counts both ends and subtracts in 64 bits. For a pair that isn't straight, the return above
    // leaves the old size and contents alone.
    values.resize(static_cast<std::size_t>(dx ? i64{to.x} - from.x + 1 : i64{to.y} - from.y + 1));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = get(im, from.x + i64(i) * dx, from.y + i64(i) * dy);
}

}  // namespace reference

// Random sequences of every form on images of every small size (also empty
// ones), with points mostly near the image and now and then far outside: the
// library agrees with the literal rules after every operation.
TEST(Draw, AgreesWithTheLiteralRules) {
    // The fixed seed brings a failing iteration back on the next run of the same build.
    grid::picker pick{std::mt19937(15)};
    int sampled = 0;
    for (int iter = 0; iter < 800 && !HasFailure(); ++iter) {
        const int w = pick(0, 11), h = pick(0, 9);
        // The model visits every position of a line, so far points cost time; one iteration in 25
        // uses them.
        const int reach = iter % 25 == 0 ? 3000 : 14;
        auto point = [&] { return point_2d(pick(-reach, w + reach), pick(-reach, h + reach)); };
        // Runs and samples have to be straight to do anything: often make them so.
        auto straight_end = [&](point_2d from) {
            // Half the ends are made straight. Offsets of -2 to 0, three of the 18, give backward
            // or equal pairs that must do nothing.
            switch (pick(0, 3)) {
                case 0: return point_2d(from.x + pick(-2, 15), from.y);
                case 1: return point_2d(from.x, from.y + pick(-2, 15));
                default: return point();
            }
        };
        image_basic im(w, h, 1);
        for (int& v : im.pixels) v = pick(-3, 3);
        // Copied after the random fill, so both images start equal and a wrongly touched pixel
        // differs from its old value.
        image_basic ref = im;
        for (int op = 0; op < 6; ++op) {
            const int value = pick(-500, 500);
            const int form = pick(0, 5);
            if (form == 0) {
                // One line in six has equal ends, which random points would seldom give.
                const point_2d a = point(), b = pick(0, 5) == 0 ? a : point();
                im.line_draw(a, b, value);
                reference::line(ref, a, b, value);
            } else if (form == 1) {
                const point_2d c = point();
                const int n = pick(-12, 12);
                im.cross_draw(c, n, value);
                reference::cross(ref, c, n, value);
            } else if (form == 2) {
                const point_2d a = point(), b = point();
                const rect_range r(a.x, b.x, a.y, pick(0, 4) == 0 ? a.y : b.y);
                im.rect_draw(r, value);
                reference::rect(ref, r, value);
            } else if (form == 3) {
                std::vector<point_2d> points(static_cast<std::size_t>(pick(0, 5)));
                for (std::size_t i = 0; i < points.size(); ++i)  // now and then a point twice
                    points[i] = i > 0 && pick(0, 4) == 0 ? points[i - 1] : point();
                im.line_draw(points, value);
                reference::polyline(ref, points, value);
            } else if (form == 4) {
                const point_2d a = point(), b = straight_end(a);
                std::vector<int> values(static_cast<std::size_t>(pick(0, 20)));
                for (int& v : values) v = pick(-500, 500);
                im.line_draw(a, b, values);
                reference::run(ref, a, b, values);
            } else {
                const point_2d a = point(), b = straight_end(a);
                // Both arrays start alike with up to three sevens, so a call that should leave
                // them alone is checked as well.
                std::vector<int> got(static_cast<std::size_t>(pick(0, 3)), 7), want = got;
                im.line_get(a, b, got);
                reference::sample(ref, a, b, want);
                ASSERT_EQ(got, want) << "iteration " << iter << ", sample";
                // The array starts with at most 3 entries, so a larger size proves that the sample
                // ran.
                sampled += got.size() > 3 ? 1 : 0;
            }
            // Also follows a sample, which must leave the image unchanged.
            ASSERT_EQ(im.pixels, ref.pixels) << "iteration " << iter << ", operation " << op << ", form " << form;
        }
    }
    // About 800 of the 4800 operations are samples, half of them made straight, and 13 of 18
    // offsets give more than 3 entries, so around 290 are expected.
    EXPECT_GT(sampled, 100);  // the straight layouts were really sampled
}

}  // namespace
