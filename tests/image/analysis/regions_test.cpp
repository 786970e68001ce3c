/*
 * These tests hold the region tables and the Otsu thresholds against slow, plain computations of
 * the same numbers. For regions, a flood fill adds up exact integer sums, a second step turns
 * those into centroids, moments and axes, and a column-by-column check compares them with the
 * measured table. One helper repeats that comparison with the rows cut into different numbers of
 * stripes, and the shape and random tests go through it. The Otsu tests compare with a search over
 * every split of a histogram and, for 8-bit pictures, with OpenCV. Pictures come from generators
 * with fixed seeds, so a failing iteration can be run again. Tests that change the thread limit
 * set it back to 0 at their end.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "analysis/components.hpp"
#include "image/analysis/grid.hpp"
#include "support/test_support.hpp"
#include "verdanta/diagnostics.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/regions.hpp"
#include "verdanta/threads.hpp"

namespace {

using i64 = std::int64_t;
using verdanta::int128;
using verdanta::region_columns;
using verdanta::region_options;
using verdanta::region_rows;
using verdanta::region_table;

// One region as the plain reading sees it: its positions' exact sums.
struct region {
    // Counts positions and is the n that every mean and moment is divided by. It is at least 1 for
    // a region that flood_regions returns, so those divisions are defined.
    i64 area = 0;
    // The limits start crossed, each at the far end of its type, so that the first position
    // replaces all four without a special case. The maxima are inclusive here, while the table's
    // box ends are exclusive.
    i64 min_row = INT64_MAX, min_col = INT64_MAX, max_row = INT64_MIN, max_col = INT64_MIN;
    // Plain sums of row, column and their products, taken about the origin and not about the
    // centroid. They stay integers, so the order in which the flood reaches positions cannot
    // change them.
    int128 sr = 0, sc = 0, srr = 0, src = 0, scc = 0;
    i64 value_sum = 0;
    // Without an intensity picture these keep their crossed start values and mean nothing;
    // expect_table then skips the intensity columns.
    int value_min = INT_MAX, value_max = INT_MIN;
};

// The plain reading: every position of r (the source reads 0 outside),
// scanned row by row from r.y1, each row from r.x1; each bright position not
// yet taken starts a region that a flood fill spreads over, and every
// position it reaches is added to the region's sums one at a time.
std::vector<region> flood_regions(const image_basic& src, const rect_range& r, int threshold, int connectivity,
                                  const image_basic* intensity, bool from_top) {
    std::vector<region> out;
    // A rectangle with crossed sides holds no position and gives no region. Returning here also
    // keeps w * h below from being computed from sides that are zero or negative.
    if (r.x1 > r.x2 || r.y1 > r.y2) return out;
    // Widened before subtracting, so that sides near the ends of int cannot overflow. Both ends
    // belong to the rectangle, hence the + 1: x from 5 to 8 is 4 columns.
    const i64 w = i64{r.x2} - r.x1 + 1, h = i64{r.y2} - r.y1 + 1;
    std::vector<int> taken(static_cast<std::size_t>(w * h));  // 0 dim, -1 bright and free, 1 taken
    for (i64 y = 0; y < h; ++y)
        for (i64 x = 0; x < w; ++x)
            taken[x + y * w] = src.get(static_cast<int>(r.x1 + x), static_cast<int>(r.y1 + y)) >= threshold ? -1 : 0;
    // Positions still to visit, relative to the rectangle. The vector works as a stack and is
    // empty again whenever a region is finished, so one serves them all.
    std::vector<std::pair<i64, i64>> todo;
    // The scan order fixes the order of the result: a region's index follows its first position in
    // this scan. expect_table compares row by row, so the table has to number its regions the same
    // way.
    for (i64 y0 = 0; y0 < h; ++y0)
        for (i64 x0 = 0; x0 < w; ++x0) {
            if (taken[x0 + y0 * w] != -1) continue;
            region g;
            // Marked when put on the stack, not when taken off. Otherwise two neighbours could
            // both push the same position and it would be added to the sums twice.
            taken[x0 + y0 * w] = 1;
            todo.emplace_back(x0, y0);
            while (!todo.empty()) {
                // This copies the pair, so the values remain valid after pop_back removes the
                // element.
                const auto [px, py] = todo.back();
                todo.pop_back();
                // Back to the source's coordinates. The sums are taken in these, not relative to
                // the rectangle, so they can be negative where the rectangle begins before 0.
                const i64 x = r.x1 + px, y = r.y1 + py;
                // With from_top the rows are counted from the other end: in a source of height 5,
                // y = 0 becomes row 4. Only the reported row changes; the scan and thus the order
                // of regions stay the same. For y beyond the source the row falls outside 0 to
                // height - 1.
                const i64 row = from_top ? i64{src.height} - 1 - y : y;
                ++g.area;
                g.min_row = std::min(g.min_row, row);
                g.max_row = std::max(g.max_row, row);
                g.min_col = std::min(g.min_col, x);
                g.max_col = std::max(g.max_col, x);
                g.sr += row;
                g.sc += x;
                // One factor is widened first, so the product itself is formed in 128 bits and not
                // only the sum.
                g.srr += int128{row} * row;
                g.src += int128{row} * x;
                g.scc += int128{x} * x;
                if (intensity) {
                    const int v = intensity->get(static_cast<int>(x), static_cast<int>(y));
                    g.value_sum += v;
                    g.value_min = std::min(g.value_min, v);
                    g.value_max = std::max(g.value_max, v);
                }
                // The step with dx and dy both 0 needs no exception, because the position itself
                // is already marked 1 and fails the test for -1.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // A diagonal step changes both coordinates. Connectivity 4 leaves these
                        // out; any other value is treated as 8 here.
                        if (connectivity == 4 && dx != 0 && dy != 0) continue;
                        const i64 qx = px + dx, qy = py + dy;
                        // The bounds are tested before taken is indexed. They are the rectangle's,
                        // not the source's, so parts that meet only outside the rectangle count as
                        // separate regions.
                        if (qx < 0 || qy < 0 || qx >= w || qy >= h || taken[qx + qy * w] != -1) continue;
                        taken[qx + qy * w] = 1;
                        todo.emplace_back(qx, qy);
                    }
            }
            out.push_back(g);
        }
    return out;
}

// The derived values from a region's sums, by their definitions: each
// central moment as one exact fraction (n S_uv - S_u S_v) / n², the rest in
// long double.
struct derived {
    // The mu values are sums over the region, not averages: mu20 belongs to rows, mu02 to columns.
    // The orientation is in radians.
    long double cr, cc, mu20, mu11, mu02, orientation, major, minor, eccentricity, mean;
};
derived derive(const region& g) {
    const long double n = static_cast<long double>(g.area);
    // Exact integers n S_uv - S_u S_v, so nothing is lost when two large products nearly cancel.
    // Two positions side by side at row 0, columns 0 and 1, have n = 2, sc = 1 and scc = 1, so n02
    // = 2 * 1 - 1 * 1 = 1 while n20 and n11 are 0.
    const int128 n20 = g.area * g.srr - g.sr * g.sr, n11 = g.area * g.src - g.sr * g.sc,
                 n02 = g.area * g.scc - g.sc * g.sc;
    derived d{};
    d.cr = static_cast<long double>(g.sr) / n;
    d.cc = static_cast<long double>(g.sc) / n;
    // One division by n gives the sum of squared distances from the mean; the tensor below divides
    // by n once more. In the example of two positions mu02 = 1/2 and the tensor's a = 1/4.
    d.mu20 = static_cast<long double>(n20) / n;
    d.mu11 = static_cast<long double>(n11) / n;
    d.mu02 = static_cast<long double>(n02) / n;
    d.mean = static_cast<long double>(g.value_sum) / n;
    // scikit-image's inertia tensor [[a, b], [b, c]] and its rules.
    const long double a = d.mu02 / n, b = -d.mu11 / n, c = d.mu20 / n;
    // Equality is asked of the exact integers, because rounded values of a and c could differ by a
    // last digit and send a symmetric region to the other branch. Positions (0,0) and (1,1) give
    // n20 = n02 = n11 = 1 and so -pi/4; a square or a single pixel has n11 = 0 and gets +pi/4.
    if (n20 == n02) d.orientation = n11 > 0 ? -std::numbers::pi_v<long double> / 4 : std::numbers::pi_v<long double> / 4;
    else d.orientation = 0.5L * std::atan2(-2 * b, c - a);
    // Half the distance between the two eigenvalues of the symmetric 2 x 2 tensor; they lie this
    // far above and below (a + c) / 2.
    const long double root = std::sqrt((a - c) * (a - c) / 4 + b * b);
    // For a straight line the smaller eigenvalue is 0 and rounding may leave it just below, which
    // would make the square root NaN. The clamp prevents that.
    const long double l1 = std::max((a + c) / 2 + root, 0.0L), l2 = std::max((a + c) / 2 - root, 0.0L);
    // Two positions side by side: a = 1/4, b = c = 0, so root = 1/8, l1 = 1/4 and l2 = 0. The
    // major axis is 4 * 1/2 = 2, the minor 0 and the eccentricity 1.
    d.major = 4 * std::sqrt(l1);
    d.minor = 4 * std::sqrt(l2);
    // A single pixel has both eigenvalues 0; without this case the quotient would be 0 / 0.
    d.eccentricity = l1 == 0 ? 0 : std::sqrt(1 - l2 / l1);
    return d;
}

// Within 1e-9, relative where the value exceeds 1; small eigenvalues lose
// digits to cancellation in any reading, so the minor axis is compared on
// its square.
void expect_near(long double want, double got, const std::string& what) {
    // A wanted value of 5000 may be off by 5e-6, one of 0.2 by 1e-9. A NaN on either side fails as
    // well, since no comparison with NaN is true.
    EXPECT_LE(std::fabs(static_cast<long double>(got) - want), 1e-9L * std::max(1.0L, std::fabs(want)))
        << what << ": want " << static_cast<double>(want) << ", got " << got;
}

// Every column of `t` against the plain reading.
void expect_table(const region_table& t, const std::vector<region>& want, bool values, const std::string& where) {
    // The indexing below relies on equal sizes. An ASSERT leaves only this function, so the caller
    // goes on with its next table.
    ASSERT_EQ(t.size(), want.size()) << where;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const region& g = want[i];
        const std::string at = where + ", row " + std::to_string(i);
        // Fatal, unlike the checks after it: with a wrong area the means and moments would be
        // wrong too and only bury the first fault in messages.
        ASSERT_EQ(t.area[i], g.area) << at;
        EXPECT_EQ(t.box_min_row[i], g.min_row) << at;
        EXPECT_EQ(t.box_min_col[i], g.min_col) << at;
        // The table's box is half open: a region in rows 2 to 4 has box_min_row 2 and box_end_row
        // 5.
        EXPECT_EQ(t.box_end_row[i], g.max_row + 1) << at;
        EXPECT_EQ(t.box_end_col[i], g.max_col + 1) << at;
        EXPECT_TRUE(t.sum_row[i] == g.sr && t.sum_col[i] == g.sc) << at;
        EXPECT_TRUE(t.sum_row_row[i] == g.srr && t.sum_row_col[i] == g.src && t.sum_col_col[i] == g.scc) << at;
        const derived d = derive(g);
        expect_near(d.cr, t.centroid_row[i], at + " centroid row");
        expect_near(d.cc, t.centroid_col[i], at + " centroid column");
        expect_near(d.mu20, t.mu20[i], at + " mu20");
        expect_near(d.mu11, t.mu11[i], at + " mu11");
        expect_near(d.mu02, t.mu02[i], at + " mu02");
        expect_near(d.orientation, t.orientation[i], at + " orientation");
        expect_near(d.major, t.axis_major_length[i], at + " major axis");
        expect_near(d.minor * d.minor, t.axis_minor_length[i] * t.axis_minor_length[i], at + " minor axis");
        // Squared for the same reason as the minor axis: for a nearly round region 1 - l2/l1 is
        // close to 0, and an error of 1e-16 there becomes 1e-8 after the square root, more than
        // expect_near allows.
        expect_near(d.eccentricity * d.eccentricity, t.eccentricity[i] * t.eccentricity[i], at + " eccentricity");
        // Without an intensity picture g holds only its start values, so there is nothing to
        // compare the intensity columns with.
        if (!values) continue;
        EXPECT_EQ(t.intensity_sum[i], g.value_sum) << at;
        EXPECT_EQ(t.intensity_min[i], g.value_min) << at;
        EXPECT_EQ(t.intensity_max[i], g.value_max) << at;
        expect_near(d.mean, t.intensity_mean[i], at + " intensity mean");
    }
}

// The table, the labels and the count against the plain reading, with the
// rows cut into each number of stripes from 1 to 7.
void expect_measured(const image_basic& src, const rect_range& r, int threshold, int connectivity,
                     const image_basic* intensity, region_rows rows, const std::string& where) {
    // Computed once, since neither the stripes nor the threads may change the result.
    const std::vector<region> want =
        flood_regions(src, r, threshold, connectivity, intensity, rows == region_rows::from_top);
    image_basic plain(r, 1);
    // The labels of the ordinary call are the reference for the striped ones, and its count is
    // itself checked against the flood first.
    const int count = plain.connected_components(src, r, threshold, connectivity);
    ASSERT_EQ(count, static_cast<int>(want.size())) << where;
    // Small pictures have fewer than 7 rows, so this also asks for more stripes than there are
    // rows.
    for (int stripes = 1; stripes <= 7; ++stripes) {
        region_table t;
        image_basic labels(r, 1);
        // An empty view stands for no intensity picture, although all columns are asked for;
        // expect_table is told the same through its values argument.
        const region_options options{region_columns::all,
                                     intensity ? verdanta::view_of(*intensity) : verdanta::image_view{}, rows};
        const int got = verdanta::detail::label_components(verdanta::view_of(src), r, threshold, connectivity,
                                                           labels.pixels.data(), labels.width, labels.width,
                                                           labels.height, &t, &options, stripes);
        const std::string at = where + ", " + std::to_string(stripes) + " stripes";
        ASSERT_EQ(got, count) << at;
        // The label values themselves must agree, not just the partition, so joining regions
        // across stripe borders must end in the same numbering for every cut.
        ASSERT_EQ(labels.pixels, plain.pixels) << at;
        expect_table(t, want, intensity != nullptr, at);
    }
}

struct shape_case {
    std::string name;
    grid::picture rows;
};

// The shapes aim at joins and at the special cases of derive. The checkerboard is one region at
// connectivity 8 and 12 single pixels at 4. The two combs are mirror images, so whichever way the
// rows are scanned, one of them shows its teeth as separate pieces that join only in the last row.
// The two diagonals give n11 opposite signs with n20 equal to n02.
const std::vector<shape_case> shapes = {
    {"one pixel", {"#"}},
    {"single pixels", {"#.#.#", ".....", "#.#.#"}},
    {"checkerboard", {"#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#"}},
    {"diagonal line", {"#....", ".#...", "..#..", "...#.", "....#"}},
    {"anti-diagonal line", {"....#", "...#.", "..#..", ".#...", "#...."}},
    {"one row", {"#######"}},
    {"one column", {"#", "#", "#", "#"}},
    {"comb", {"#.#.#.#", "#.#.#.#", "#######"}},
    {"upside-down comb", {"#######", "#.#.#.#", "#.#.#.#"}},
    {"touches every edge", {"#####", "#...#", "#.#.#", "#...#", "#####"}},
    {"all bright", {"####", "####", "####"}},
    {"plus, mu20 equals mu02", {".#.", "###", ".#."}},
    {"square, mu11 zero", {"##", "##"}},
    {"spiral", {"#######", "......#", "#####.#", "#...#.#", "#.###.#", "#.....#", "#######"}},
    {"all dim", {"....", "...."}},
};

TEST(Regions, EveryColumnAgreesWithAFloodOnShapes) {
    for (const shape_case& s : shapes)
        for (int connectivity : {4, 8}) {
            const image_basic src = grid::make(s.rows);
            const rect_range whole(0, static_cast<int>(src.width) - 1, 0, static_cast<int>(src.height) - 1);
            // Counting rows from the other end mirrors the region, so mu11 changes its sign and
            // the orientation follows, while area and axis lengths stay.
            for (region_rows rows : {region_rows::image, region_rows::from_top})
                expect_measured(src, whole, 1, connectivity, &src, rows,
                                s.name + ", connectivity " + std::to_string(connectivity));
        }
}

TEST(Regions, EveryColumnAgreesWithAFloodOnRandomPictures) {
    grid::picker pick{std::mt19937(37)};
    for (int iter = 0; iter < 60; ++iter) {
        const int w = pick(1, 40), h = pick(1, 40);
        const image_basic src = grid::noise(pick, w, h);
        image_basic values(w, h, 2);
        // Negative values are included on purpose, so that a minimum or sum that takes the values
        // for unsigned is noticed.
        for (int& v : values.pixels) v = pick(-1000, 65535);
        // Connectivity turns with a period of 2 and the row order with 3, so the 60 iterations
        // meet each of the four pairings.
        const int connectivity = iter % 2 ? 4 : 8;
        const region_rows rows = iter % 3 ? region_rows::image : region_rows::from_top;
        expect_measured(src, rect_range(0, w - 1, 0, h - 1), 1, connectivity, &values, rows,
                        "iteration " + std::to_string(iter));
    }
}

// Rectangles inside a larger picture, and rectangles reaching beyond it with
// thresholds at or below 0, which make the positions outside bright.
TEST(Regions, EveryColumnAgreesWithAFloodOnRectangles) {
    grid::picker pick{std::mt19937(38)};
    for (int iter = 0; iter < 60; ++iter) {
        const int w = pick(1, 30), h = pick(1, 30);
        const image_basic src = grid::noise(pick, w, h);
        image_basic values(w, h, 0);
        // The ends of int next to small values make the sums leave 32 bits and test that minimum
        // and maximum start from neutral values.
        for (int& v : values.pixels) v = pick(0, 3) == 0 ? INT_MIN : pick(0, 3) == 0 ? INT_MAX : pick(-9, 9);
        const rect_range r = iter % 2 ? grid::near_rect(pick, w, h, 4)
                                      : rect_range(pick(0, w - 1), pick(0, w - 1), pick(0, h - 1), pick(0, h - 1));
        // Picked corners may come in either order, and flood_regions takes crossed sides as empty.
        // Sorting them makes sure that there is something to measure.
        rect_range ordered = r;
        if (ordered.x1 > ordered.x2) std::swap(ordered.x1, ordered.x2);
        if (ordered.y1 > ordered.y2) std::swap(ordered.y1, ordered.y2);
        const int threshold = pick(-1, 2);
        // Connectivity changes every two iterations because the kind of rectangle changes every
        // one; with the same period each kind would meet only one connectivity.
        expect_measured(src, ordered, threshold, iter % 4 < 2 ? 8 : 4, &values,
                        iter % 3 ? region_rows::image : region_rows::from_top, "iteration " + std::to_string(iter));
    }
    // Wholly beyond the source: one region of every position, or none.
    const image_basic src = grid::make({"#."});
    // The rectangle is 4 columns by 5 rows. At threshold 0 its positions, which read 0, form one
    // region of area 20 with negative rows; at threshold 1 there is none.
    for (int threshold : {0, 1})
        expect_measured(src, rect_range(5, 8, -7, -3), threshold, 8, &src, region_rows::image,
                        "beyond, threshold " + std::to_string(threshold));
}

// The views' door: 8-bit and 16-bit samples in padded rows, measured in the
// view's rows, with and without labels, equal the plain reading of the same
// pixels as an image_basic (whose rows the view's follow here).
TEST(Regions, ViewsOfSamplesAgreeWithAFlood) {
    grid::picker pick{std::mt19937(41)};
    for (int iter = 0; iter < 30; ++iter) {
        const int w = pick(1, 30), h = pick(1, 30), pad = pick(0, 5);
        image_basic src(w, h, 1), values(w, h, 2);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>((w + pad) * h));
        std::vector<std::uint16_t> words(static_cast<std::size_t>((w + pad) * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Many zeros among the samples keep the regions apart instead of filling the
                // picture with one.
                const int v = pick(0, 2) ? 0 : pick(1, 255), u = pick(0, 65535);
                src.set(x, y, v);
                values.set(x, y, u);
                bytes[static_cast<std::size_t>(x + y * (w + pad))] = static_cast<std::uint8_t>(v);
                words[static_cast<std::size_t>(x + y * (w + pad))] = static_cast<std::uint16_t>(u);
            }
        // Strides are in bytes: with w = 10 and pad = 3 a row of 8-bit samples takes 13 bytes, and
        // a row of 16-bit samples below takes 26. Padding must not be read as pixels.
        const verdanta::image_view source(bytes.data(), w, h, w + pad, verdanta::sample_type::u8);
        const verdanta::image_view intensity(reinterpret_cast<const unsigned char*>(words.data()), w, h,
                                             2 * (w + pad), verdanta::sample_type::u16);
        const int connectivity = iter % 2 ? 4 : 8, threshold = pick(1, 200);
        const std::vector<region> want =
            flood_regions(src, rect_range(0, w - 1, 0, h - 1), threshold, connectivity, &values, false);
        // Filled with -5, so that a position the call fails to write shows up in the comparison
        // with plain instead of passing as a zero.
        std::vector<int> labels(static_cast<std::size_t>(w * h), -5);
        region_table with, without;
        const int n = verdanta::connected_components(source, verdanta::view_of(labels.data(), w, h), threshold,
                                                     connectivity, with, {region_columns::all, intensity});
        ASSERT_EQ(n, static_cast<int>(want.size()));
        expect_table(with, want, true, "iteration " + std::to_string(iter));
        image_basic plain(w, h, 1);
        plain.connected_components(src, rect_range(0, w - 1, 0, h - 1), threshold, connectivity);
        EXPECT_TRUE(std::equal(labels.begin(), labels.end(), plain.pixels.begin()));
        // An empty label view asks for the table alone; count and columns must not depend on
        // whether labels are written.
        ASSERT_EQ(verdanta::connected_components(source, {}, threshold, connectivity, without,
                                                 {region_columns::all, intensity}),
                  n);
        EXPECT_EQ(without.area, with.area);
        EXPECT_EQ(without.intensity_sum, with.intensity_sum);
    }
    // A colour source is refused, as the labelling refuses it.
    const unsigned char rgb[6] = {};
    region_table t;
    EXPECT_EQ(verdanta::connected_components(verdanta::image_view(rgb, 2, 1, 6, verdanta::sample_type::u8, 3), {},
                                             1, 8, t),
              -1);
}

// The extremes of int values add up exactly: a region of INT_MAX and one
// of INT_MIN values, far beyond 32 bits in sum.
TEST(Regions, IntensitySumsAreExactAtTheExtremes) {
    image_basic src(300, 300, 1), values(300, 300, 0);
    for (unsigned y = 0; y < 300; ++y)
        for (unsigned x = 0; x < 300; ++x) {
            // Columns 150 and 151 stay dim and part the two regions: 150 * 300 = 45000 positions
            // on the left, 148 * 300 = 44400 on the right. The left one is met first and is row 0.
            src.set(x, y, x < 150 || x > 151 ? 1 : 0);
            values.set(x, y, x < 150 ? INT_MAX : INT_MIN);
        }
    region_table t;
    ASSERT_EQ(verdanta::connected_components(nullptr, src, rect_range(0, 299, 0, 299), 1, 4, t, {region_columns::all, verdanta::view_of(values)}), 2);
    // The factor is widened before multiplying; the product is about 9.7e13.
    EXPECT_EQ(t.intensity_sum[0], i64{INT_MAX} * 45000);
    EXPECT_EQ(t.intensity_sum[1], i64{INT_MIN} * 44400);
    EXPECT_EQ(t.intensity_min[1], INT_MIN);
    EXPECT_EQ(t.intensity_max[0], INT_MAX);
    EXPECT_DOUBLE_EQ(t.intensity_mean[0], INT_MAX);
    EXPECT_DOUBLE_EQ(t.intensity_mean[1], INT_MIN);
}

// The table of a picture large enough for threads is the same at 1, 2 and 5
// threads, and equal to the plain reading.
TEST(Regions, LargeTablesDoNotDependOnTheThreadCount) {
    grid::picker pick{std::mt19937(39)};
    // About 2.28 million pixels, a little over half of them bright, so that many regions cross any
    // border between threads.
    const int w = 1601, h = 1423;
    image_basic src(w, h, 1), values(w, h, 2);
    for (int& v : src.pixels) v = pick(0, 99) < 55 ? 1 : 0;
    for (int& v : values.pixels) v = pick(0, 65535);
    const rect_range whole(0, w - 1, 0, h - 1);
    const std::vector<region> want = flood_regions(src, whole, 1, 8, &values, false);
    for (unsigned limit : {1u, 2u, 5u}) {
        verdanta::set_thread_limit(limit);
        region_table t;
        image_basic labels(whole, 1);
        const int got = verdanta::connected_components(&labels, src, whole, 1, 8, t, {region_columns::all, verdanta::view_of(values)});
        ASSERT_EQ(got, static_cast<int>(want.size()));
        expect_table(t, want, true, std::to_string(limit) + " threads");
    }
    // The limit set in the loop would otherwise still hold for the tests that run after this one.
    verdanta::set_thread_limit(0);
}

// Only the columns asked for hold values, those they need with them, and
// the values are those of the full table.
TEST(Regions, HoldsTheColumnsAskedFor) {
    const image_basic src = grid::make({"##..#", "#...#", "..#.."});
    const rect_range whole(0, 4, 0, 2);
    region_table full;
    // The full table is the reference for the partial ones below. At connectivity 4 the picture
    // has three regions, of 3, 2 and 1 pixels.
    ASSERT_EQ(verdanta::connected_components(nullptr, src, whole, 1, 4, full, {region_columns::all, verdanta::view_of(src)}), 3);
    struct asked_case {
        region_columns asked, held;
    };
    // The centroid divides by the area and the moments are taken about the centroid, which is why
    // asking for one brings the others along. Box and area need nothing else.
    const asked_case cases[] = {
        {region_columns::area, region_columns::area},
        {region_columns::box, region_columns::box},
        {region_columns::centroid, region_columns::centroid | region_columns::area},
        {region_columns::moments, region_columns::moments | region_columns::centroid | region_columns::area},
        {region_columns::intensity, region_columns::intensity | region_columns::area},
        {region_columns::none, region_columns::none},
    };
    for (const asked_case& c : cases) {
        region_table t;
        image_basic labels(whole, 1);
        // The count is 3 even when no column is asked for; it does not come from the table's size.
        ASSERT_EQ(verdanta::connected_components(&labels, src, whole, 1, 4, t, {c.asked, verdanta::view_of(src)}), 3);
        const auto unsigned_of = [](region_columns k) { return static_cast<unsigned>(k); };
        EXPECT_EQ(unsigned_of(t.columns), unsigned_of(c.held));
        // A table with only the box still has three rows, so the size cannot be read from the area
        // column alone.
        EXPECT_EQ(t.size(), c.held == region_columns::none ? 0u : 3u);
        EXPECT_EQ(t.area.empty(), !holds(c.held, region_columns::area));
        EXPECT_EQ(t.box_min_row.empty(), !holds(c.held, region_columns::box));
        EXPECT_EQ(t.centroid_row.empty(), !holds(c.held, region_columns::centroid));
        // If the group is not held, both columns must be empty; if it is held, this line asks only
        // that at least one is filled. The comparison with the full table below adds the values.
        EXPECT_EQ(t.sum_row_row.empty() && t.orientation.empty(), !holds(c.held, region_columns::moments));
        EXPECT_EQ(t.intensity_sum.empty() && t.intensity_mean.empty(), !holds(c.held, region_columns::intensity));
        if (!t.area.empty()) {
            EXPECT_EQ(t.area, full.area);
        }
        if (!t.box_min_col.empty()) {
            EXPECT_EQ(t.box_end_col, full.box_end_col);
        }
        if (!t.centroid_col.empty()) {
            EXPECT_EQ(t.centroid_col, full.centroid_col);
        }
        if (!t.orientation.empty()) {
            EXPECT_EQ(t.orientation, full.orientation);
        }
        if (!t.intensity_max.empty()) {
            EXPECT_EQ(t.intensity_max, full.intensity_max);
        }
    }
    // Intensity columns without an intensity picture stay empty.
    region_table t;
    // Called without options: the area is still filled, so the default asks for columns and only
    // the picture for the intensity is absent.
    ASSERT_EQ(verdanta::connected_components(nullptr, src, whole, 1, 4, t), 3);
    EXPECT_TRUE(t.intensity_sum.empty());
    EXPECT_EQ(t.area, full.area);
}

// Empty pictures and pictures without a region give empty columns; bad
// arguments are refused with a line and an empty table.
TEST(Regions, EmptyAndRefused) {
    const image_basic empty;
    region_table t;
    // The crossed rectangle of an empty picture is a valid request with 0 regions, as distinct
    // from the -1 of a refusal.
    EXPECT_EQ(verdanta::connected_components(nullptr, empty, rect_range(0, -1, 0, -1), 1, 8, t), 0);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_TRUE(t.area.empty() && t.centroid_row.empty() && t.orientation.empty());
    const image_basic dim(5, 4, 1);
    EXPECT_EQ(verdanta::connected_components(nullptr, dim, rect_range(0, 4, 0, 3), 1, 8, t, {region_columns::all, verdanta::view_of(dim)}), 0);
    EXPECT_EQ(t.size(), 0u);
    EXPECT_TRUE(t.area.empty() && t.intensity_mean.empty());

    const image_basic src = grid::make({"#.#"});
    const image_basic other(2, 1, 1);
    const unsigned char rgb[9] = {};
    image_basic labels(3, 1, 1);
    // A mark that shows whether a refused call has touched the label picture.
    labels.pixels[0] = 7;
    const struct {
        int connectivity;
        verdanta::image_view intensity;
        std::string line;
    } refused[] = {
        {6, {}, "[image_basic::connected_components] connectivity 6 is neither 4 nor 8"},
        {8, verdanta::view_of(other), "[image_basic::connected_components] the intensity picture is 2x1, the source 3x1"},
        {8, verdanta::image_view(rgb, 3, 1, 9, verdanta::sample_type::u8, 3),
         "[image_basic::connected_components] the intensity picture is in colour: pass one channel or a grey picture"},
    };
    for (const auto& c : refused) {
        std::vector<verdanta::kept_diagnostic> lines;
        const verdanta::scoped_diagnostic_sink sink(verdanta::collect_diagnostics(lines));
        // Gives the table two rows beforehand, so that a size of 0 after the call proves that the
        // refusal emptied it and did not just leave it alone.
        t.reset(region_columns::all, 2);
        EXPECT_EQ(verdanta::connected_components(&labels, src, rect_range(0, 2, 0, 0), 1, c.connectivity, t,
                                                 {region_columns::all, c.intensity}),
                  -1);
        EXPECT_EQ(t.size(), 0u);
        EXPECT_EQ(labels.pixels[0], 7);  // nothing written
        // Fatal, because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].line(), c.line);
        EXPECT_EQ(lines[0].code, verdanta::diagnostic_code::invalid_argument);
    }
}

// Two tables' rows merge into the row of the whole: here the halves of a
// picture measured apart, their one region joined.
TEST(Regions, MergedRowsEqualTheWhole) {
    const image_basic src = grid::make({"..##..", ".####.", "######", ".####.", "..##.."});
    region_table whole, lower, upper;
    const region_options options{region_columns::all, verdanta::view_of(src)};
    ASSERT_EQ(verdanta::connected_components(nullptr, src, rect_range(0, 5, 0, 4), 1, 8, whole, options), 1);
    // The two calls cut the picture between y = 1 and y = 2, into 6 and 12 of its 18 bright
    // pixels. Both measure in the source's coordinates, so their sums share one origin and can be
    // added.
    ASSERT_EQ(verdanta::connected_components(nullptr, src, rect_range(0, 5, 0, 1), 1, 8, lower, options), 1);
    ASSERT_EQ(verdanta::connected_components(nullptr, src, rect_range(0, 5, 2, 4), 1, 8, upper, options), 1);
    lower.merge_row(0, upper, 0);
    // Must follow the merge: the orientation and axis lengths compared below have to come from the
    // joined sums, not from those of the lower half.
    lower.derive();
    EXPECT_EQ(lower.area, whole.area);
    EXPECT_EQ(lower.box_end_row, whole.box_end_row);
    EXPECT_TRUE(lower.sum_row_col == whole.sum_row_col && lower.sum_row_row == whole.sum_row_row);
    EXPECT_EQ(lower.intensity_sum, whole.intensity_sum);
    // Compared exactly although these are floating-point values: equal integer sums put through
    // the same steps give equal results.
    EXPECT_EQ(lower.orientation, whole.orientation);
    EXPECT_EQ(lower.axis_major_length, whole.axis_major_length);
}

// Otsu's value by its definition: every split t tried, the variance between
// the classes at or below t and above it in long double, the first greatest kept.
int plain_otsu(const std::vector<std::uint64_t>& h) {
    // n is the number of pixels and s the sum of their values; the class above a split follows
    // from these by subtraction.
    long double n = 0, s = 0;
    for (std::size_t v = 0; v < h.size(); ++v) {
        n += h[v];
        s += static_cast<long double>(h[v]) * v;
    }
    long double best = 0, n1 = 0, s1 = 0;
    int t_best = 0;
    // The last value is no split, since nothing could lie above it. Writing t + 1 < size instead
    // of t < size - 1 also keeps an empty histogram from wrapping around.
    for (std::size_t t = 0; t + 1 < h.size(); ++t) {
        n1 += h[t];
        s1 += static_cast<long double>(h[t]) * t;
        const long double n2 = n - n1;
        // With one class empty its mean would be a division by zero. A constant picture skips
        // every split this way and keeps the result 0, whatever its value.
        if (n1 == 0 || n2 == 0) continue;
        // The variance between the classes up to the constant factor 1 / n², which does not move
        // the maximum.
        const long double d = s1 / n1 - (s - s1) / n2, between = n1 * n2 * d * d;
        // Strictly greater keeps the first of equal splits: with only the values 30 and 200, every
        // t from 30 to 199 parts them alike and 30 is returned.
        if (between > best) {
            best = between;
            t_best = static_cast<int>(t);
        }
    }
    return t_best;
}

// The mode picks the sample range: 1 is tested with values up to 255, 2 with values up to 65535.
// The function gets the pixel's index too, for patterns that need no random numbers.
struct otsu_case {
    std::string name;
    int mode;
    std::function<int(grid::picker&, int)> value;  // of pixel i
};

TEST(Otsu, AgreesWithItsDefinitionAndWithOpenCv) {
    const std::vector<otsu_case> cases = {
        {"random", 1, [](grid::picker& p, int) { return p(0, 255); }},
        {"bimodal", 1, [](grid::picker& p, int) { return p(0, 2) ? p(30, 90) : p(150, 230); }},
        {"constant", 1, [](grid::picker&, int) { return 77; }},
        {"constant zero", 1, [](grid::picker&, int) { return 0; }},
        {"two values", 1, [](grid::picker&, int i) { return i % 7 < 2 ? 200 : 30; }},
        {"two neighbouring values", 1, [](grid::picker& p, int) { return p(0, 9) < 3 ? 101 : 100; }},
        {"extremes", 1, [](grid::picker& p, int) { return p(0, 1) * 255; }},
        {"random 16-bit", 2, [](grid::picker& p, int) { return p(0, 65535); }},
        {"bimodal 16-bit", 2, [](grid::picker& p, int) { return p(0, 3) ? p(1000, 9000) : p(40000, 65535); }},
    };
    grid::picker pick{std::mt19937(40)};
    for (const otsu_case& c : cases) {
        const int w = 123, h = 77;
        image_basic im(w, h, c.mode);
        for (int i = 0; i < w * h; ++i) im.pixels[i] = c.value(pick, i);
        std::vector<std::uint64_t> histogram(c.mode == 1 ? 256 : 65536);
        for (int v : im.pixels) ++histogram[static_cast<std::size_t>(v)];
        const int want = plain_otsu(histogram);
        // The threshold is asked for in several ways, from the histogram, from the picture and
        // from raw samples, and each must give the same value.
        EXPECT_EQ(verdanta::otsu_threshold(histogram.data(), histogram.size()), want) << c.name;
        EXPECT_EQ(verdanta::otsu_threshold(im), want) << c.name;
        // The samples in the caller's memory, bottom row first through a negative stride.
        if (c.mode == 1) {
            std::vector<std::uint8_t> samples(im.pixels.begin(), im.pixels.end());
            EXPECT_EQ(verdanta::otsu_threshold(samples.data(), w, h, w), want) << c.name;
            // Starts at the first sample of the last row, offset 76 * 123 = 9348, and steps back
            // one row at a time. The same pixels are counted, so the threshold is the same.
            EXPECT_EQ(verdanta::otsu_threshold(samples.data() + (h - 1) * w, w, h, -w), want) << c.name;
            // The matrix uses the samples in place without copying them, so the vector has to
            // outlive it.
            const cv::Mat mat(h, w, CV_8U, samples.data());
            cv::Mat split;
            // With THRESH_OTSU OpenCV ignores the threshold of 0 passed in and returns the one it
            // computed.
            EXPECT_EQ(cv::threshold(mat, split, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU), want) << c.name;
        } else {
            std::vector<std::uint16_t> samples(im.pixels.begin(), im.pixels.end());
            // The stride is in bytes, so two for each 16-bit sample: 246 for a width of 123.
            EXPECT_EQ(verdanta::otsu_threshold(samples.data(), w, h, w * 2), want) << c.name;
        }
    }
    // A picture large enough for threads counts the same.
    verdanta::set_thread_limit(3);
    image_basic large(1700, 1300, 1);
    for (int& v : large.pixels) v = pick(0, 3) ? pick(20, 120) : pick(100, 250);
    std::vector<std::uint64_t> histogram(256);
    for (int v : large.pixels) ++histogram[static_cast<std::size_t>(v)];
    EXPECT_EQ(verdanta::otsu_threshold(large), plain_otsu(histogram));
    verdanta::set_thread_limit(0);
    // An empty picture has no split.
    EXPECT_EQ(verdanta::otsu_threshold(image_basic()), 0);
}

TEST(Otsu, RefusesWhatIsNoGreyPicture) {
    image_basic colour(3, 2, 3), wide(3, 2, 1), negative(3, 2, 2);
    // One past the 8-bit range, as -1 below is one before the 16-bit range: the nearest values
    // that have no place in a histogram.
    wide.pixels[4] = 256;
    negative.pixels[1] = -1;
    const struct {
        const image_basic* im;
        std::string line;
    } refused[] = {
        {&colour, "[image_basic::otsu_threshold] colour mode 3 is not a grey picture of 8 or 16 bits"},
        {&wide, "[image_basic::otsu_threshold] pixel value 256 is outside colour mode 1's range 0..255"},
        {&negative, "[image_basic::otsu_threshold] pixel value -1 is outside colour mode 2's range 0..65535"},
    };
    for (const auto& c : refused) {
        std::vector<verdanta::kept_diagnostic> lines;
        const verdanta::scoped_diagnostic_sink sink(verdanta::collect_diagnostics(lines));
        // -1 can be told apart from the 0 that empty and constant pictures give, which is a valid
        // answer.
        EXPECT_EQ(verdanta::otsu_threshold(*c.im), -1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].line(), c.line);
        EXPECT_EQ(lines[0].code, verdanta::diagnostic_code::invalid_argument);
    }
}

}  // namespace
