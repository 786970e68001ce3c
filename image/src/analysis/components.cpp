// Exact connected-component labelling: each region of bright pixels gets one
// label, numbered in the order in which the scan meets the regions' first
// pixels: rows from the source's row 0 up, each from column 0. An
// image_basic is read through its own view (bottom row first, as labeling
// scans it); a caller's view of 8-bit, 16-bit or int samples in its own.
//
// Bands of rows, one per thread, threshold each row into a row of bits,
// find each row's runs of bright bits with count-trailing-zeros and
// join the runs of neighbouring rows in a union-find whose roots are always
// the earliest run of their part: numbering the roots in run order numbers
// the parts in scan order. The parts that meet where two bands meet are then
// joined, and every output row is written once from its runs. So the source
// is read once and the output written once; what lies between is a few
// bytes a run.
//
// Positions outside the source read 0, bright with a threshold at or below
// 0. The work covers the rectangle's part of the source and the one-pixel
// frame around the source: every position further out lies on a straight
// line of outside positions to the nearest frame position, so it belongs to
// that position's region and is written with its label.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "analysis/bit_plane.hpp"
#include "analysis/components.hpp"
#include "analysis/threshold_bits.hpp"
#include "analysis/trace_loops.hpp"
#include "analysis/view_checks.hpp"
#include "core/accel.hpp"
#include "core/basics.hpp"
#include "core/large_pages.hpp"
#include "core/threads.hpp"
#include "diag.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_view.hpp"
#include "verdanta/view_analysis.hpp"

namespace verdanta::detail {
namespace {

constexpr diag say("connected_components");

// A run of bright positions of one row: columns of the plane's row.
struct run {
    std::uint32_t first, last;
};

// Union-find in which every link goes from a later index to an earlier
// one, so a root is always the earliest member of its part.
std::uint32_t root_of(std::uint32_t* parent, std::uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];  // halving keeps links pointing earlier
        i = parent[i];
    }
    return i;
}

void join(std::uint32_t* parent, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t ra = root_of(parent, a), rb = root_of(parent, b);
    if (ra < rb) parent[rb] = ra;
    else if (rb < ra) parent[ra] = rb;
}

// Replaces each of the n entries of a finished union-find by its part's
// number: first + 0, first + 1, ... for the roots in order. Returns the
// number of parts. Each entry's parent lies before it and is numbered
// already.
std::uint32_t number_parts(std::uint32_t* parent, std::uint32_t n, std::uint32_t first) {
    std::uint32_t parts = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t p = parent[i];
        parent[i] = p == i ? first + parts++ : parent[p];
    }
    return parts;
}

// Calls join(i, k) for every run i of `lower` that touches run k of
// `upper`, the row before it: they overlap, or with reach 1 (8-connected)
// meet at a corner.
template <class Join>
void touching(const run* upper, std::size_t n_upper, const run* lower, std::size_t n_lower, i64 reach, Join join) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < n_lower; ++i) {
        const i64 first = i64{lower[i].first} - reach, last = i64{lower[i].last} + reach;
        while (j < n_upper && upper[j].last < first) ++j;
        // upper[j] may touch the next lower run too: j stays.
        for (std::size_t k = j; k < n_upper && upper[k].first <= last; ++k) join(i, k);
    }
}

// The rectangle's area of work: its rows and columns that lie in the source
// or in the frame around it.
struct area {
    image_view src;
    i64 sw, sh;
    int threshold;
    i64 x0, x1, y0, y1;
    bool outside_bright() const { return threshold <= 0; }
};

// One band of rows: their runs, and the part each run belongs to. Room for
// as many runs as the rows can hold is reserved but only touched as far as
// used: growing arrays as the runs come would copy them, and fresh memory
// costs a page fault every few kilobytes where huge pages save most.
struct band {
    i64 from = 0, to = -1;  // rows of the area
    large_block run_block, part_block;
    run* runs = nullptr;  // row by row, left to right
    // While joining, each run's parent; then its part's number among all
    // bands' parts (before the parts of different bands are joined).
    std::uint32_t* part = nullptr;
    std::uint32_t count = 0;  // runs
    std::vector<std::uint32_t> row_start;  // row y's runs: [row_start[y - from], row_start[y - from + 1])
    std::uint32_t parts = 0;

    const run* row_runs(i64 y) const { return runs + row_start[y - from]; }
    std::size_t row_count(i64 y) const { return row_start[y - from + 1] - row_start[y - from]; }
};

