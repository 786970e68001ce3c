// Normalised zero-mean correlation of two image areas and the search for the
// best offset.
//
// The search gives exactly what trying every offset with `correlation` gives,
// bit for bit. Where it can, it screens every place with exact integer sums
// and computes the coefficient only for the few places that may be the best
// (analysis/correlation_screen.cpp); for large windows the integer sums of
// all places come from one exact number-theoretic transform, so that the
// cost grows with the window's area rather than with area times places
// (analysis/correlation_transform.cpp). Otherwise it tries every place,
// saving work but never arithmetic:
//  - a mean is a double sum of ints; while every partial sum stays below 2^53
//    each addition is exact, so the sum can be formed in integers in any order
//    (window sums of one row of offsets come from shared column sums);
//  - the three sums of several neighbouring offsets whose overlap in the
//    first image is the same run side by side, each lane adding in the very
//    order of the single correlation;
//  - rows of offsets are shared between threads, and the first best in search
//    order is picked afterwards.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/correlation_loops.hpp"
#include "analysis/correlation_search.hpp"
#include "core/basics.hpp"
#include "core/exact_sum.hpp"
#include "core/threads.hpp"
#include "diag.hpp"
#include "verdanta/image_basic.hpp"

namespace verdanta::detail {
namespace {

constexpr diag say("correlation_serach");

// Alignment, clipping and intersection of one axis, on 64-bit values so that
// far-off rectangles cannot overflow.
axis_overlap overlap_axis(i64 a1, i64 a2, i64 b1, i64 b2, std::uint32_t size1, std::uint32_t size2) {
    const i64 shift = b1 - a1;
    clip_axis(a1, a2, size1);
    clip_axis(b1, b2, size2);
    return {std::max(a1, b1 - shift), std::min(a2, b2 - shift), shift};
}

// The mean of an area that lies inside the image.
double area_mean(const image_basic& im, i64 x1, i64 x2, i64 y1, i64 y2) {
    return im.average(
        rect_range(static_cast<int>(x1), static_cast<int>(x2), static_cast<int>(y1), static_cast<int>(y2)));
}

double not_a_number() {
    volatile double zero = 0.0;  // the quotient 0 / sqrt(0 * 0) of an empty or flat area
    return zero / std::sqrt(zero * zero);
}

// The offsets d in [from, to] of one axis whose overlap is not empty, in
// search order.
std::vector<axis_offset> axis_offsets(i64 a1, i64 a2, i64 b1, i64 b2, std::uint32_t size1, std::uint32_t size2,
                                      i64 from, i64 to) {
    // With the first area clipped to [c1, c2], an overlap needs the shift
    // within [-c2, size2 - 1 - c1]; outside it no offset can match.
    i64 c1 = a1, c2 = a2;
    clip_axis(c1, c2, size1);
    const i64 base = a1 - b1;  // the offset whose shift is 0
    from = std::max(from, base - c2), to = std::min(to, base + i64{size2} - 1 - c1);
    std::vector<axis_offset> out;
    for (i64 d = from; d <= to; ++d) {
        const axis_overlap o = overlap_axis(a1, a2, b1 + d, b2 + d, size1, size2);
        if (o.length() >= 1) out.push_back({d, o});
    }
    return out;
}

class searcher {
public:
    searcher(const image_basic& a, const image_basic& b, const search_places& places)
        : a_(a), b_(b), places_(places) {}

