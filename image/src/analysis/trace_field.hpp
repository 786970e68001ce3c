// What a border trace sees: a source image read through a threshold and a
// rectangle, and the output image that it marks. Shared by the tracers,
// border and labeling.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/large_pages.hpp"
#include "verdanta/image_basic.hpp"

namespace verdanta::detail {

// One bit for each position x0..x1, y0..y1 of the rectangle's part inside the
// source, inside a frame of 0 bits, so that every neighbour of those
// positions can be looked up without a bounds test. Dense enough to stay in
// the cache while traces wander over a large picture.
class bit_plane {
public:
    using i64 = std::int64_t;

    bit_plane(i64 x0, i64 x1, i64 y0, i64 y1)
        : x0_(x0), x1_(x1), y0_(y0), y1_(y1), stride_((x1 - x0 + 3 + 63) / 64 * 64),
          words_(static_cast<std::size_t>((y1 - y0 + 3) * (stride_ / 64)), sizeof(std::uint64_t)) {}

    bool in_frame(i64 x, i64 y) const { return x >= x0_ - 1 && x <= x1_ + 1 && y >= y0_ - 1 && y <= y1_ + 1; }
    bool covers(i64 x, i64 y) const { return x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_; }
    i64 index(i64 x, i64 y) const { return (y - y0_ + 1) * stride_ + (x - x0_ + 1); }
    bool bit(i64 i) const { return (words()[i >> 6] >> (i & 63)) & 1u; }
    void assign(i64 i, bool on) {
        std::uint64_t& w = words()[i >> 6];
        w = (w & ~(std::uint64_t{1} << (i & 63))) | std::uint64_t{on} << (i & 63);
    }
    // The words of row y; bit c of the row is position x0 - 1 + c.
    std::uint64_t* row(i64 y) { return words() + (y - y0_ + 1) * (stride_ >> 6); }
    const std::uint64_t* row(i64 y) const { return words() + (y - y0_ + 1) * (stride_ >> 6); }
    i64 row_words() const { return stride_ >> 6; }
    i64 stride() const { return stride_; }

    // Sets the bits of positions a..b of row y (all 0 before) from the values
    // p[0 .. b - a]: mask64(q) gives the bits of q[0..63], keep(v) of one value.
    template <class Mask64, class Keep>
    void fill_row(i64 y, i64 a, i64 b, const int* p, Mask64 mask64, Keep keep) {
        std::uint64_t* w = row(y);
        const i64 first = a - x0_ + 1, count = b - a + 1;
        i64 j = 0;
        for (; j + 64 <= count; j += 64) {
            const std::uint64_t m = mask64(p + j);
            const i64 c = first + j;
            w[c >> 6] |= m << (c & 63);
            if ((c & 63) != 0) w[(c >> 6) + 1] |= m >> (64 - (c & 63));
        }
        for (; j < count; ++j)
            if (keep(p[j])) w[(first + j) >> 6] |= std::uint64_t{1} << ((first + j) & 63);
    }

    i64 x0_, x1_, y0_, y1_;

private:
    std::uint64_t* words() { return words_.as<std::uint64_t>(); }
    const std::uint64_t* words() const { return words_.as<std::uint64_t>(); }

    i64 stride_;  // bits per row, a multiple of 64
    // A plane is built afresh on every call: large ones on huge pages.
    large_block words_;
};

class trace_field {
public:
    using i64 = std::int64_t;

