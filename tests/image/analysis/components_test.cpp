#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image/analysis/grid.hpp"
#include "support/disc_picture.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/threads.hpp"

namespace {

using grid::picture;
using i64 = std::int64_t;

// The plain reading: the rectangle's positions (sources read 0 outside),
// scanned row by row; each bright position not yet labelled starts a new
// label that a flood fill spreads over its region. Writes the labels of
// the positions that the output covers; its other pixels stay as they came.
int flood_fill(image_basic& out, const image_basic& src, const rect_range& r, int threshold, int connectivity) {
    if (r.x1 > r.x2 || r.y1 > r.y2) return 0;
    const i64 w = i64{r.x2} - r.x1 + 1, h = i64{r.y2} - r.y1 + 1;
    // 0: dim, -1: bright and not yet labelled, else the label.
    std::vector<int> label(static_cast<std::size_t>(w * h));
    for (i64 y = 0; y < h; ++y)
        for (i64 x = 0; x < w; ++x)
            label[x + y * w] = src.get(static_cast<int>(r.x1 + x), static_cast<int>(r.y1 + y)) >= threshold ? -1 : 0;
    int count = 0;
    std::vector<std::pair<i64, i64>> todo;
    for (i64 y = 0; y < h; ++y)
        for (i64 x = 0; x < w; ++x) {
            if (label[x + y * w] != -1) continue;
            label[x + y * w] = ++count;
            todo.emplace_back(x, y);
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if (connectivity == 4 && dx != 0 && dy != 0) continue;
                        const i64 qx = px + dx, qy = py + dy;
                        if (qx < 0 || qy < 0 || qx >= w || qy >= h || label[qx + qy * w] != -1) continue;
                        label[qx + qy * w] = count;
                        todo.emplace_back(qx, qy);
                    }
            }
        }
    for (i64 y = 0; y < h && y < out.height; ++y)
        for (i64 x = 0; x < w && x < out.width; ++x) out.pixels[x + y * out.width] = label[x + y * w];
    return count;
}

// connected_components against the flood fill, on a copy of `out`.
void expect_flood_fill(const image_basic& src, const rect_range& r, int threshold, int connectivity,
                       const image_basic& out, int iter) {
    image_basic fast = out, slow = out;
    const int want = flood_fill(slow, src, r, threshold, connectivity);
    const int got = fast.connected_components(src, r, threshold, connectivity);
    ASSERT_EQ(got, want) << "iteration " << iter << ", connectivity " << connectivity;
    ASSERT_EQ(fast.pixels, slow.pixels) << "iteration " << iter << ", connectivity " << connectivity;
}

struct worked_case {
    std::string name;
    picture source;
    rect_range r;
    int threshold, connectivity;
    picture output;  // as it comes in, with the size it has
    int result;
    picture labels;
};