// Row y of the area as the bits of row 0 of `bits`, a plane one row high
// over the area's columns whose row 0 is clear.
void threshold_row(bit_plane& bits, const area& a, const trace_loops& loops, i64 y) {
    const bool outside = a.outside_bright();
    if (y < 0 || y >= a.sh) {
        if (outside)
            for (i64 x = a.x0; x <= a.x1; ++x) bits.assign(bits.index(x, 0), true);
        return;
    }
    const i64 from = std::max<i64>(a.x0, 0), to = std::min(a.x1, a.sw - 1);
    if (from <= to)
        threshold_samples(a.src.type(), bits, 0, from, to,
                          a.src.row(static_cast<std::uint32_t>(y)) + static_cast<std::size_t>(from) * a.src.pixel_bytes(),
                          a.threshold, loops);
    if (outside && a.x0 < 0) bits.assign(bits.index(-1, 0), true);
    if (outside && a.x1 >= a.sw) bits.assign(bits.index(a.sw, 0), true);
}

// Rows from..to: bits, runs, and runs joined into parts.
void label_band(band& b, const area& a, i64 reach) {
    const trace_loops& loops = kernels<trace_loops>();
    bit_plane bits(a.x0, a.x1, 0, 0);  // the row at hand: its bits stay in the cache
    std::uint64_t* const row = bits.row(0);
    const i64 rows = b.to - b.from + 1, most = (a.x1 - a.x0 + 2) / 2;  // runs a row can hold
    const auto room = static_cast<std::size_t>(rows * most);
    b.run_block = large_block(room * sizeof(run), large_block::start::unspecified);
    b.part_block = large_block(room * sizeof(std::uint32_t), large_block::start::unspecified);
    b.runs = b.run_block.as<run>();
    b.part = b.part_block.as<std::uint32_t>();
    b.row_start.resize(static_cast<std::size_t>(rows + 1));
    std::uint32_t n = 0;
    for (i64 y = b.from; y <= b.to; ++y) {
        std::fill(row, row + bits.row_words(), std::uint64_t{0});
        threshold_row(bits, a, loops, y);
        const std::uint32_t lower = n;
        b.row_start[y - b.from] = lower;
        bits.each_run(0, [&](i64 first, i64 last) {
            b.runs[n] = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
            b.part[n] = n;
            ++n;
        });
        if (y == b.from) continue;
        const std::uint32_t upper = b.row_start[y - 1 - b.from];
        touching(b.runs + upper, lower - upper, b.runs + lower, n - lower, reach, [&](std::size_t i, std::size_t k) {
            join(b.part, static_cast<std::uint32_t>(lower + i), static_cast<std::uint32_t>(upper + k));
        });
    }
    b.row_start[rows] = n;
    b.count = n;
}

// Writes `width` output pixels from `out` for a row whose runs are
// `runs[0 .. n-1]`, each run's label from label(i). Output pixel j lies
// over plane column j + shift (shift <= 1: the output starts at or before
// the area's first column); columns before the first and after the last
// of the area (left, right) take the label of the area's edge column.
// Clearing the row first and then writing the runs over it, in the cache,
// measured a little faster than writing runs and gaps in turn.
template <class Label>
void write_row(int* out, i64 width, const run* runs, std::size_t n, i64 shift, i64 left, i64 right, Label label) {
    std::fill(out, out + width, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const i64 from = runs[i].first == left ? 0 : runs[i].first - shift;
        if (from >= width) break;  // this run and those after it lie beyond the output
        const i64 to = runs[i].last == right ? width - 1 : std::min<i64>(runs[i].last - shift, width - 1);
        std::fill(out + from, out + to + 1, static_cast<int>(label(i)));
    }
}

}  // namespace
}  // namespace verdanta::detail

using verdanta::detail::area;
using verdanta::detail::band;
using verdanta::detail::i64;
using verdanta::detail::join;
using verdanta::detail::label_band;
using verdanta::detail::number_parts;
using verdanta::detail::parallel_for;
using verdanta::detail::parallel_rows;
using verdanta::detail::say;
using verdanta::detail::threads_for;
using verdanta::detail::touching;
using verdanta::detail::write_row;

