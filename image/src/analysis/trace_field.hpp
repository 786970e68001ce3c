// What a border trace sees: a source image read through a threshold and a
// rectangle, and the output image that it marks. Shared by the tracers,
// border and labeling.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "verdanta/image_basic.hpp"

namespace verdanta::detail {

// Brightness of the positions x0..x1, y0..y1 of a source (inside it), one bit
// each, inside a frame of 0 bits, so that every neighbour of those positions
// can be looked up without a bounds test. Dense enough to stay in the cache
// while traces wander over a large picture.
class bright_bits {
public:
    using i64 = std::int64_t;

    bright_bits(const image_basic& source, i64 x0, i64 x1, i64 y0, i64 y1, int threshold);

    bool in_frame(i64 x, i64 y) const { return x >= x0_ - 1 && x <= x1_ + 1 && y >= y0_ - 1 && y <= y1_ + 1; }
    i64 index(i64 x, i64 y) const { return (y - y0_ + 1) * stride_ + (x - x0_ + 1); }
    bool bit(i64 i) const { return (words_[static_cast<std::size_t>(i >> 6)] >> (i & 63)) & 1u; }
    // The words of row y; bit c of the row is position x0 - 1 + c.
    const std::uint64_t* row(i64 y) const { return words_.data() + (y - y0_ + 1) * (stride_ >> 6); }
    i64 row_words() const { return stride_ >> 6; }
    i64 stride() const { return stride_; }

    i64 x0_, x1_, y0_, y1_;

private:
    i64 stride_;  // bits per row, a multiple of 64
    std::vector<std::uint64_t> words_;
};

class trace_field {
public:
    using i64 = std::int64_t;

    trace_field(const image_basic& source, const rect_range& r, int threshold, image_basic& output,
                const bright_bits* bits = nullptr)
        : src_(source.pixels.data()), sw_(source.width), sh_(source.height),
          x1_(r.x1), x2_(r.x2), y1_(r.y1), y2_(r.y2), threshold_(threshold),
          out_(output.pixels.data()), ow_(output.width), oh_(output.height),
          ix1_(std::max(x1_ + 1, i64{1})), ix2_(std::min({x2_ - 1, sw_ - 2, x1_ + ow_ - 2})),
          iy1_(std::max(y1_ + 1, i64{1})), iy2_(std::min({y2_ - 1, sh_ - 2, y1_ + oh_ - 2})), bits_(bits) {}

    // Whether all eight neighbours of (x, y) lie inside the rectangle, the
    // source and the output, so that they can be read without any test.
    bool inner(i64 x, i64 y) const { return x >= ix1_ && x <= ix2_ && y >= iy1_ && y <= iy2_; }

    // The source value, 0 outside the source.
    int value(i64 x, i64 y) const {
        return x >= 0 && y >= 0 && x < sw_ && y < sh_ ? src_[x + y * sw_] : 0;
    }
    bool bright(i64 x, i64 y) const { return value(x, y) >= threshold_; }
    // A bright position inside the rectangle.
    bool region(i64 x, i64 y) const {
        if (bits_) return bits_->in_frame(x, y) && bits_->bit(bits_->index(x, y));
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
    i64 ix1_, ix2_, iy1_, iy2_;
    // With a threshold above 0 the region is the bright part of the
    // rectangle inside the source, which these bits then hold.
    const bright_bits* bits_;
};

// Follows the border from (x, y) under 8-connectivity, marking it; the result
// is the count of marks, as border_trace8 gives it.
int trace8(const trace_field& f, std::int64_t x, std::int64_t y, int mark, int code);

// Brings the output pixels of row y (and its source pixels, unless bits
// stand for them) toward the cache. A scan calls it for a row well below the
// one it reads: traces started there run down into the rows below.
inline void prefetch_row(const trace_field& f, std::int64_t y, std::int64_t x_lo, std::int64_t x_hi) {
    using i64 = std::int64_t;
    const i64 sx0 = std::max<i64>(x_lo, 0), sx1 = std::min<i64>(x_hi, f.sw_ - 1);
    if (!f.bits_ && y >= 0 && y < f.sh_)
        for (i64 x = sx0; x <= sx1; x += 16) __builtin_prefetch(f.src_ + x + y * f.sw_);
    const i64 oy = y - f.y1_, ox0 = std::max<i64>(x_lo - f.x1_, 0), ox1 = std::min<i64>(x_hi - f.x1_, f.ow_ - 1);
    if (oy >= 0 && oy < f.oh_)
        for (i64 x = ox0; x <= ox1; x += 16) __builtin_prefetch(f.out_ + x + oy * f.ow_, 1);
}

// Calls visit(x, bright_left, bright_right) for every bright position of row y
// with x_lo <= x <= x_hi whose left or right source neighbour is dim, in
// ascending x. Only such positions can start a trace, so the scan skips the
// inside of runs and everything that lies beside the source.
template <class Visit>
void scan_run_ends(const trace_field& f, std::int64_t y, std::int64_t x_lo, std::int64_t x_hi, Visit visit) {
    using i64 = std::int64_t;
    if (y < 0 || y >= f.sh_) return;  // no bright position there has a dim neighbour
    if (f.bits_) {
        // Bits cover exactly the columns x_lo..x_hi inside the source; the
        // neighbours beyond them are read from the source itself.
        const bright_bits& b = *f.bits_;
        const std::uint64_t* w = b.row(y);
        const i64 n = b.row_words();
        for (i64 k = 0; k < n; ++k) {
            const std::uint64_t here = w[k];
            if (here == 0) continue;
            const std::uint64_t left = here << 1 | (k > 0 ? w[k - 1] >> 63 : 0);
            const std::uint64_t right = here >> 1 | (k + 1 < n ? w[k + 1] << 63 : 0);
            for (std::uint64_t ends = here & ~(left & right); ends != 0; ends &= ends - 1) {
                const int i = __builtin_ctzll(ends);
                const i64 x = b.x0_ - 1 + k * 64 + i;
                const bool l = x == b.x0_ ? f.bright(x - 1, y) : (left >> i & 1) != 0;
                const bool r = x == b.x1_ ? f.bright(x + 1, y) : (right >> i & 1) != 0;
                if (!l || !r) visit(x, l, r);
            }
        }
        return;
    }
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

// The bits for a scan of rectangle r at this threshold, when they can stand
// for the region (a threshold above 0 leaves everything outside the source
// dim) and the rectangle meets the source; otherwise none.
std::optional<bright_bits> make_bits(const image_basic& source, const rect_range& r, int threshold);

}  // namespace verdanta::detail
