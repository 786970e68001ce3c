// The screened correlation search: every place gets a quick coefficient
// from exact integer sums, with a proven bound on how far it can lie from
// the literal double one; only places whose bound reaches the best are
// computed the literal way.
//
// Notation: at one place the overlap holds N pixels, a_i of the first
// picture and b_i of the second; u = 2^-53 is the unit roundoff of double.
// The literal steps take ma = fl(sum a / N) (average: an exact integer sum,
// one rounding, for N <= 2^22), likewise mb, and then
//   Saa = fl-sum of fl(fl(a_i - ma)^2), Sbb likewise, Sab = fl-sum of
//   fl(fl(a_i - ma) * fl(b_i - mb)), c = fl(Sab / fl(sqrt(fl(Saa * Sbb)))).
//
// The screen computes, exactly in 64-bit integers,
//   VA = N sum a^2 - (sum a)^2,  VB likewise,  VX = N sum ab - sum a sum b,
// (N times the centred sums; any constant taken off every a or every b leaves
// them unchanged, which is why the pictures may be shifted to 16 bits) and
// c~ = fl(VX / fl(sqrt(fl(VA * VB)))), while the exact coefficient is
// ce = VX / sqrt(VA VB). VA = 0 exactly when the area is flat; then every
// a_i - ma is 0 exactly and the literal steps give 0/0, not a number, as
// they do when VB = 0: such places never win and are left out.
//
// Bound on |c - c~| for the other places, in three steps:
// 1. c~ against ce: VA, VB, VX are below 2^53, so exact in double; three
//    roundings give |c~ - ce| <= 2.5u |ce| + O(u^2) <= 4u.
// 2. The literal sums against exact sums around the rounded means. Let
//    ea = ma - mean(a), eb likewise, |ea| <= u |mean(a)|. The products and
//    sums carry at most N + 2 roundings each (2 subtractions, 1 product,
//    N - 1 additions), so with g = gamma(N + 2) = (N + 2)u / (1 - (N + 2)u):
//      Sab = sum x_i (1 + t_i), |t_i| <= g, x_i = (a_i - ma)(b_i - mb),
//    and by Cauchy-Schwarz sum |x_i| <= D' = sqrt(Saa' Sbb'), where Saa' and
//    Sbb' are the exact sums of (a_i - ma)^2 and (b_i - mb)^2; Saa and Sbb,
//    sums of terms >= 0, are Saa'(1 + t), Sbb'(1 + t'), |t|, |t'| <= g. The
//    divisor is D'(1 + r) with |r| <= gamma(N + 4), and c' = Sab'/D', the
//    exact ratio around the rounded means, lies in [-1, 1]. Together
//      |c - c'| <= (1 + g)(u + gamma(N + 4)) / (1 - gamma(N + 4)) + g
//               <= 3 (N + 8) u      (for N < 2^17, where Nu < 2^-36).
// 3. c' against ce: since sum (a_i - mean(a)) = 0 exactly,
//      Sab' = ce-numerator + N ea eb,  Saa' = A + N ea^2,  Sbb' = B + N eb^2
//    (A, B the exact centred sums). With x = N ea^2 / A and y = N eb^2 / B,
//    |c' - ce| <= (x + y + xy)/2 + sqrt(xy) <= x + y + xy, and
//    x <= N u^2 mean(a)^2 / A = u^2 (sum a)^2 / VA, y likewise.
// So |c - c~| <= 3(N + 8)u + 4u + x + y + xy. eps adds 4u more, so that
// c~ + eps and c~ - eps, each rounded once (by at most u(1 + eps) < 2u),
// still bound c from above and below, and is taken 2^-20 larger to cover
// the rounding of eps itself (all its terms are positive).
//
// The rule of the search follows: let L be the greatest c~ - eps. The
// place q that gives L has c >= L, so the best literal value c* >= L, and
// every place whose c equals c* has c~ + eps >= c* >= L. The places with
// c~ + eps >= L (and above 0) therefore hold every place that can be the
// best, ties included; computing them the literal way in search order,
// strictly greater winning, gives the first best exactly.
//
// The screen runs where its integer sums are exact in the widths it uses:
// grey pictures (means subtracted) whose values over the places span at
// most 256 levels each (shifted to [-128, 127], products fit 16-bit
// multiply-adds) and overlaps of fewer than 2^17 pixels (sums of products
// fit 32 bits). Elsewhere, and when too many places stay in question, the
// caller tries every place.
//
// The bound is computed in one place, the `screen` kernel
// (analysis/correlation.kernels.cpp). The sums of products (sum ab of every
// place) come from the direct kernel, place by place, or, where the window
// holds so many places that this costs more, from one number-theoretic
// transform of the whole window (analysis/correlation_transform.cpp). Both
// give the exact integers, so the bound above holds whichever ran; measured
// costs choose (analysis/correlation_costs.hpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/correlation_costs.hpp"
#include "analysis/correlation_loops.hpp"
#include "analysis/correlation_search.hpp"
#include "core/basics.hpp"
#include "core/pixel_loops.hpp"
#include "core/threads.hpp"

