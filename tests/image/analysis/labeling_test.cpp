#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/labeling.hpp"
#include "image/analysis/grid.hpp"
#include "support/test_support.hpp"
#include "support/trace_reference.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/threads.hpp"

namespace {

using grid::picture;

const std::string no_outer = "[image_basic::labeling] no outer boundary\n";

struct labeling_case {
    std::string name;
    picture source;
    rect_range r;  // the output has the rectangle's size
    int result;
    picture labels;
    int messages;  // lines "no outer boundary"
};

TEST(Labeling, WorkedCases) {
    const picture block_with_hole_and_pair = {
        "..........", ".#######..", ".#######..", ".##...##..", ".##...##..",
        ".#######..", ".#######..", "..........", "...##.....", ".........."};
    const std::vector<labeling_case> cases = {
        {"block with a hole and a pair", block_with_hole_and_pair, {0, 9, 0, 9}, 2,
         {"..........", ".1111111..", ".1111111..", ".11...11..", ".11...11..",
          ".1111111..", ".1111111..", "..........", "...22.....", ".........."},
         0},
        {"the same in a smaller rectangle", block_with_hole_and_pair, {1, 8, 1, 8}, 2,
         {"1111111.", "1111111.", "11...11.", "11...11.", "1111111.", "1111111.", "........", "..22...."}, 0},
        {"blob inside a ring",
         {".........", ".#######.", ".#.....#.", ".#.###.#.", ".#.###.#.", ".#.....#.", ".#######.", "........."},
         {0, 8, 0, 7}, 2,
         {".........", ".1111111.", ".1.....1.", ".1.222.1.", ".1.222.1.", ".1.....1.", ".1111111.", "........."},
         0},
        {"vee", {".#.", "#.#"}, {0, 2, 0, 1}, 2, {".1.", "2.1"}, 0},
        {"thin wall left of a hole", {".........", ".#######.", ".#...###.", ".#...###.", ".#######.", "........."},
         {0, 8, 0, 5}, 2, {".........", ".1111111.", ".1...222.", ".1...222.", ".1111111.", "........."}, 0},
        {"thin wall right of a hole", {".........", ".#######.", ".###...#.", ".###...#.", ".#######.", "........."},
         {0, 8, 0, 5}, 1, {".........", ".1111111.", ".111...1.", ".111...1.", ".1111111.", "........."}, 0},
        {"one row", {"##.###.#"}, {0, 7, 0, 0}, 3, {"11.222.3"}, 0},
        {"runs entering from the left", {"......", "####..", "####..", "......"}, {1, 5, 0, 3}, 0,
         {".....", ".....", ".....", "....."}, 2},
        {"all dim", {"....", "...."}, {0, 3, 0, 1}, 0, {"....", "...."}, 0},
    };
    for (const auto& c : cases) {
        const image_basic src = grid::make(c.source);
        image_basic out(c.r, 1);
        test_support::captured_streams io;
        const int result = out.labeling(src, c.r, 1);
        std::string lines;
        for (int i = 0; i < c.messages; ++i) lines += no_outer;
        EXPECT_EQ(io.out(), lines) << c.name;
        EXPECT_EQ(io.err(), "") << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(grid::show(out), c.labels) << c.name;
        if (c.messages == 0) {  // a second call finds every region labelled
            EXPECT_EQ(out.labeling(src, c.r, 1), 0) << c.name;
            EXPECT_EQ(grid::show(out), c.labels) << c.name;
        }
    }
}

// Runs labeling (leaving `rows_left_open` rows open behind its scan) and its
// literal reading on copies of `out` and compares result, pixels and printed
// lines; true when some line was printed.
bool expect_literal_labeling(const image_basic& src, const rect_range& r, int threshold, const image_basic& out,
                             int iter,
                             verdanta::detail::i64 rows_left_open = verdanta::detail::default_rows_left_open) {
    image_basic fast = out, ref = out;
    std::string printed;
    const int want = reference::labeling(ref, src, r, threshold, printed);
    test_support::captured_streams io;
    const int got = rows_left_open == verdanta::detail::default_rows_left_open
                        ? fast.labeling(src, r, threshold)
                        : verdanta::detail::labeling(fast, src, r, threshold, rows_left_open);
    io.restore();
    EXPECT_EQ(got, want) << "iteration " << iter;
    EXPECT_TRUE(fast.pixels == ref.pixels) << "iteration " << iter;
    EXPECT_EQ(io.out(), printed) << "iteration " << iter;
    return !printed.empty();
}

// Random pictures (negative values, thresholds at or below 0, rectangles
// beyond the source, outputs of other sizes and already labelled): the fast
// passes agree with the literal ones, messages included.
TEST(Labeling, AgreesWithTheLiteralPasses) {
    grid::picker pick{std::mt19937(43)};
    int printed_some = 0;
    for (int iter = 0; iter < 1500 && !HasFailure(); ++iter) {
        const int w = pick(0, 12), h = pick(0, 10);
        const image_basic src = grid::noise(pick, w, h);
        const rect_range r = grid::near_rect(pick, w, h, 3);
        const int threshold = pick(-1, 3);
        printed_some += expect_literal_labeling(src, r, threshold, grid::some_output(pick, w, h, 9), iter) ? 1 : 0;
    }
    EXPECT_GT(printed_some, 20);
}

// Pictures many words of bits wide: blobs, holes and noise, rectangles cut
// anywhere, outputs of other sizes and partly labelled already.
TEST(Labeling, AgreesWithTheLiteralPassesOnWidePictures) {
    grid::picker pick{std::mt19937(7)};
    for (int iter = 0; iter < 60 && !HasFailure(); ++iter) {
        const int w = pick(60, 260), h = pick(3, 40);
        image_basic src(w, h, 1);
        for (int k = pick(1, 40); k > 0; --k) {  // filled blobs, some with dim holes
            const int cx = pick(0, w - 1), cy = pick(0, h - 1), rx = pick(1, 30), ry = pick(1, 8);
            for (int y = cy - ry; y <= cy + ry; ++y)
                for (int x = cx - rx; x <= cx + rx; ++x) src.set(x, y, pick(0, 9) == 0 ? 0 : 2);
        }
        const rect_range r(pick(-3, w / 2), pick(w / 2, w + 3), pick(-3, h / 2), pick(h / 2, h + 3));
        const int threshold = pick(0, 3);
        expect_literal_labeling(src, r, threshold, grid::some_output(pick, w, h, 9), iter);
    }
}

// Large enough for the planes and pass 2 to be shared between threads: the
// same output, bit for bit, at every thread limit.
TEST(Labeling, AgreesWithTheLiteralPassesOnALargePictureAtEveryThreadLimit) {
    grid::picker pick{std::mt19937(11)};
    const int w = 2111, h = 1033;
    const image_basic src = grid::discs(pick, w, h, 3000);
    const rect_range r(3, w - 2, 1, h - 1);
    for (const unsigned limit : {1u, 2u, 5u}) {
        SCOPED_TRACE(limit);
        verdanta::set_thread_limit(limit);
        expect_literal_labeling(src, r, 1, image_basic(r, 1), 0);
    }
    verdanta::set_thread_limit(0);
}

// While the scan goes on, rows left behind it are put together on a second
// thread. With no rows left open, every trace that reaches above its own row
// (around a hole, say) marks rows done already, which are then done again;
// rows whose output held labels already are done after the scan.
TEST(Labeling, RowsDoneBehindTheScanAgreeWithTheLiteralPasses) {
    grid::picker pick{std::mt19937(12)};
    const int w = 1500, h = 1500;
    const image_basic src = grid::discs(pick, w, h, 4000);
    const rect_range r(0, w - 1, 0, h - 1);
    image_basic labelled(r, 1);
    for (int k = 0; k < 40; ++k) labelled.set(pick(0, w - 1), pick(0, h - 1), pick(1, 9));
    verdanta::set_thread_limit(2);
    // How far the second thread gets depends on timing: a few rounds.
    for (const verdanta::detail::i64 rows : {0, 0, 8}) {
        SCOPED_TRACE(rows);
        expect_literal_labeling(src, r, 1, image_basic(r, 1), 0, rows);
        expect_literal_labeling(src, r, 1, labelled, 1, rows);
    }
    verdanta::set_thread_limit(0);
}

// A rectangle reaching far beyond the source is scanned only where the source
// can make a difference.
TEST(Labeling, FarReachingRectangleStaysCheap) {
    const image_basic src = grid::make({"....", ".##.", ".##.", "...."});
    image_basic out(4, 4, 1);
    const rect_range r(0, 2000000000, 0, 2000000000);
    EXPECT_EQ(out.labeling(src, r, 1), 1);
    EXPECT_EQ(grid::show(out), (picture{"....", ".11.", ".11.", "...."}));
    image_basic marks(4, 4, 1);
    // Its marks fall outside the output, so every run end starts a trace.
    EXPECT_EQ(marks.border(src, rect_range(-2000000000, 3, -2000000000, 3), 1, 0), 4);
}

}  // namespace