// Results read off the pictures. Labels follow the first pixel of each
// region; a region is one label, whatever its holes and walls.
TEST(Components, WorkedCases) {
    const picture thin_wall = {".........", ".#######.", ".#...###.", ".#...###.", ".#######.", "........."};
    const picture vee = {"#.#", ".#.", "#.#"};
    const picture pair_and_dot = {"##..", "....", "...#"};
    const std::vector<worked_case> cases = {
        {"a thin wall beside a hole is one region", thin_wall, {0, 8, 0, 5}, 1, 8,
         {".........", ".........", ".........", ".........", ".........", "........."}, 1,
         {".........", ".1111111.", ".1...111.", ".1...111.", ".1111111.", "........."}},
        {"diagonals join under 8", vee, {0, 2, 0, 2}, 1, 8, {"...", "...", "..."}, 1, {"1.1", ".1.", "1.1"}},
        {"but not under 4", vee, {0, 2, 0, 2}, 1, 4, {"...", "...", "..."}, 5, {"1.2", ".3.", "4.5"}},
        {"the output need not be clear, and keeps its pixels beyond the rectangle", pair_and_dot, {0, 3, 0, 1},
         1, 8, {"9999", "9999", "9999"}, 1, {"11..", "....", "9999"}},
        {"a rectangle that cuts a region in two", {"#.#", "#.#", "###"}, {0, 2, 0, 1}, 1, 8, {"...", "..."}, 2,
         {"1.2", "1.2"}},
        {"an output smaller than the rectangle keeps the count", pair_and_dot, {0, 3, 0, 2}, 1, 8, {"..", ".."}, 2,
         {"11", ".."}},
        {"a threshold of 0 makes the frame bright", {"...", ".#.", "..."}, {-1, 3, -1, 3}, 0, 4,
         {".....", ".....", ".....", ".....", "....."}, 1, {"11111", "11111", "11111", "11111", "11111"}},
        {"beside the source, values read 0", {"#"}, {0, 2, 0, 0}, 1, 8, {"999"}, 1, {"1.."}},
        {"a reversed rectangle holds no position", pair_and_dot, {3, 0, 0, 2}, 1, 8, {"99", "99"}, 0, {"99", "99"}},
        {"one column", {"#", ".", "#", "#"}, {0, 0, 0, 3}, 1, 8, {".", ".", ".", "."}, 2, {"1", ".", "2", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const image_basic src = grid::make(c.source);
        image_basic out = grid::make(c.output);
        EXPECT_EQ(out.connected_components(src, c.r, c.threshold, c.connectivity), c.result);
        EXPECT_EQ(grid::show(out), c.labels);
    }
}

TEST(Components, RefusesOtherConnectivities) {
    const image_basic src = grid::make({"##", "##"});
    for (const int connectivity : {0, 6, -8, 16}) {
        image_basic out = grid::make({"99", "99"});
        test_support::captured_streams io;
        EXPECT_EQ(out.connected_components(src, rect_range(0, 1, 0, 1), 1, connectivity), -1);
        EXPECT_EQ(io.err(), "[image_basic::connected_components] connectivity " + std::to_string(connectivity) +
                                " is neither 4 nor 8\n");
        EXPECT_EQ(io.out(), "");
        EXPECT_EQ(grid::show(out), (picture{"99", "99"}));
    }
}

// Small random pictures with negative and positive values, rectangles that
// cut regions and reach beyond the source, thresholds at or below 0 and
// above, one-pixel-wide pictures, outputs of any size with pixels in them.
TEST(Components, AgreesWithAFloodFillOnRandomPictures) {
    grid::picker pick{std::mt19937(25)};
    for (int iter = 0; iter < 3000 && !HasFailure(); ++iter) {
        const int w = iter % 5 == 0 ? 1 : pick(0, 14), h = iter % 7 == 0 ? 1 : pick(0, 12);
        const image_basic src = grid::noise(pick, w, h);
        const rect_range r = grid::near_rect(pick, w, h, 3);
        const int threshold = pick(-2, 3);
        const image_basic out = grid::some_output(pick, w, h, 9);
        expect_flood_fill(src, r, threshold, 8, out, iter);
        expect_flood_fill(src, r, threshold, 4, out, iter);
    }
}

// Several words of bits a row, and runs that cross word boundaries; the
// rectangle cuts anywhere, and far beyond the source on some sides.
TEST(Components, AgreesWithAFloodFillOnWidePictures) {
    grid::picker pick{std::mt19937(26)};
    for (int iter = 0; iter < 80 && !HasFailure(); ++iter) {
        const int w = pick(60, 300), h = pick(1, 40);
        image_basic src(w, h, 1);
        for (int k = pick(1, 40); k > 0; --k) {
            const int cx = pick(0, w - 1), cy = pick(0, h - 1), rx = pick(1, 70), ry = pick(0, 8);
            for (int y = cy - ry; y <= cy + ry; ++y)
                for (int x = cx - rx; x <= cx + rx; ++x) src.set(x, y, pick(0, 12) == 0 ? -1 : 2);
        }
        const rect_range r(pick(-70, w / 2), pick(w / 2, w + 70), pick(-5, h / 2), pick(h / 2, h + 5));
        const int threshold = pick(-1, 2);
        const image_basic out = grid::some_output(pick, r.x2 - r.x1, r.y2 - r.y1, 9);
        expect_flood_fill(src, r, threshold, 8, out, iter);
        expect_flood_fill(src, r, threshold, 4, out, iter);
    }
}

// Pictures large enough to be shared between threads in bands of rows,
// whose regions cross from band to band: the same labels at every thread
// limit as the flood fill gives.
TEST(Components, AgreesWithAFloodFillOnLargePicturesAtEveryThreadLimit) {
    grid::picker pick{std::mt19937(27)};
    const image_basic discs = grid::discs(pick, 1811, 1297, 2500);
    const image_basic noise = grid::noise(pick, 1733, 1301);
    const image_basic bench = disc_picture::make();
    const struct {
        const image_basic& src;
        rect_range r;
        int threshold, connectivity;
    } cases[] = {
        {discs, {-2, 1811, 3, 1296}, 1, 8},
        {discs, {0, 1810, 0, 1296}, 1, 4},
        {noise, {0, 1732, 0, 1300}, 1, 8},
        {noise, {-1, 1733, -1, 1301}, 0, 4},
        {bench, {0, disc_picture::side - 1, 0, disc_picture::side - 1}, 1, 8},
    };
    for (const auto& c : cases) {
        image_basic want(c.r, 1);
        const int count = flood_fill(want, c.src, c.r, c.threshold, c.connectivity);
        for (const unsigned limit : {1u, 2u, 5u}) {
            SCOPED_TRACE(std::to_string(&c - cases) + " at " + std::to_string(limit) + " threads");
            verdanta::set_thread_limit(limit);
            image_basic got(c.r, 1);
            EXPECT_EQ(got.connected_components(c.src, c.r, c.threshold, c.connectivity), count);
            EXPECT_TRUE(got.pixels == want.pixels);
        }
    }
    verdanta::set_thread_limit(0);
}

// OpenCV's labelling of the same pixels (an 8-bit copy, CV_32S) gives the
// same regions: one label of ours for each of its labels and back, and so
// the same region sizes.
TEST(Components, SameRegionsAsOpenCv) {
    grid::picker pick{std::mt19937(28)};
    const std::vector<image_basic> pictures = {disc_picture::make(), grid::discs(pick, 1811, 1297, 2500),
                                               grid::noise(pick, 257, 131)};
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        const image_basic& src = pictures[n];
        cv::Mat bits(static_cast<int>(src.height), static_cast<int>(src.width), CV_8U);
        for (std::size_t i = 0; i < src.pixels.size(); ++i) bits.data[i] = src.pixels[i] >= 1 ? 255 : 0;
        for (const int connectivity : {8, 4}) {
            SCOPED_TRACE(std::to_string(n) + ", connectivity " + std::to_string(connectivity));
            cv::Mat theirs;
            const int their_count = cv::connectedComponents(bits, theirs, connectivity, CV_32S) - 1;
            image_basic ours(src.width, src.height, 1);
            ASSERT_EQ(ours.connected_components(src, rect_range(0, static_cast<int>(src.width) - 1, 0,
                                                                static_cast<int>(src.height) - 1), 1, connectivity),
                      their_count);
            // Labels 0 .. their_count on both sides (0: background), each
            // mapped to the other side's label of its first pixel.
            const std::size_t n_labels = static_cast<std::size_t>(their_count) + 1;
            std::vector<int> to_theirs(n_labels, -1), to_ours(n_labels, -1);
            std::vector<i64> our_size(n_labels), their_size(n_labels);
            const int* t = theirs.ptr<int>();
            for (std::size_t i = 0; i < src.pixels.size(); ++i) {
                const int a = ours.pixels[i], b = t[i];
                ASSERT_TRUE(a >= 0 && a <= their_count) << "pixel " << i;
                int& ab = to_theirs[static_cast<std::size_t>(a)];
                int& ba = to_ours[static_cast<std::size_t>(b)];
                if (ab < 0) ab = b;
                if (ba < 0) ba = a;
                ASSERT_TRUE(ab == b && ba == a) << "pixel " << i << ": ours " << a << ", theirs " << b;
                ++our_size[static_cast<std::size_t>(a)];
                ++their_size[static_cast<std::size_t>(b)];
            }
            EXPECT_EQ(to_theirs[0], 0);
            for (std::size_t a = 0; a < n_labels; ++a)
                EXPECT_EQ(our_size[a], their_size[static_cast<std::size_t>(to_theirs[a])]) << "label " << a;
        }
    }
}

// A rectangle reaching far beyond the source costs no more than the source
// and its frame: the positions out there take the frame's labels.
TEST(Components, FarReachingRectangles) {
    const image_basic src = grid::make({"#.#", "...", "#.#"});
    image_basic out(5, 5, 1);
    // Dim out there: the source's four pixels.
    EXPECT_EQ(out.connected_components(src, rect_range(0, 2000000000, 0, 2000000000), 1, 8), 4);
    EXPECT_EQ(grid::show(out), (picture{"1.2..", ".....", "3.4..", ".....", "....."}));
    // Bright out there: one region around the source's dim middle.
    image_basic dim_middle(3, 3, 1);
    dim_middle.pixels[4] = -1;
    image_basic all(6, 6, 1);
    EXPECT_EQ(all.connected_components(dim_middle, rect_range(-2, 2000000000, -2, 2000000000), 0, 4), 1);
    EXPECT_EQ(grid::show(all), (picture{"111111", "111111", "111111", "111.11", "111111", "111111"}));
    EXPECT_EQ(all.connected_components(src, rect_range(-2000000000, 2000000000, -2000000000, 2000000000), 0, 4), 1);
    EXPECT_EQ(grid::show(all), (picture{"111111", "111111", "111111", "111111", "111111", "111111"}));
    image_basic negative = grid::make({"..."});
    negative.pixels[1] = -1;
    image_basic beside(3, 1, 1);
    EXPECT_EQ(beside.connected_components(negative, rect_range(-5, 6, 0, 0), 0, 8), 2);
    // A rectangle wholly beyond the frame: every position reads 0.
    image_basic far(2, 2, 1);
    EXPECT_EQ(far.connected_components(src, rect_range(10, 11, 10, 11), 0, 8), 1);
    EXPECT_EQ(grid::show(far), (picture{"11", "11"}));
    EXPECT_EQ(far.connected_components(src, rect_range(10, 11, 10, 11), 1, 8), 0);
    EXPECT_EQ(grid::show(far), (picture{"..", ".."}));
}

}  // namespace