namespace verdanta::detail {
namespace {

constexpr i64 most_pixels = (i64{1} << 17) - 1;
constexpr i64 levels = 256;

// Column by column, the sums of a plane's values and of their squares over
// a range of rows, kept up to date as the range moves (rows of places that
// follow each other move it by a row or so).
class column_sums {
public:
    explicit column_sums(const plane& p)
        : p_(p), sum_(static_cast<std::size_t>(p.width()) + 1), squares_(sum_.size()), column_(sum_.size()),
          column_squares_(sum_.size()) {}

    // Covers rows y1..y2 of the plane.
    void rows(i64 y1, i64 y2) {
        if (y1 > hi_ || y2 < lo_) {  // nothing in common: start afresh
            std::fill(column_.begin(), column_.end(), 0);
            std::fill(column_squares_.begin(), column_squares_.end(), 0);
            lo_ = y1, hi_ = y1 - 1;
        }
        while (lo_ < y1) add(lo_++, -1);
        while (lo_ > y1) add(--lo_, 1);
        while (hi_ < y2) add(++hi_, 1);
        while (hi_ > y2) add(hi_--, -1);
        for (std::size_t x = 0; x + 1 < sum_.size(); ++x) {
            sum_[x + 1] = sum_[x] + column_[x];
            squares_[x + 1] = squares_[x] + column_squares_[x];
        }
    }
    // Over columns x1..x2 of the rows covered.
    i64 sum(i64 x1, i64 x2) const { return sum_[x2 + 1 - p_.x0()] - sum_[x1 - p_.x0()]; }
    i64 squares(i64 x1, i64 x2) const { return squares_[x2 + 1 - p_.x0()] - squares_[x1 - p_.x0()]; }

    // The first area's sums over columns x1..x2 of the rows covered.
    screen_area area(i64 x1, i64 x2) const {
        const i64 n = (x2 - x1 + 1) * (hi_ - lo_ + 1), s = sum(x1, x2);
        return {static_cast<double>(n), static_cast<double>(s), static_cast<double>(s + n * p_.base()),
                static_cast<double>(n * squares(x1, x2) - s * s)};
    }

private:
    void add(i64 y, i64 sign) {
        const std::int16_t* row = p_.at(p_.x0(), y);
        for (std::size_t x = 0; x + 1 < sum_.size(); ++x) {
            const i64 v = row[x];
            column_[x] += sign * v, column_squares_[x] += sign * v * v;
        }
    }

    const plane& p_;
    std::vector<i64> sum_, squares_;  // prefix sums of the columns: sum_[x] over columns before x
    std::vector<i64> column_, column_squares_;
    i64 lo_ = 0, hi_ = -1;
};

// What a call keeps between calls on the same thread: the planes' storage
// and the screen of every place.
struct screen_store {
    std::vector<std::int16_t> a, b, window;
    std::vector<std::int32_t> dots;
    std::vector<double> low, high;  // of every place
};

// The second areas' sums of a group of places that start at columns x .. x + n - 1.
struct second_sums {
    std::vector<double> sum, squares;
    std::vector<std::int32_t> dots;

