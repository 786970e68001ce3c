// Normalised zero-mean correlation of two image areas and the search for the
// best offset.
//
// The search gives exactly what trying every offset with `correlation` gives,
// bit for bit. Where it can, it screens every place with exact integer sums
// and computes the coefficient only for the few places that may be the best
// (analysis/correlation_screen.cpp); for large windows the integer sums of
// all places come from one exact number-theoretic transform, so that the
// cost grows with the window's area rather than with area times places
// (analysis/number_transform.hpp). Otherwise it tries every place, saving
// work but never arithmetic:
//  - a mean is a double sum of ints; while every partial sum stays below 2^53
//    each addition is exact, so the sum can be formed in integers in any order
//    (window sums of one row of offsets come from shared column sums);
//  - offsets whose overlap in the first image is the same share its mean and
//    its sum of squares;
//  - the three sums of several neighbouring offsets run side by side, each
//    lane adding in the very order of the single correlation;
//  - rows of offsets are shared between threads, and the first best in search
//    order is picked afterwards.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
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
    searcher(const image_basic& a, const image_basic& b, const std::vector<axis_offset>& xs)
        : a_(a), b_(b), xs_(xs) {}

    // The first best coefficient above 0 of one row of offsets.
    best_place row(const axis_offset& y) {
        best_place best;
        std::size_t g0 = 0;
        while (g0 < xs_.size()) {
            // A group: consecutive offsets with the same overlap in the first image.
            std::size_t g1 = g0 + 1;
            while (g1 < xs_.size() && xs_[g1].d == xs_[g1 - 1].d + 1 && xs_[g1].o.lo == xs_[g0].o.lo &&
                   xs_[g1].o.hi == xs_[g0].o.hi)
                ++g1;
            group(y.o, g0, g1);
            for (std::size_t k = g0; k < g1; ++k)
                if (value_[k - g0] > best.value) best = {value_[k - g0], xs_[k].d, y.d};
            g0 = g1;
        }
        return best;
    }

private:
    // Coefficients of the offsets xs_[g0..g1) in value_.
    void group(const axis_overlap& oy, std::size_t g0, std::size_t g1) {
        const axis_overlap& ox = xs_[g0].o;
        const i64 g = static_cast<i64>(g1 - g0), w = ox.length(), h = oy.length();
        value_.assign(static_cast<std::size_t>(g), 0.0);
        if (w * h == 1) return;  // a single pixel gives 0
        // The first image's mean and sum of squares depend only on its area.
        const rect_range area(static_cast<int>(ox.lo), static_cast<int>(ox.hi), static_cast<int>(oy.lo),
                              static_cast<int>(oy.hi));
        if (!have_key_ || area != key_) {
            key_ = area, have_key_ = true;
            ma_ = area_mean(a_, ox.lo, ox.hi, oy.lo, oy.hi);
            saa_ = 0.0;
            for (i64 i = 0; i < h; ++i) {
                const int* pa = first(ox, oy) + i * i64{a_.width};
                for (i64 j = 0; j < w; ++j) {
                    const double va = pa[j] - ma_;
                    saa_ += va * va;
                }
            }
        }
        const i64 bx = ox.lo + ox.shift, by = oy.lo + oy.shift;
        lane_means(bx, by, w, h, g);
        const int* pa = first(ox, oy);
        const int* pb = b_.pixels.data() + by * i64{b_.width} + bx;
        if (g >= 4) {
            // Batches of the most lanes that the level runs well and that
            // the rest of the group fills, at least 4; the last batch ends at
            // the group's end and may repeat a few lanes.
            const auto& loops = kernels<correlation_loops>();
            double sbb[32], sab[32];
            for (i64 k0 = 0; k0 < g;) {
                int size = 3;
                while (size > 0 && ((4 << size) > loops.widest || (4 << size) > g - k0)) --size;
                const int lanes = 4 << size;
                const i64 k = std::min<i64>(k0, g - lanes);
                loops.lanes[size](pa, a_.width, ma_, pb + k, b_.width, w, h, mb_.data() + k, sbb, sab);
                for (int l = 0; l < lanes; ++l) value_[k + l] = sab[l] / std::sqrt(saa_ * sbb[l]);
                k0 = k + lanes;
            }
            return;
        }
        for (i64 k = 0; k < g; ++k) {
            double sbb = 0.0, sab = 0.0;
            for (i64 i = 0; i < h; ++i) {
                const int* ra = pa + i * i64{a_.width};
                const int* rb = pb + k + i * i64{b_.width};
                for (i64 j = 0; j < w; ++j) {
                    const double va = ra[j] - ma_;
                    const double vb = rb[j] - mb_[k];
                    sbb += vb * vb;
                    sab += va * vb;
                }
            }
            value_[k] = sab / std::sqrt(saa_ * sbb);
        }
    }

    const int* first(const axis_overlap& ox, const axis_overlap& oy) const {
        return a_.pixels.data() + oy.lo * i64{a_.width} + ox.lo;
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
    const std::vector<axis_offset>& xs_;
    std::vector<double> value_, mb_;
    std::vector<i64> columns_;
    rect_range key_;
    bool have_key_ = false;
    double ma_ = 0.0, saa_ = 0.0;
};

