#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "image/analysis/grid.hpp"
#include "verdanta/image_basic.hpp"

namespace {

struct draw_case {
    std::string name;
    std::function<void(image_basic&)> draw;
    grid::picture expected;  // 6 by 4, drawn with 255
};

TEST(Draw, ShapesOnASmallImage) {
    using P = point_2d;
    const grid::picture none = {"......", "......", "......", "......"};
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
        image_basic im(6, 4, 1);
        c.draw(im);
        EXPECT_EQ(grid::show(im), c.expected) << c.name;
    }
}

TEST(Draw, ValuesAreStoredUnchangedAndNothingLandsOnAnEmptyImage) {
    image_basic grey(3, 3, 1);
    grey.line_draw(point_2d(0, 1), point_2d(2, 1), 300);
    EXPECT_EQ(grey.pixels, (std::vector<int>{0, 0, 0, 300, 300, 300, 0, 0, 0}));
    image_basic none(0, 4, 1);
    none.line_draw(point_2d(0, 0), point_2d(3, 3), 7);
    none.rect_draw(rect_range(0, 3, 0, 3), 7);
    none.line_draw(point_2d(0, 0), point_2d(0, 3), std::vector<int>{1, 2, 3, 4});
    EXPECT_TRUE(none.pixels.empty());
    // Positions between -1 and 0 truncate to row or column 0, which an image
    // without rows or columns does not have.
    image_basic flat(4, 0, 1), thin(0, 4, 1);
    flat.line_draw(point_2d(0, 0), point_2d(2, -1), 7);
    thin.line_draw(point_2d(0, 0), point_2d(-1, 2), 7);
    flat.cross_draw(point_2d(1, 0), 1, 7);
    EXPECT_TRUE(flat.pixels.empty());
    EXPECT_TRUE(thin.pixels.empty());
}

struct run_case {
    point_2d from, to;
    int count;                         // values 1 .. count
    std::vector<point_2d> written;     // where entries 0, 1, ... land, in order; (-9, -9) for a dropped entry
};

TEST(Draw, ValueRunsWriteOneEntryPerPixel) {
    const point_2d drop(-9, -9);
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
    const std::vector<get_case> cases = {
        {{2, 0}, {2, 3}, {3, 7, 0, 0}},
        {{-2, 1}, {1, 1}, {0, 0, 5, 6}},
        {{1, 0}, {3, 0}, {2, 3, 4}},
        {{0, -1}, {0, 0}, {0, 1}},
        {{3, 1}, {9, 1}, {8, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<int> values{9};
        im.line_get(c.from, c.to, values);
        EXPECT_EQ(values, c.expected) << c.from.x << "," << c.from.y;
        image_basic back(4, 2, 1);
        back.line_draw(c.from, c.to, values);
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

}  // namespace