    // The first best coefficient above 0 of one row of offsets.
    best_place row(const axis_offset& y) {
        best_place best;
        for (const offset_group& g : places_.groups) {
            group(y.o, g);
            for (std::size_t k = g.begin; k < g.end; ++k)
                if (value_[k - g.begin] > best.value) best = {value_[k - g.begin], places_.xs[k].d, y.d};
        }
        return best;
    }

private:
    // Coefficients of the group's places in value_.
    void group(const axis_overlap& oy, const offset_group& group) {
        const axis_overlap& ox = places_.xs[group.begin].o;
        const i64 g = static_cast<i64>(group.end - group.begin), w = ox.length(), h = oy.length();
        value_.assign(static_cast<std::size_t>(g), 0.0);
        if (w * h == 1) return;  // a single pixel gives 0
        const double ma = area_mean(a_, ox.lo, ox.hi, oy.lo, oy.hi);
        const i64 bx = ox.lo + ox.shift, by = oy.lo + oy.shift;
        lane_means(bx, by, w, h, g);
        const int* pa = a_.pixels.data() + oy.lo * i64{a_.width} + ox.lo;
        const int* pb = b_.pixels.data() + by * i64{b_.width} + bx;
        const auto& loops = kernels<correlation_loops>();
        double saa, sbb[32], sab[32];
        if (g < 4) {
            for (i64 k = 0; k < g; ++k) {
                loops.one(pa, a_.width, ma, pb + k, b_.width, w, h, mb_[k], &saa, sbb, sab);
                value_[k] = sab[0] / std::sqrt(saa * sbb[0]);
            }
            return;
        }
        saa = loops.first(pa, a_.width, ma, w, h);
        // Batches of the most lanes that the level runs well and that the
        // rest of the group fills, at least 4; the last batch ends at the
        // group's end and may repeat a few lanes.
        for (i64 k0 = 0; k0 < g;) {
            int size = 3;
            while (size > 0 && ((4 << size) > loops.widest || (4 << size) > g - k0)) --size;
            const int lanes = 4 << size;
            const i64 k = std::min<i64>(k0, g - lanes);
            loops.lanes[size](pa, a_.width, ma, pb + k, b_.width, w, h, mb_.data() + k, sbb, sab);
            for (int l = 0; l < lanes; ++l) value_[k + l] = sab[l] / std::sqrt(saa * sbb[l]);
            k0 = k + lanes;
        }
    }

    // Means of the g second areas w by h that start at columns bx .. bx + g - 1.
    void lane_means(i64 bx, i64 by, i64 w, i64 h, i64 g) {
        mb_.assign(static_cast<std::size_t>(g), 0.0);
        if (!grey(b_.color_mode)) return;
        const i64 count = w * h;
        if (count > exact_sum_limit) {
            for (i64 k = 0; k < g; ++k) mb_[k] = area_mean(b_, bx + k, bx + k + w - 1, by, by + h - 1);
            return;
        }
        columns_.assign(static_cast<std::size_t>(g + w - 1), 0);
        for (i64 i = 0; i < h; ++i) {
            const int* row = b_.pixels.data() + (by + i) * i64{b_.width} + bx;
            for (i64 x = 0; x < g + w - 1; ++x) columns_[x] += row[x];
        }
        i64 sum = 0;
        for (i64 x = 0; x < w; ++x) sum += columns_[x];
        for (i64 k = 0;; ++k) {
            mb_[k] = static_cast<double>(sum) / static_cast<double>(count);
            if (k + 1 == g) break;
            sum += columns_[k + w] - columns_[k];
        }
    }