    trace_field(const image_basic& source, const rect_range& r, int threshold, image_basic& output,
                const bit_plane* bits = nullptr, bit_plane* marks = nullptr)
        : src_(source.pixels.data()), sw_(source.width), sh_(source.height),
          x1_(r.x1), x2_(r.x2), y1_(r.y1), y2_(r.y2), threshold_(threshold),
          out_(output.pixels.data()), ow_(output.width), oh_(output.height),
          ix1_(std::max(x1_ + 1, i64{1})), ix2_(std::min({x2_ - 1, sw_ - 2, x1_ + ow_ - 2})),
          iy1_(std::max(y1_ + 1, i64{1})), iy2_(std::min({y2_ - 1, sh_ - 2, y1_ + oh_ - 2})), bits_(bits),
          marks_(marks) {}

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
    // Whether the output pixel is non-zero (0 outside the output).
    bool marked(i64 x, i64 y) const {
        if (marks_ && marks_->covers(x, y)) return marks_->bit(marks_->index(x, y));
        const int* m = mark_at(x, y);
        return m && *m != 0;
    }
    // The output pixel's label: 0 when unmarked or outside the output.
    int label(i64 x, i64 y) const {
        if (marks_ && marks_->covers(x, y) && !marks_->bit(marks_->index(x, y))) return 0;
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
    // rectangle inside the source: bits_ then holds it, and marks_ tells for
    // the same positions which output pixels are non-zero.
    const bit_plane* bits_;
    bit_plane* marks_;
};

// The two planes of a scan with a threshold above 0 over a rectangle that
// meets the source; both are empty otherwise.
struct scan_planes {
    scan_planes(const image_basic& source, const rect_range& r, int threshold, const image_basic& output);
    std::optional<bit_plane> bits, marks;
    const bit_plane* bits_or_null() const { return bits ? &*bits : nullptr; }
    bit_plane* marks_or_null() { return marks ? &*marks : nullptr; }
};

// Follows the border from (x, y) under 8-connectivity, marking it; the result
// is the count of marks, as border_trace8 gives it.
int trace8(const trace_field& f, std::int64_t x, std::int64_t y, int mark, int code);

// Calls visit(x, bright_left) for every bright position of row y
// with x_lo <= x <= x_hi whose left or right source neighbour is dim, in
// ascending x. Only such positions can start a trace, so the scan skips the
// inside of runs and everything that lies beside the source; with planes it
// also skips positions whose output is marked, which callers pass over.
template <class Visit>
void scan_run_ends(const trace_field& f, std::int64_t y, std::int64_t x_lo, std::int64_t x_hi, Visit visit) {
    using i64 = std::int64_t;
    if (f.bits_) {
        // Bits cover exactly the columns x_lo..x_hi inside the source; the
        // neighbours beyond them are read from the source itself.
        // Marked positions are left out a word at a time; a visit may mark
        // more of the word, so the marks are read again after each.
        const bit_plane& b = *f.bits_;
        const std::uint64_t* w = b.row(y);
        const std::uint64_t* marked = f.marks_->row(y);
        const i64 n = b.row_words();
        for (i64 k = 0; k < n; ++k) {
            const std::uint64_t here = w[k];
            if (here == 0) continue;
            const std::uint64_t left = here << 1 | (k > 0 ? w[k - 1] >> 63 : 0);
            const std::uint64_t right = here >> 1 | (k + 1 < n ? w[k + 1] << 63 : 0);
            for (std::uint64_t ends = here & ~(left & right) & ~marked[k]; ends != 0; ends &= ~marked[k]) {
                const int i = __builtin_ctzll(ends);
                ends &= ends - 1;
                const i64 x = b.x0_ - 1 + k * 64 + i;
                const bool l = x == b.x0_ ? f.bright(x - 1, y) : (left >> i & 1) != 0;
                const bool r = x == b.x1_ ? f.bright(x + 1, y) : (right >> i & 1) != 0;
                if (!l || !r) visit(x, l);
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
        if (!l || !r) visit(x, l);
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
        if (!l || !r) visit(x, l);
    }
    for (; x <= x_hi; ++x) slow(x);
}

// Calls visit(x, y, bright_left) for every position of r that can start a
// trace and is not yet marked, row by row in ascending x. Marks are read at
// each visit, so what an earlier trace marked is passed over.
template <class Visit>
void for_each_trace_start(const trace_field& f, const rect_range& r, Visit visit) {
    // Rows beside the source hold no position with a dim neighbour.
    const std::int64_t y_end = std::min<std::int64_t>(r.y2, f.sh_ - 1);
    for (std::int64_t y = std::max<std::int64_t>(r.y1, 0); y <= y_end; ++y)
        scan_run_ends(f, y, r.x1, r.x2, [&](std::int64_t x, bool left) {
            if (!f.marked(x, y)) visit(x, y, left);
        });
}


}  // namespace verdanta::detail
