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
// Measuring (verdanta/regions.hpp) rides on the same pass: once a band's runs
// are joined, each run's positions and values are added to the band's row of
// its part, and the parts' rows are merged into the regions' rows exactly
// when the parts are joined; the source is not read again.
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
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/bit_plane.hpp"
#include "analysis/components.hpp"
#include "analysis/region_sums.hpp"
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
#include "verdanta/regions.hpp"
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
    // While joining, each run's parent; then its part's number within the
    // band (before the parts of different bands are joined).
    std::uint32_t* part = nullptr;
    std::uint32_t count = 0;  // runs
    std::vector<std::uint32_t> row_start;  // row y's runs: [row_start[y - from], row_start[y - from + 1])
    std::uint32_t parts = 0;
    std::uint32_t first_part = 0;  // the number of the band's part 0 among all bands' parts
    region_table table;            // a row per part, when measuring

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

// What a measuring call asks for, and the rectangle whose every position
// is measured.
struct measuring {
    region_columns columns;
    image_view intensity;          // of the source's size, or empty
    bool from_top;                 // rows counted from the source's top row
    i64 rx1, rx2, ry1, ry2;        // the rectangle
};

// The samples s0..s1 of row y of a grey view added to sum, least and greatest.
template <class T>
void add_samples_of(const T* p, i64 n, i64& sum, int& least, int& greatest) {
    for (i64 x = 0; x < n; ++x) {
        const int v = p[x];
        sum += v;
        least = std::min(least, v);
        greatest = std::max(greatest, v);
    }
}
void add_samples(const image_view& v, i64 y, i64 s0, i64 s1, i64& sum, int& least, int& greatest) {
    const auto row = static_cast<std::uint32_t>(y);
    const std::size_t bytes = sample_bytes(v.type());
    const unsigned char* first = v.row(row) + static_cast<std::size_t>(s0) * bytes;
    if (reinterpret_cast<std::uintptr_t>(first) % bytes != 0 || v.stride() % static_cast<std::ptrdiff_t>(bytes) != 0) {
        for (i64 x = s0; x <= s1; ++x) {
            const int sample = v.sample(static_cast<std::uint32_t>(x), row);
            add_samples_of(&sample, 1, sum, least, greatest);
        }
        return;
    }
    switch (v.type()) {
    case sample_type::u8: return add_samples_of(first, s1 - s0 + 1, sum, least, greatest);
    case sample_type::u16:
        return add_samples_of(reinterpret_cast<const std::uint16_t*>(first), s1 - s0 + 1, sum, least, greatest);
    case sample_type::i32:
        return add_samples_of(reinterpret_cast<const std::int32_t*>(first), s1 - s0 + 1, sum, least, greatest);
    }
}

// Adds every run of band b to its part's row of b.table. A run at the
// area's edge column reaches on to the rectangle's edge, and the runs of the
// area's edge rows repeat over the rows beyond them (see write_row); the
// positions there lie outside the source and read 0.
void measure_band(band& b, const area& a, const measuring& m) {
    b.table.reset(m.columns, b.parts);
    region_sums sums(b.table);
    const bool values = sums.values() && !m.intensity.empty();
    const i64 columns = a.x1 - a.x0 + 1, base = a.x0 - 1;  // plane column c is position base + c
    for (i64 y = b.from; y <= b.to; ++y) {
        const run* runs = b.row_runs(y);
        const std::uint32_t* part = b.part + b.row_start[y - b.from];
        const std::size_t n = b.row_count(y);
        i64 y_lo = y == a.y0 ? m.ry1 : y, y_hi = y == a.y1 ? m.ry2 : y;
        if (m.from_top) std::tie(y_lo, y_hi) = std::pair(a.sh - 1 - y_hi, a.sh - 1 - y_lo);
        const bool in_rows = y >= 0 && y < a.sh;
        const bool row = in_rows && values;
        for (std::size_t i = 0; i < n; ++i) {
            const i64 c0 = runs[i].first == 1 ? m.rx1 : base + runs[i].first;
            const i64 c1 = runs[i].last == columns ? m.rx2 : base + runs[i].last;
            if (y_lo == y_hi) sums.add_run(part[i], y_lo, c0, c1);
            else sums.add_block(part[i], y_lo, y_hi, c0, c1);
            if (!values) continue;
            // The values: the source's own positions of the run, and 0 for
            // any position beside or beyond the source.
            const i64 s0 = std::max<i64>(c0, 0), s1 = std::min<i64>(c1, a.sw - 1);
            const bool beside = !in_rows || y_lo != y_hi || s0 > c0 || s1 < c1;
            i64 sum = 0;
            int least = beside ? 0 : INT_MAX, greatest = beside ? 0 : INT_MIN;
            if (row && s0 <= s1) add_samples(m.intensity, y, s0, s1, sum, least, greatest);
            sums.add_values(part[i], sum, least, greatest);
        }
    }
}