    const image_basic& a_;
    const image_basic& b_;
    const search_places& places_;
    std::vector<double> value_, mb_;
    std::vector<i64> columns_;
};

// Every place tried: rows of offsets handed out to the threads one at a
// time, the first best of each row kept, the first best of the rows taken.
best_place every_place(const image_basic& a, const image_basic& b, const search_places& places) {
    i64 area = 0, rows = 0;
    for (const axis_offset& x : places.xs) area = std::max(area, x.o.length());
    for (const axis_offset& y : places.ys) rows = std::max(rows, y.o.length());
    std::vector<best_place> row_best(places.ys.size());
    const unsigned threads = threads_for(static_cast<i64>(places.count()) * area * rows);
    std::atomic<std::size_t> next{0};
    parallel_for(threads, threads, [&](std::size_t) {
        searcher s(a, b, places);  // each thread keeps its own buffers
        for (std::size_t r; (r = next.fetch_add(1)) < places.ys.size();) row_best[r] = s.row(places.ys[r]);
    });
    best_place best;
    for (const best_place& r : row_best)
        if (r.value > best.value) best = r;
    return best;
}

int wrap(i64 v) { return static_cast<int>(v); }

}  // namespace

// Pixels of an image with an empty axis do not exist and read as 0, which
// makes its area flat.
double coefficient(const image_basic& a, const image_basic& b, const axis_overlap& ox, const axis_overlap& oy) {
    const i64 w = ox.length(), h = oy.length();
    if ((w == 1 && h == 1) || (w == -1 && h == -1)) return 0.0;
    if (w <= 0 || h <= 0 || a.empty() || b.empty()) return not_a_number();
    const double ma = area_mean(a, ox.lo, ox.hi, oy.lo, oy.hi);
    const double mb = area_mean(b, ox.lo + ox.shift, ox.hi + ox.shift, oy.lo + oy.shift, oy.hi + oy.shift);
    const int* pa = a.pixels.data() + oy.lo * i64{a.width} + ox.lo;
    const int* pb = b.pixels.data() + (oy.lo + oy.shift) * i64{b.width} + ox.lo + ox.shift;
    double saa, sbb, sab;
    kernels<correlation_loops>().one(pa, a.width, ma, pb, b.width, w, h, mb, &saa, &sbb, &sab);
    return sab / std::sqrt(saa * sbb);
}

std::vector<offset_group> groups_of(const std::vector<axis_offset>& xs) {
    std::vector<offset_group> out;
    for (std::size_t g0 = 0, g1; g0 < xs.size(); g0 = g1) {
        g1 = g0 + 1;
        while (g1 < xs.size() && xs[g1].d == xs[g1 - 1].d + 1 && xs[g1].o.lo == xs[g0].o.lo &&
               xs[g1].o.hi == xs[g0].o.hi)
            ++g1;
        out.push_back({g0, g1});
    }
    return out;
}

best_place search(const image_basic& a, const image_basic& b, const rect_range& r1, const rect_range& r2,
                  const rect_range& offsets, search_way way, search_way* taken) {
    search_way ran = search_way::every_place;
    best_place best;
    // Empty images and empty overlaps give only 0 or not a number, never a best.
    if (!a.empty() && !b.empty()) {
        search_places places;
        places.xs = axis_offsets(r1.x1, r1.x2, r2.x1, r2.x2, a.width, b.width, offsets.x1, offsets.x2);
        places.ys = axis_offsets(r1.y1, r1.y2, r2.y1, r2.y2, a.height, b.height, offsets.y1, offsets.y2);
        places.groups = groups_of(places.xs);
        std::optional<best_place> screened;
        if (places.count() != 0 && way != search_way::every_place) screened = screened_search(a, b, places, way, ran);
        if (screened) best = *screened;
        else if (places.count() != 0) ran = search_way::every_place, best = every_place(a, b, places);
    }
    if (taken) *taken = ran;
    return best;
}

}  // namespace verdanta::detail

using verdanta::detail::axis_overlap;
using verdanta::detail::i64;

double image_basic::correlation(const image_basic& second, rect_range& r1, rect_range& r2) const {
    const axis_overlap ox = verdanta::detail::overlap_axis(r1.x1, r1.x2, r2.x1, r2.x2, width, second.width);
    const axis_overlap oy = verdanta::detail::overlap_axis(r1.y1, r1.y2, r2.y1, r2.y2, height, second.height);
    const auto wrap = verdanta::detail::wrap;
    r1.set(wrap(ox.lo), wrap(ox.hi), wrap(oy.lo), wrap(oy.hi));
    r2.set(wrap(ox.lo + ox.shift), wrap(ox.hi + ox.shift), wrap(oy.lo + oy.shift), wrap(oy.hi + oy.shift));
    return verdanta::detail::coefficient(*this, second, ox, oy);
}

double image_basic::correlation(const image_basic& second, const point_2d& place) const {
    const auto wrap = verdanta::detail::wrap;
    rect_range r1(0, wrap(i64{width} - 1), 0, wrap(i64{height} - 1));
    rect_range r2(place.x, wrap(i64{place.x} + second.width - 1), place.y, wrap(i64{place.y} + second.height - 1));
    return correlation(second, r1, r2);
}

double image_basic::correlation_search_area(const image_basic& second, const rect_range& r1, const rect_range& r2,
                                            const rect_range& offsets, point_2d& best) const {
    const verdanta::detail::best_place found = verdanta::detail::search(*this, second, r1, r2, offsets);
    if (found.value == 0.0) return 0.0;
    best = point_2d(static_cast<int>(found.dx), static_cast<int>(found.dy));
    return found.value;
}

double image_basic::correlation_search(const image_basic& second, rect_range& r1, rect_range& r2, int n) const {
    if (n < 0) return 0.0;
    const verdanta::detail::best_place found =
        verdanta::detail::search(*this, second, r1, r2, rect_range(-n, n, -n, n));
    if (found.value == 0.0) return 0.0;
    verdanta::detail::say.note(found.dx, ",", found.dy);
    const auto wrap = verdanta::detail::wrap;
    r2.set(wrap(r2.x1 + found.dx), wrap(r2.x2 + found.dx), wrap(r2.y1 + found.dy), wrap(r2.y2 + found.dy));
    return found.value;
}