// Every place tried: rows of offsets handed out to the threads one at a
// time, the first best of each row kept, the first best of the rows taken.
best_place every_place(const image_basic& a, const image_basic& b, const std::vector<axis_offset>& xs,
                       const std::vector<axis_offset>& ys) {
    i64 area = 0, rows = 0;
    for (const axis_offset& x : xs) area = std::max(area, x.o.length());
    for (const axis_offset& y : ys) rows = std::max(rows, y.o.length());
    std::vector<best_place> row_best(ys.size());
    const unsigned threads = threads_for(static_cast<i64>(xs.size()) * static_cast<i64>(ys.size()) * area * rows);
    std::atomic<std::size_t> next{0};
    parallel_for(threads, threads, [&](std::size_t) {
        searcher s(a, b, xs);  // each thread keeps its own buffers and shared first-image sums
        for (std::size_t r; (r = next.fetch_add(1)) < ys.size();) row_best[r] = s.row(ys[r]);
    });
    best_place best;
    for (const best_place& r : row_best)
        if (r.value > best.value) best = r;
    return best;
}

// The first best place of r2 moved by (dx, dy) for dx in [x_from, x_to] and
// dy in [y_from, y_to], rows of dy first.
best_place search(const image_basic& a, const image_basic& b, const rect_range& r1, const rect_range& r2,
                  i64 x_from, i64 x_to, i64 y_from, i64 y_to) {
    // Empty images and empty overlaps give only 0 or not a number, never a best.
    if (a.empty() || b.empty()) return {};
    const std::vector<axis_offset> xs = axis_offsets(r1.x1, r1.x2, r2.x1, r2.x2, a.width, b.width, x_from, x_to);
    const std::vector<axis_offset> ys = axis_offsets(r1.y1, r1.y2, r2.y1, r2.y2, a.height, b.height, y_from, y_to);
    if (xs.empty() || ys.empty()) return {};
    if (const std::optional<best_place> found = screened_search(a, b, xs, ys)) return *found;
    return every_place(a, b, xs, ys);
}

int wrap(i64 v) { return static_cast<int>(v); }

}  // namespace

// The overlap's coefficient by the literal steps: 0 for a single pixel, not a
// number for an empty overlap. Pixels of an image with an empty axis do not
// exist and read as 0, which makes its area flat.
double coefficient(const image_basic& a, const image_basic& b, const axis_overlap& ox, const axis_overlap& oy) {
    const i64 w = ox.length(), h = oy.length();
    if ((w == 1 && h == 1) || (w == -1 && h == -1)) return 0.0;
    if (w <= 0 || h <= 0 || a.empty() || b.empty()) return not_a_number();
    const double ma = area_mean(a, ox.lo, ox.hi, oy.lo, oy.hi);
    const double mb = area_mean(b, ox.lo + ox.shift, ox.hi + ox.shift, oy.lo + oy.shift, oy.hi + oy.shift);
    double saa = 0.0, sbb = 0.0, sab = 0.0;
    for (i64 i = 0; i < h; ++i) {
        const int* pa = a.pixels.data() + (oy.lo + i) * i64{a.width} + ox.lo;
        const int* pb = b.pixels.data() + (oy.lo + oy.shift + i) * i64{b.width} + ox.lo + ox.shift;
        for (i64 j = 0; j < w; ++j) {
            const double va = pa[j] - ma;
            const double vb = pb[j] - mb;
            saa += va * va;
            sbb += vb * vb;
            sab += va * vb;
        }
    }
    return sab / std::sqrt(saa * sbb);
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
    const verdanta::detail::best_place found =
        verdanta::detail::search(*this, second, r1, r2, offsets.x1, offsets.x2, offsets.y1, offsets.y2);
    if (found.value == 0.0) return 0.0;
    best = point_2d(static_cast<int>(found.dx), static_cast<int>(found.dy));
    return found.value;
}

double image_basic::correlation_search(const image_basic& second, rect_range& r1, rect_range& r2, int n) const {
    if (n < 0) return 0.0;
    const verdanta::detail::best_place found = verdanta::detail::search(*this, second, r1, r2, -n, n, -n, n);
    if (found.value == 0.0) return 0.0;
    verdanta::detail::say.note(found.dx, ",", found.dy);
    const auto wrap = verdanta::detail::wrap;
    r2.set(wrap(r2.x1 + found.dx), wrap(r2.x2 + found.dx), wrap(r2.y1 + found.dy), wrap(r2.y2 + found.dy));
    return found.value;
}
