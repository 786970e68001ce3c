// The copy of an image through an affine transform: every pixel of this image
// takes the source pixel that the reverse mapping points to.
//
// Along a row the mapped coordinates are monotone in x (each step of the
// evaluation is a rounded, monotone operation), so the columns whose mapped
// point lies inside the source form one run, found by bisection with the very
// same evaluation. Inside the run no bounds test is needed; outside it every
// pixel is 0. Rows whose mapping is not finite go the plain way.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/mapping.hpp"
#include "core/basics.hpp"
#include "core/pixel_loops.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::i64;

// The smallest x in [0, n] at which pred holds, for pred false then true along x.
template <class P>
i64 first_true(i64 n, P pred) {
    i64 lo = 0, hi = n;
    while (lo < hi) {
        const i64 mid = lo + (hi - lo) / 2;
        if (pred(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The columns [a, b) of [0, n) at which lo < f(x) < hi, for f monotone. With
// lo = -1 and hi = the source's size (at least 1) these are exactly the
// columns whose coordinate truncates into the source.
template <class F>
std::pair<i64, i64> run_between(i64 n, F f, bool rising, double lo, double hi) {
    if (rising)
        return {first_true(n, [&](i64 x) { return f(x) > lo; }), first_true(n, [&](i64 x) { return f(x) >= hi; })};
    return {first_true(n, [&](i64 x) { return f(x) < hi; }), first_true(n, [&](i64 x) { return f(x) <= lo; })};
}

}  // namespace

void image_basic::copy(const image_basic& source, const matrix_2d& transform) {
    using namespace verdanta::detail;
    // Columns [a, b) of a row have their mapped points all inside the source:
    // the sampling loop evaluates them exactly as map_x and map_y do, with
    // the row's terms y*m1 and y*m4 computed once.
    if (&source == this) {
        // Resample the image as it was, not the part already written.
        const image_basic before = source;
        copy(before, transform);
        return;
    }
    if (width == 0) return;
    if (source.empty()) {
        // Nothing to read: every mapped point is outside.
        erase();
        return;
    }
    const std::array<double, 9> m = transform.reverse_matrix;
    const i64 w = width;
    const double sw = source.width, sh = source.height;
    const int* src = source.pixels.data();
    // A source beyond the int range has columns that a saturated coordinate
    // still reaches: only the plain way gets those right.
    const bool any_plain = source.width > INT_MAX || source.height > INT_MAX ||
                           !std::all_of(m.begin(), m.begin() + 6, [](double v) { return std::isfinite(v); });

    for (std::uint32_t y = 0; y < height; ++y) {
        int* row = pixels.data() + static_cast<std::size_t>(y) * width;
        const double yd = y;
        const double ym1 = yd * m[1], ym4 = yd * m[4];
        // map_x and map_y with the row's terms taken out; same operations, same order.
        const auto fx = [&](i64 x) { return (static_cast<double>(x) * m[0] + ym1) + m[2]; };
        const auto fy = [&](i64 x) { return (static_cast<double>(x) * m[3] + ym4) + m[5]; };
        if (any_plain || !std::isfinite(fx(0)) || !std::isfinite(fx(w - 1)) || !std::isfinite(fy(0)) ||
            !std::isfinite(fy(w - 1))) {
            for (i64 x = 0; x < w; ++x) {
                const double xd = static_cast<double>(x);
                row[x] = source.get(truncate_to_int(map_x(m, xd, yd)), truncate_to_int(map_y(m, xd, yd)));
            }
            continue;
        }
        const auto [ax, bx] = run_between(w, fx, m[0] >= 0, -1.0, sw);
        const auto [ay, by] = run_between(w, fy, m[3] >= 0, -1.0, sh);
        const i64 a = std::max(ax, ay);
        const i64 b = std::max(a, std::min(bx, by));
        std::fill(row, row + a, 0);
        kernels<pixel_loops>().sample(row, a, b, src, source.width, m.data(), ym1, ym4);
        std::fill(row + b, row + w, 0);
    }
}
