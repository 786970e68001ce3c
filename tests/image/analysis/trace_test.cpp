#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/trace_field.hpp"
#include "analysis/trace_loops.hpp"
#include "core/accel.hpp"
#include "image/analysis/grid.hpp"
#include "support/trace_reference.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/threads.hpp"

namespace {

using grid::picture;

using reference::tracer;

int run(tracer t, image_basic& out, const image_basic& src, const rect_range& r, point_2d start, int threshold,
        int mark, int code) {
    return t == tracer::eight ? out.border_trace8(src, r, start, threshold, mark, code)
                              : out.border_trace4(src, r, start, threshold, mark, code);
}

struct trace_case {
    std::string name;
    tracer t;
    picture source;
    point_2d start;
    int code;
    int result;
    picture marks;  // output of the source's size, marked with 255
};

TEST(BorderTrace, WorkedCases) {
    const picture block = {".....", ".##..", ".##..", ".....", "....."};
    const picture dot = {"...", ".#.", "..."};
    const picture vee = {".#.", "#.#"};
    const std::vector<trace_case> cases = {
        {"block, 8", tracer::eight, block, {1, 1}, 3, 4, {".....", ".##..", ".##..", ".....", "....."}},
        {"block, 4", tracer::four, block, {1, 1}, 6, 4, {".....", ".##..", ".##..", ".....", "....."}},
        {"block, 4, first code above", tracer::four, block, {1, 1}, 0, 1,
         {".....", ".#...", ".....", ".....", "....."}},
        {"dot, 8", tracer::eight, dot, {1, 1}, 3, 1, {"...", ".#.", "..."}},
        {"dot, 4", tracer::four, dot, {1, 1}, 6, 1, {"...", ".#.", "..."}},
        {"invalid code, 8", tracer::eight, block, {1, 1}, 9, 1, {".....", ".#...", ".....", ".....", "....."}},
        {"invalid code, 4", tracer::four, block, {1, 1}, 3, 1, {".....", ".#...", ".....", ".....", "....."}},
        {"negative code, 8", tracer::eight, block, {1, 1}, -1, 1, {".....", ".#...", ".....", ".....", "....."}},
        {"vee", tracer::eight, vee, {1, 0}, 3, 2, {".#.", "..#"}},
        // Background at codes 3 and 4, a region pixel at 5: a full turn before the first move.
        {"early full turn", tracer::eight, {"..#", ".#.", "..."}, {1, 1}, 3, 1, {"...", ".#.", "..."}},
        // Started on a dim position, the trace still follows the region next to it.
        // Started on a dim position, the trace steps onto the region and ends
        // when it examines the start again, which stays unmarked.
        {"dim start", tracer::eight, {"...", ".#.", "..."}, {0, 0}, 6, 1, {"...", ".#.", "..."}},
        // From inside a ring the trace circles the ring and never examines
        // its start again: it ends at its first repeated state.
        {"loop inside a ring", tracer::eight, {"#####", "#...#", "#...#", "#...#", "#####"}, {1, 1}, 3, 16,
         {"#####", "#...#", "#...#", "#...#", "#####"}},
    };
    for (const auto& c : cases) {
        const image_basic src = grid::make(c.source);
        rect_range r;
        src.rect_get(r);
        image_basic out(r, 1);
        EXPECT_EQ(run(c.t, out, src, r, c.start, 1, 255, c.code), c.result) << c.name;
        EXPECT_EQ(grid::show(out), c.marks) << c.name;
        image_basic ref(r, 1);
        EXPECT_EQ(reference::trace(c.t, ref, src, r, c.start, 1, 255, c.code), c.result) << c.name;
    }
}

TEST(BorderTrace, ThresholdZeroMakesTheWholeRectangleARegion) {
    // Every position of the rectangle, also outside the source, is a region pixel.
    const image_basic src(3, 3, 1);
    image_basic out(5, 5, 1);
    EXPECT_EQ(out.border_trace8(src, rect_range(-1, 3, -1, 3), point_2d(-1, -1), 0, 255, 3), 16);
    EXPECT_EQ(grid::show(out), (picture{"#####", "#...#", "#...#", "#...#", "#####"}));
}

TEST(BorderTrace, MarksOutsideTheOutputAreCountedButNotWritten) {
    const image_basic src = grid::make({"....", ".##.", ".##.", "...."});
    image_basic small(2, 2, 1);  // covers source columns 0-1, rows 0-1
    EXPECT_EQ(small.border_trace8(src, rect_range(0, 3, 0, 3), point_2d(1, 1), 1, 255, 3), 4);
    EXPECT_EQ(grid::show(small), (picture{"..", ".#"}));
    image_basic none;
    EXPECT_EQ(none.border_trace4(src, rect_range(0, 3, 0, 3), point_2d(1, 1), 1, 255, 6), 4);
}

// Random pixels or a few thin outlines, around which traces from inside can loop.
image_basic noise_or_outlines(grid::picker& pick, int w, int h) {
    image_basic src(w, h, 1);
    if (pick(0, 1)) {
        const int density = pick(30, 100);
        for (int& v : src.pixels) v = pick(0, 99) < density ? pick(1, 3) : 0;
    } else {
        for (int k = pick(1, 4); k > 0; --k)
            src.rect_draw(rect_range(pick(-1, w), pick(-1, w), pick(-1, h), pick(-1, h)), 2);
    }
    return src;
}

// Circling the ring of the worked cases from (1, 1): 16 moves lead back to
// (0, 0) with another saved code, one more onto (1, 0) repeats a full state.
// The count there depends on what is counted again on the second round.
TEST(BorderTrace, ALoopEndsAtItsFirstRepeatedState) {
    const image_basic ring = grid::make({"#####", "#...#", "#...#", "#...#", "#####"});
    struct loop_case {
        int mark;
        unsigned out_w, out_h;
        int result;
    };
    for (const loop_case& c : std::vector<loop_case>{{255, 5, 5, 16}, {0, 5, 5, 18}, {255, 1, 1, 17}}) {
        for (const tracer t : {tracer::eight, tracer::four}) {
            image_basic out(c.out_w, c.out_h, 1), ref(c.out_w, c.out_h, 1);
            const rect_range r(0, 4, 0, 4);
            const int code = t == tracer::eight ? 3 : 6;
            bool looped = false;
            const int want = reference::trace(t, ref, ring, r, point_2d(1, 1), 1, c.mark, code, &looped);
            EXPECT_EQ(run(t, out, ring, r, point_2d(1, 1), 1, c.mark, code), want);
            EXPECT_EQ(out.pixels, ref.pixels);
            if (t == tracer::eight) {
                EXPECT_TRUE(looped);
                EXPECT_EQ(want, c.result) << c.mark;
            }
        }
    }
}

// Random pictures, rectangles, starts, codes, marks and output sizes: the
// tracers agree with the literal rule, including where only the bound ends a
// trace (mark 0 and positions outside the output count on every visit).
// border and labeling trace on bit planes of the region and its marks; from
// starts inside the region that tracer must agree with the rule as well.
TEST(BorderTrace, AgreesWithTheLiteralRuleOnRandomStarts) {
    grid::picker pick{std::mt19937(8)};
    int bounded = 0, planes_bounded = 0;
    for (int iter = 0; iter < 6000; ++iter) {
        const int w = iter % 2 ? pick(1, 12) : pick(1, 90), h = pick(1, 12);
        const image_basic src = noise_or_outlines(pick, w, h);
        const rect_range r = grid::near_rect(pick, w, h, 2);
        const int threshold = pick(-1, 3), mark = pick(0, 2), code = pick(-1, 8);
        const tracer t = pick(0, 1) ? tracer::eight : tracer::four;
        const point_2d start(pick(-1, w), pick(-1, h));
        image_basic out(pick(0, w + 2), pick(0, h + 2), 1);
        for (int& v : out.pixels) v = pick(0, 9) == 0 ? 5 : 0;
        const image_basic before = out;
        image_basic ref = out;
        bool looped = false;
        const int want = reference::trace(t, ref, src, r, start, threshold, mark, code, &looped);
        ASSERT_EQ(run(t, out, src, r, start, threshold, mark, code), want) << "iteration " << iter;
        ASSERT_EQ(out.pixels, ref.pixels) << "iteration " << iter;
        bounded += looped ? 1 : 0;

        image_basic on_planes = before;
        verdanta::detail::trace_field f(src, r, threshold, on_planes, verdanta::detail::trace_field::use::scan);
        if (t != tracer::eight || code < 0 || code > 7 || !f.plane() || !f.plane()->covers(start.x, start.y))
            continue;
        ASSERT_EQ(verdanta::detail::trace8(f, start.x, start.y, mark, code), want) << "iteration " << iter;
        ASSERT_EQ(on_planes.pixels, ref.pixels) << "iteration " << iter;
        planes_bounded += looped ? 1 : 0;
    }
    EXPECT_GE(bounded, 20);  // the bound was really exercised
    EXPECT_GE(planes_bounded, 5);
}

struct border_case {
    std::string name;
    picture source;
    rect_range r;
    int result;
    picture marks;  // output of the rectangle's size
};

TEST(Border, WorkedCases) {
    const std::vector<border_case> cases = {
        {"vee: the lone pixel starts a trace of its own", {".#.", "#.#"}, {0, 2, 0, 1}, 2, {".#.", "#.#"}},
        {"block with a hole",
         {".........", ".#######.", ".#######.", ".##...##.", ".##...##.", ".#######.", ".#######.", "........."},
         {0, 8, 0, 7}, 2,
         {".........", ".#######.", ".#.+++.#.", ".#+...+#.", ".#+...+#.", ".#.+++.#.", ".#######.", "........."}},
        {"bright source pixel left of the rectangle", {".....", "####.", "....."}, {1, 4, 0, 2}, 1,
         {"....", "+++.", "...."}},
        {"all dim", {"...", "..."}, {0, 2, 0, 1}, 0, {"...", "..."}},
    };
    for (const auto& c : cases) {
        const image_basic src = grid::make(c.source);
        image_basic out(c.r, 1);
        EXPECT_EQ(out.border(src, c.r, 1, 0), c.result) << c.name;
        EXPECT_EQ(grid::show(out), c.marks) << c.name;
        EXPECT_EQ(out.border(src, c.r, 1, 0), 0) << c.name;  // everything is marked already
        EXPECT_EQ(grid::show(out), c.marks) << c.name;
    }
}

// Random pictures with negative values, thresholds at or below 0, rectangles
// beyond the source and outputs of other sizes: the fast scan agrees with the
// literal one.
TEST(Border, AgreesWithTheLiteralScan) {
    grid::picker pick{std::mt19937(4)};
    for (int iter = 0; iter < 1500; ++iter) {
        // Mostly small, some several words of bits wide.
        const int w = iter % 10 == 0 ? pick(60, 200) : pick(0, 9), h = pick(0, 8);
        const image_basic src = grid::noise(pick, w, h);
        const rect_range r = grid::near_rect(pick, w, h, 3);
        const int threshold = pick(-1, 3);
        image_basic out = grid::some_output(pick, w, h, 7);
        image_basic ref = out;
        ASSERT_EQ(out.border(src, r, threshold, 0), reference::border(ref, src, r, threshold)) << "iteration " << iter;
        ASSERT_EQ(out.pixels, ref.pixels) << "iteration " << iter;
    }
}

// Large enough for the planes to be built by several threads, with an output
// that covers only part of the rectangle and holds marks already: the same
// output, bit for bit, at every thread limit.
TEST(Border, AgreesWithTheLiteralScanOnALargePictureAtEveryThreadLimit) {
    grid::picker pick{std::mt19937(12)};
    const int w = 1999, h = 1100;
    const image_basic src = grid::discs(pick, w, h, 2500);
    const rect_range r(1, w - 3, 2, h - 1);
    image_basic before(w - 40, h - 3, 1);
    for (int k = 0; k < 2000; ++k) before.set(pick(0, w), pick(0, h), 9);
    image_basic ref = before;
    const int want = reference::border(ref, src, r, 1);
    for (const unsigned limit : {1u, 2u, 5u}) {
        verdanta::set_thread_limit(limit);
        image_basic out = before;
        EXPECT_EQ(out.border(src, r, 1, 0), want) << limit;
        EXPECT_TRUE(out.pixels == ref.pixels) << limit;
    }
    verdanta::set_thread_limit(0);
}

// The bit-plane kernels at every level that this processor runs, against a
// comparison a value at a time: values at, around and far from the threshold,
// loaded off any vector alignment.
TEST(BitPlane, KernelsAgreeWithThePlainComparisonAtEveryLevel) {
    using namespace verdanta::detail;
    grid::picker pick{std::mt19937(64)};
    int levels = 0;
    for (const cpu_level level : {cpu_level::baseline, cpu_level::avx2, cpu_level::avx512}) {
        const trace_loops* loops = kernels_at<trace_loops>(level);
        if (!loops || level > widest_cpu_level()) continue;
        ++levels;
        SCOPED_TRACE(cpu_level_name(level));
        for (const int t : {1, 2, 255, INT_MAX, INT_MIN + 1, 0, -7}) {
            const int picks[] = {t, t - 1 + (t == INT_MIN + 1), t == INT_MAX ? t : t + 1, 0, 1, -1, INT_MIN, INT_MAX};
            for (int offset = 0; offset < 4; ++offset) {
                std::vector<int> v(64 + 4);
                for (int& x : v) x = picks[pick(0, 7)];
                const int* p = v.data() + offset;
                std::uint64_t at_least = 0, non_zero = 0;
                for (int k = 0; k < 64; ++k) {
                    at_least |= std::uint64_t{p[k] >= t} << k;
                    non_zero |= std::uint64_t{p[k] != 0} << k;
                }
                EXPECT_EQ(loops->at_least64(p, t), at_least) << "threshold " << t;
                EXPECT_EQ(loops->non_zero64(p), non_zero);
            }
        }
        // Words of every density, counted over spans of every length up to them all.
        std::vector<std::uint64_t> words = {0, ~std::uint64_t{0}, std::uint64_t{1} << 63, 1};
        for (int k = 0; k < 12; ++k)
            words.push_back((static_cast<std::uint64_t>(pick(0, INT_MAX)) << 33 ^ static_cast<std::uint64_t>(pick(0, INT_MAX))) &
                            (k % 3 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(pick(0, INT_MAX))));
        std::int64_t ones = 0;
        for (std::size_t n = 0; n <= words.size(); ++n) {
            EXPECT_EQ(loops->count_ones(words.data(), static_cast<std::int64_t>(n)), ones) << n;
            if (n < words.size()) ones += std::popcount(words[n]);
        }
    }
    EXPECT_GE(levels, 1);
}

// Rows of one, two and three words (widths 62, 63 and 130 with the frame): the
// neighbours of every column, word ends and row ends included, against
// single-bit reads.
TEST(BitPlane, NeighbourShiftsAgreeWithSingleBits) {
    using namespace verdanta::detail;
    grid::picker pick{std::mt19937(65)};
    for (const i64 width : {62, 63, 130}) {
        bit_plane b(5, 5 + width - 1, -1, 1);
        for (i64 y = -1; y <= 1; ++y)
            for (i64 x = 5; x < 5 + width; ++x) b.assign(b.index(x, y), pick(0, 1) == 1);
        for (i64 y = -1; y <= 1; ++y)
            for (i64 k = 0; k < b.row_words(); ++k)
                for (int i = 0; i < 64; ++i) {
                    const i64 c = k * 64 + i, first = b.index(b.x0() - 1, y);  // column c has index first + c
                    const bool left = c > 0 && b.bit(first + c - 1);
                    const bool right = c + 1 < b.stride() && b.bit(first + c + 1);
                    ASSERT_EQ((b.left_neighbours(y, k) >> i & 1) != 0, left) << width << " " << y << " " << c;
                    ASSERT_EQ((b.right_neighbours(y, k) >> i & 1) != 0, right) << width << " " << y << " " << c;
                }
    }
}

}  // namespace