// The work of both doors: the regions of `source` over r, written to the
// output rows at out (out_stride ints apart, out_w by out_h pixels).
int verdanta::detail::label_components(const image_view& source, const rect_range& r, int threshold,
                                       int connectivity, int* out, i64 out_stride, i64 out_w, i64 out_h) {
    if (r.x1 > r.x2 || r.y1 > r.y2) return 0;  // a reversed rectangle holds no position
    const i64 reach = connectivity == 8 ? 1 : 0;
    const area a{source,
                 source.width(),
                 source.height(),
                 threshold,
                 std::max<i64>(r.x1, -1),
                 std::min<i64>(r.x2, source.width()),
                 std::max<i64>(r.y1, -1),
                 std::min<i64>(r.y2, source.height())};
    // The output pixels over the rectangle.
    out_w = std::min<i64>(out_w, i64{r.x2} - r.x1 + 1);
    out_h = std::min<i64>(out_h, i64{r.y2} - r.y1 + 1);

    if (a.x0 > a.x1 || a.y0 > a.y1) {
        // The rectangle lies wholly beyond the frame: every position reads 0.
        const int value = a.outside_bright() ? 1 : 0;
        for (i64 oy = 0; oy < out_h; ++oy) std::fill(out + oy * out_stride, out + oy * out_stride + out_w, value);
        return value;
    }
    const i64 columns = a.x1 - a.x0 + 1, rows = a.y1 - a.y0 + 1;
    // Runs name their columns and the band's runs in 32 bits.
    if (columns + 2 > i64{UINT32_MAX} || (columns + 1) / 2 * rows >= i64{UINT32_MAX})
        throw std::length_error("image_basic::connected_components: the rectangle's area is too large");

    const i64 threads = std::min<i64>(threads_for(columns * rows), rows);
    const i64 per = (rows + threads - 1) / threads;
    std::vector<band> bands(static_cast<std::size_t>((rows + per - 1) / per));
    for (std::size_t k = 0; k < bands.size(); ++k) {
        bands[k].from = a.y0 + static_cast<i64>(k) * per;
        bands[k].to = std::min(a.y1, bands[k].from + per - 1);
    }
    parallel_for(bands.size(), static_cast<unsigned>(threads), [&](std::size_t k) { label_band(bands[k], a, reach); });

    // Each band's parts numbered after those of the bands above it; then the
    // parts that meet across band edges joined, in the same way as runs.
    std::uint32_t all_parts = 0;
    for (band& b : bands) all_parts += b.parts = number_parts(b.part, b.count, all_parts);
    std::vector<std::uint32_t> label(all_parts);
    for (std::uint32_t i = 0; i < all_parts; ++i) label[i] = i;
    for (std::size_t k = 1; k < bands.size(); ++k) {
        const band &upper = bands[k - 1], &lower = bands[k];
        const std::uint32_t* lower_parts = lower.part + lower.row_start[0];
        const std::uint32_t* upper_parts = upper.part + upper.row_start[upper.to - upper.from];
        touching(upper.row_runs(upper.to), upper.row_count(upper.to), lower.row_runs(lower.from),
                 lower.row_count(lower.from), reach,
                 [&](std::size_t i, std::size_t j) { join(label.data(), lower_parts[i], upper_parts[j]); });
    }
    const std::uint32_t regions = number_parts(label.data(), all_parts, 1);

    // The output rows. Rows and columns of the rectangle beyond the area
    // are those of its edge rows and columns.
    const i64 shift = r.x1 - (a.x0 - 1);  // output column j lies over plane column j + shift
    const i64 left = 1, right = columns;  // the area's edge columns
    parallel_rows(0, out_h - 1, out_w, [&](i64 from, i64 to) {
        for (i64 oy = from; oy <= to; ++oy) {
            const i64 y = std::clamp<i64>(r.y1 + oy, a.y0, a.y1);
            const band& b = bands[static_cast<std::size_t>((y - a.y0) / per)];
            const std::uint32_t* part = b.part + b.row_start[y - b.from];
            write_row(out + oy * out_stride, out_w, b.row_runs(y), b.row_count(y), shift, left, right,
                      [&](std::size_t i) { return label[part[i]]; });
        }
    });
    return static_cast<int>(regions);
}

int image_basic::connected_components(const image_basic& source, const rect_range& r, int threshold,
                                      int connectivity) {
    if (connectivity != 4 && connectivity != 8) {
        say.error(verdanta::diagnostic_code::invalid_argument, "connectivity ", connectivity, " is neither 4 nor 8");
        return -1;
    }
    return verdanta::detail::label_components(verdanta::view_of(source), r, threshold, connectivity, pixels.data(),
                                              width, width, height);
}

int verdanta::connected_components(const image_view& source, const writable_image_view& labels, int threshold,
                                   int connectivity) {
    if (connectivity != 4 && connectivity != 8) {
        say.error(diagnostic_code::invalid_argument, "connectivity ", connectivity, " is neither 4 nor 8");
        return -1;
    }
    if (!detail::grey_source(say, source)) return -1;
    if (!detail::label_target(say, source, labels)) return -1;
    if (source.empty()) return 0;
    const rect_range whole(0, static_cast<int>(source.width()) - 1, 0, static_cast<int>(source.height()) - 1);
    return detail::label_components(source, whole, threshold, connectivity, reinterpret_cast<int*>(labels.data()),
                                    labels.stride() / static_cast<std::ptrdiff_t>(sizeof(int)), labels.width(),
                                    labels.height());
}