// Rows from..to: bits, runs, and runs joined into parts numbered within the
// band; measured too when m is not nullptr.
void label_band(band& b, const area& a, i64 reach, const measuring* m) {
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
    b.parts = number_parts(b.part, n, 0);
    if (m) measure_band(b, a, *m);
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
using verdanta::detail::measuring;
using verdanta::detail::number_parts;
using verdanta::detail::parallel_for;
using verdanta::detail::parallel_rows;
using verdanta::detail::say;
using verdanta::detail::threads_for;
using verdanta::detail::touching;
using verdanta::detail::write_row;

// The work of both doors: the regions of `source` over r, written to the
// output rows at out (out_stride ints apart, out_w by out_h pixels) and
// measured into `table` when there is one.
int verdanta::detail::label_components(const image_view& source, const rect_range& r, int threshold,
                                       int connectivity, int* out, i64 out_stride, i64 out_w, i64 out_h,
                                       region_table* table, const region_options* options, i64 stripes) {
    const region_options none;
    if (!options) options = &none;
    region_columns columns = options->columns;
    if (options->intensity.empty()) columns = columns & ~region_columns::intensity;
    if (table) table->reset(columns, 0);
    if (r.x1 > r.x2 || r.y1 > r.y2) return 0;  // a reversed rectangle holds no position
    const i64 rw = i64{r.x2} - r.x1 + 1, rh = i64{r.y2} - r.y1 + 1;
    // Sums of more positions might not fit their columns.
    if (table && rw * rh > i64{UINT32_MAX})
        throw std::length_error("connected_components: a measured rectangle holds at most 2^32 - 1 positions");
    const i64 reach = connectivity == 8 ? 1 : 0;
    const area a{source,
                 source.width(),
                 source.height(),
                 threshold,
                 std::max<i64>(r.x1, -1),
                 std::min<i64>(r.x2, source.width()),
                 std::max<i64>(r.y1, -1),
                 std::min<i64>(r.y2, source.height())};
    const measuring m{columns, options->intensity, options->rows == region_rows::from_top, r.x1, r.x2, r.y1, r.y2};
    // The output pixels over the rectangle.
    out_w = std::min<i64>(out_w, rw);
    out_h = std::min<i64>(out_h, rh);

    if (a.x0 > a.x1 || a.y0 > a.y1) {
        // The rectangle lies wholly beyond the frame: every position reads 0.
        const int value = a.outside_bright() ? 1 : 0;
        for (i64 oy = 0; oy < out_h; ++oy) std::fill(out + oy * out_stride, out + oy * out_stride + out_w, value);
        if (table && value) {
            table->reset(columns, 1);
            i64 y_lo = r.y1, y_hi = r.y2;
            if (m.from_top) std::tie(y_lo, y_hi) = std::pair(a.sh - 1 - y_hi, a.sh - 1 - y_lo);
            region_sums sums(*table);
            sums.add_block(0, y_lo, y_hi, r.x1, r.x2);
            if (sums.values()) sums.add_values(0, 0, 0, 0);
            table->derive();
        }
        return value;
    }
    const i64 columns_n = a.x1 - a.x0 + 1, rows = a.y1 - a.y0 + 1;
    // Runs name their columns and the band's runs in 32 bits.
    if (columns_n + 2 > i64{UINT32_MAX} || (columns_n + 1) / 2 * rows >= i64{UINT32_MAX})
        throw std::length_error("image_basic::connected_components: the rectangle's area is too large");

    const i64 threads = std::min<i64>(threads_for(columns_n * rows), rows);
    const i64 bands_n = std::min<i64>(stripes > 0 ? stripes : threads, rows);
    const i64 per = (rows + bands_n - 1) / bands_n;
    std::vector<band> bands(static_cast<std::size_t>((rows + per - 1) / per));
    for (std::size_t k = 0; k < bands.size(); ++k) {
        bands[k].from = a.y0 + static_cast<i64>(k) * per;
        bands[k].to = std::min(a.y1, bands[k].from + per - 1);
    }
    parallel_for(bands.size(), static_cast<unsigned>(threads),
                 [&](std::size_t k) { label_band(bands[k], a, reach, table ? &m : nullptr); });

    // Each band's parts numbered after those of the bands above it; then the
    // parts that meet across band edges joined, in the same way as runs.
    std::uint32_t all_parts = 0;
    for (band& b : bands) {
        b.first_part = all_parts;
        all_parts += b.parts;
    }
    std::vector<std::uint32_t> label(all_parts);
    for (std::uint32_t i = 0; i < all_parts; ++i) label[i] = i;
    for (std::size_t k = 1; k < bands.size(); ++k) {
        const band &upper = bands[k - 1], &lower = bands[k];
        const std::uint32_t* lower_parts = lower.part + lower.row_start[0];
        const std::uint32_t* upper_parts = upper.part + upper.row_start[upper.to - upper.from];
        touching(upper.row_runs(upper.to), upper.row_count(upper.to), lower.row_runs(lower.from),
                 lower.row_count(lower.from), reach, [&](std::size_t i, std::size_t j) {
                     join(label.data(), lower.first_part + lower_parts[i], upper.first_part + upper_parts[j]);
                 });
    }
    const std::uint32_t regions = number_parts(label.data(), all_parts, 1);

    if (table) {
        // The parts' rows merged into their regions' rows: sums add, so the
        // table is the same however the rows were cut into bands.
        table->reset(columns, regions);
        for (const band& b : bands)
            for (std::uint32_t p = 0; p < b.parts; ++p) table->merge_row(label[b.first_part + p] - 1, b.table, p);
        table->derive();
    }

    // The output rows. Rows and columns of the rectangle beyond the area
    // are those of its edge rows and columns.
    const i64 shift = r.x1 - (a.x0 - 1);  // output column j lies over plane column j + shift
    const i64 left = 1, right = columns_n;  // the area's edge columns
    parallel_rows(0, out_h - 1, out_w, [&](i64 from, i64 to) {
        for (i64 oy = from; oy <= to; ++oy) {
            const i64 y = std::clamp<i64>(r.y1 + oy, a.y0, a.y1);
            const band& b = bands[static_cast<std::size_t>((y - a.y0) / per)];
            const std::uint32_t* part = b.part + b.row_start[y - b.from];
            write_row(out + oy * out_stride, out_w, b.row_runs(y), b.row_count(y), shift, left, right,
                      [&](std::size_t i) { return label[b.first_part + part[i]]; });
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

// The checks of the measuring doors: a connectivity, and an intensity
// picture of the source's size and grey. False, with the table emptied, on
// a refusal.
namespace {
bool measurable(int connectivity, std::uint32_t width, std::uint32_t height, const verdanta::region_options& options,
                verdanta::region_table& table) {
    using verdanta::diagnostic_code;
    const verdanta::image_view& v = options.intensity;
    if (connectivity != 4 && connectivity != 8)
        say.error(diagnostic_code::invalid_argument, "connectivity ", connectivity, " is neither 4 nor 8");
    else if (!v.empty() && (v.width() != width || v.height() != height))
        say.error(diagnostic_code::invalid_argument, "the intensity picture is ", v.width(), "x", v.height(),
                  ", the source ", width, "x", height);
    else if (v.channels() != 1)
        say.error(diagnostic_code::invalid_argument,
                  "the intensity picture is in colour: pass one channel or a grey picture");
    else
        return true;
    table.reset(verdanta::region_columns::none, 0);
    return false;
}
}  // namespace

int verdanta::connected_components(image_basic* labels, const image_basic& source, const rect_range& r,
                                   int threshold, int connectivity, region_table& table,
                                   const region_options& options) {
    if (!measurable(connectivity, source.width, source.height, options, table)) return -1;
    return detail::label_components(view_of(source), r, threshold, connectivity,
                                    labels ? labels->pixels.data() : nullptr, labels ? labels->width : 0,
                                    labels ? labels->width : 0, labels ? labels->height : 0, &table, &options);
}

int verdanta::connected_components(const image_view& source, const writable_image_view& labels, int threshold,
                                   int connectivity, region_table& table, const region_options& options) {
    if (!measurable(connectivity, source.width(), source.height(), options, table)) return -1;
    if (!detail::grey_source(say, source)) {
        table.reset(region_columns::none, 0);
        return -1;
    }
    const bool labelled = !labels.empty();
    if (labelled && !detail::label_target(say, source, labels)) {
        table.reset(region_columns::none, 0);
        return -1;
    }
    if (source.empty()) {
        table.reset(options.intensity.empty() ? options.columns & ~region_columns::intensity : options.columns, 0);
        return 0;
    }
    const rect_range whole(0, static_cast<int>(source.width()) - 1, 0, static_cast<int>(source.height()) - 1);
    return detail::label_components(
        source, whole, threshold, connectivity, labelled ? reinterpret_cast<int*>(labels.data()) : nullptr,
        labelled ? labels.stride() / static_cast<std::ptrdiff_t>(sizeof(int)) : 0, labelled ? labels.width() : 0,
        labelled ? labels.height() : 0, &table, &options);
}