    void of(const column_sums& c, i64 x, i64 w, i64 n) {
        sum.resize(static_cast<std::size_t>(n)), squares.resize(static_cast<std::size_t>(n));
        for (i64 k = 0; k < n; ++k) {
            sum[k] = static_cast<double>(c.sum(x + k, x + k + w - 1));
            squares[k] = static_cast<double>(c.squares(x + k, x + k + w - 1));
        }
    }
};

// The greatest of the values that are numbers; minus infinity when none is.
// Four running maxima, so that no comparison waits for the one before.
double greatest(const std::vector<double>& v) {
    constexpr double none = -std::numeric_limits<double>::infinity();
    double m[4] = {none, none, none, none};
    std::size_t i = 0;
    for (; i + 4 <= v.size(); i += 4)
        for (std::size_t l = 0; l < 4; ++l) m[l] = v[i + l] > m[l] ? v[i + l] : m[l];
    for (; i < v.size(); ++i) m[0] = v[i] > m[0] ? v[i] : m[0];
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

}  // namespace

std::optional<plane> plane::of(const image_basic& im, i64 x0, i64 x1, i64 y0, i64 y1,
                               std::vector<std::int16_t>& store) {
    int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
    const auto& loops = kernels<pixel_loops>();
    for (i64 y = y0; y <= y1; ++y) {
        const int* row = im.pixels.data() + y * i64{im.width} + x0;
        lo = loops.min(row, static_cast<std::size_t>(x1 - x0 + 1), lo);
        hi = loops.max(row, static_cast<std::size_t>(x1 - x0 + 1), hi);
    }
    if (i64{hi} - lo >= levels) return std::nullopt;
    plane p;
    p.x0_ = x0, p.y0_ = y0, p.w_ = x1 - x0 + 1, p.h_ = y1 - y0 + 1, p.stride_ = (p.w_ + row_padding + 15) / 16 * 16;
    p.base_ = i64{lo} + levels / 2;
    store.assign(static_cast<std::size_t>(p.h_ * p.stride_ + row_padding), 0);
    p.values_ = store.data();
    for (i64 y = 0; y < p.h_; ++y) {
        const int* row = im.pixels.data() + (y0 + y) * i64{im.width} + x0;
        std::int16_t* out = store.data() + y * p.stride_;
        for (i64 x = 0; x < p.w_; ++x) out[x] = static_cast<std::int16_t>(row[x] - p.base_);
    }
    return p;
}

std::optional<std::pair<double, double>> screened_coefficient(const image_basic& a, const image_basic& b,
                                                              const axis_overlap& ox, const axis_overlap& oy) {
    if (!grey(a.color_mode) || !grey(b.color_mode) || ox.length() * oy.length() > most_pixels) return std::nullopt;
    std::vector<std::int16_t> store_a, store_b;
    const i64 bx = ox.lo + ox.shift, by = oy.lo + oy.shift, w = ox.length(), h = oy.length();
    const std::optional<plane> pa = plane::of(a, ox.lo, ox.hi, oy.lo, oy.hi, store_a);
    const std::optional<plane> pb = plane::of(b, bx, bx + w - 1, by, by + h - 1, store_b);
    if (!pa || !pb) return std::nullopt;
    std::int32_t dot[dot_places];
    kernels<correlation_loops>().dots(pa->at(ox.lo, oy.lo), pa->stride(), pb->at(bx, by), pb->stride(), w, h, dot);
    column_sums ca(*pa), cb(*pb);
    ca.rows(oy.lo, oy.hi);
    cb.rows(by, by + h - 1);
    const screen_area first = ca.area(ox.lo, ox.hi);
    if (first.centred == 0) return std::nullopt;
    second_sums second;
    second.of(cb, bx, w, 1);
    double low, high;
    kernels<correlation_loops>().screen(first, second.sum.data(), second.squares.data(), dot,
                                        static_cast<double>(pb->base()), 1, &low, &high);
    if (std::isnan(low)) return std::nullopt;
    return std::pair{low, high};
}

std::optional<best_place> screened_search(const image_basic& a, const image_basic& b, const search_places& places,
                                          search_way way, search_way& taken) {
    if (!grey(a.color_mode) || !grey(b.color_mode)) return std::nullopt;
    const std::vector<axis_offset>&xs = places.xs, &ys = places.ys;
    // The regions of both pictures that the places cover.
    i64 ax0 = xs[0].o.lo, ax1 = xs[0].o.hi, bx0 = ax0 + xs[0].o.shift, bx1 = ax1 + xs[0].o.shift, w = 0;
    for (const axis_offset& x : xs) {
        ax0 = std::min(ax0, x.o.lo), ax1 = std::max(ax1, x.o.hi), w = std::max(w, x.o.length());
        bx0 = std::min(bx0, x.o.lo + x.o.shift), bx1 = std::max(bx1, x.o.hi + x.o.shift);
    }
    i64 ay0 = ys[0].o.lo, ay1 = ys[0].o.hi, by0 = ay0 + ys[0].o.shift, by1 = ay1 + ys[0].o.shift, h = 0;
    for (const axis_offset& y : ys) {
        ay0 = std::min(ay0, y.o.lo), ay1 = std::max(ay1, y.o.hi), h = std::max(h, y.o.length());
        by0 = std::min(by0, y.o.lo + y.o.shift), by1 = std::max(by1, y.o.hi + y.o.shift);
    }
    if (w * h > most_pixels) return std::nullopt;
    thread_local screen_store store;
    const std::optional<plane> pa = plane::of(a, ax0, ax1, ay0, ay1, store.a);
    if (!pa) return std::nullopt;
    const std::optional<plane> pb = plane::of(b, bx0, bx1, by0, by1, store.b);
    if (!pb) return std::nullopt;

    // Every place screened; each thread takes a band of rows of places, so
    // that its column sums move a row at a time.
    const std::size_t columns = xs.size(), rows = ys.size(), count = places.count();
    const bool tabled = way != search_way::screen_direct &&
                        transform_table(*pa, *pb, b, places, way == search_way::screen_transform, store.window,
                                        store.dots);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    store.low.assign(count, nan), store.high.assign(count, nan);
    // The tasks may run on other threads, whose own `store` is another one.
    const std::int32_t* table = store.dots.data();
    double* const low = store.low.data();
    double* const high = store.high.data();
    const auto& loops = kernels<correlation_loops>();
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
        threads_for(static_cast<i64>(count) * costs::screen_place_steps(tabled, w, h)), rows));
    const std::size_t per = (rows + threads - 1) / threads;
    parallel_for(threads, threads, [&](std::size_t band) {
        column_sums ca(*pa), cb(*pb);
        second_sums second;
        for (std::size_t r = band * per; r < std::min(rows, (band + 1) * per); ++r) {
            const axis_overlap& oy = ys[r].o;
            const i64 by = oy.lo + oy.shift, h = oy.length();
            ca.rows(oy.lo, oy.hi);
            cb.rows(by, by + h - 1);
            for (const offset_group& g : places.groups) {
                const axis_overlap& ox = xs[g.begin].o;
                const i64 gw = ox.length(), n = static_cast<i64>(g.end - g.begin), bx = ox.lo + ox.shift;
                const screen_area first = ca.area(ox.lo, ox.hi);
                if (first.centred == 0) continue;  // a flat first area: not a number at every place
                second.of(cb, bx, gw, n);
                const std::int32_t* d = nullptr;
                if (tabled) {
                    d = table + r * columns + g.begin;
                }
                else {
                    second.dots.resize(static_cast<std::size_t>((n + dot_places - 1) / dot_places * dot_places));
                    for (i64 k0 = 0; k0 < n; k0 += dot_places)
                        loops.dots(pa->at(ox.lo, oy.lo), pa->stride(), pb->at(bx + k0, by), pb->stride(), gw, h,
                                   second.dots.data() + k0);
                    d = second.dots.data();
                }
                loops.screen(first, second.sum.data(), second.squares.data(), d, static_cast<double>(pb->base()), n,
                             low + r * columns + g.begin, high + r * columns + g.begin);
            }
        }
    });

    // The places that may be the best, in search order.
    const double least_best = greatest(store.low);
    std::vector<std::size_t> open;
    const std::size_t most_open = way == search_way::chosen ? costs::most_open(count) : count;
    for (std::size_t i = 0; i < count; ++i) {
        const double reach = store.high[i];  // not a number for flat areas: never open
        if (reach >= least_best && reach > 0.0) {
            if (open.size() == most_open) return std::nullopt;
            open.push_back(i);
        }
    }
    std::vector<double> exact(open.size());
    parallel_for(open.size(), threads_for(static_cast<i64>(open.size()) * w * h * costs::literal_pixel_steps),
                 [&](std::size_t k) { exact[k] = coefficient(a, b, xs[open[k] % columns].o, ys[open[k] / columns].o); });
    best_place best;
    for (std::size_t k = 0; k < open.size(); ++k)
        if (exact[k] > best.value) best = {exact[k], xs[open[k] % columns].d, ys[open[k] / columns].d};
    taken = tabled ? search_way::screen_transform : search_way::screen_direct;
    return best;
}

}  // namespace verdanta::detail
