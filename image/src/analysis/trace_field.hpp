// What a border trace sees: a source image read through a threshold and a
// rectangle, and the output image that it marks. Shared by the tracers,
// border and labeling.
#pragma once

#include <cstdint>

#include "verdanta/image_basic.hpp"

namespace verdanta::detail {

class trace_field {
public:
    using i64 = std::int64_t;

    trace_field(const image_basic& source, const rect_range& r, int threshold, image_basic& output)
        : src_(source.pixels.data()), sw_(source.width), sh_(source.height),
          x1_(r.x1), x2_(r.x2), y1_(r.y1), y2_(r.y2), threshold_(threshold),
          out_(output.pixels.data()), ow_(output.width), oh_(output.height) {}

    // The source value, 0 outside the source.
    int value(i64 x, i64 y) const {
        return x >= 0 && y >= 0 && x < sw_ && y < sh_ ? src_[x + y * sw_] : 0;
    }
    bool bright(i64 x, i64 y) const { return value(x, y) >= threshold_; }
    // A bright position inside the rectangle.
    bool region(i64 x, i64 y) const {
        return x >= x1_ && x <= x2_ && y >= y1_ && y <= y2_ && bright(x, y);
    }
    // The output pixel over source position (x, y), or null outside the output.
    int* mark_at(i64 x, i64 y) const {
        x -= x1_;
        y -= y1_;
        return x >= 0 && y >= 0 && x < ow_ && y < oh_ ? out_ + x + y * ow_ : nullptr;
    }
    // The output pixel's label: 0 when unmarked or outside the output.
    int label(i64 x, i64 y) const {
        const int* m = mark_at(x, y);
        return m ? *m : 0;
    }

    const int* src_;
    i64 sw_, sh_;
    i64 x1_, x2_, y1_, y2_;
    int threshold_;
    int* out_;
    i64 ow_, oh_;
};

// Follows the border from (x, y) under 8-connectivity, marking it; the result
// is the count of marks, as border_trace8 gives it.
int trace8(const trace_field& f, std::int64_t x, std::int64_t y, int mark, int code);

// Calls visit(x, bright_left, bright_right) for every bright position of row y
// with x_lo <= x <= x_hi whose left or right source neighbour is dim, in
// ascending x. Only such positions can start a trace, so the scan skips the
// inside of runs and everything that lies beside the source.
template <class Visit>
void scan_run_ends(const trace_field& f, std::int64_t y, std::int64_t x_lo, std::int64_t x_hi, Visit visit) {
    using i64 = std::int64_t;
    if (y < 0 || y >= f.sh_) return;  // no bright position there has a dim neighbour
    // Beyond one column outside the source all three values are 0.
    if (x_lo < -1) x_lo = -1;
    if (x_hi > f.sw_) x_hi = f.sw_;
    const int t = f.threshold_;
    auto slow = [&](i64 x) {
        if (!f.bright(x, y)) return;
        const bool l = f.bright(x - 1, y), r = f.bright(x + 1, y);
        if (!l || !r) visit(x, l, r);
    };
    // Positions whose neighbours are both inside the source are read directly.
    const i64 fast_lo = x_lo < 1 ? 1 : x_lo;
    const i64 fast_hi = x_hi > f.sw_ - 2 ? f.sw_ - 2 : x_hi;
    i64 x = x_lo;
    for (; x <= x_hi && x < fast_lo; ++x) slow(x);
    const int* row = f.src_ + y * f.sw_;
    for (; x <= fast_hi; ++x) {
        if (row[x] < t) continue;
        const bool l = row[x - 1] >= t, r = row[x + 1] >= t;
        if (!l || !r) visit(x, l, r);
    }
    for (; x <= x_hi; ++x) slow(x);
}

}  // namespace verdanta::detail
