// What a border trace sees: a source image read through a threshold and a
// rectangle, its bit planes, and the output image that it marks. Shared by
// the tracers, border and labeling.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include "analysis/bit_plane.hpp"
#include "core/basics.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_view.hpp"

namespace verdanta::detail {

// The source (image_basic's pixels, or a view of 1 channel of any sample
// type) seen through a threshold and a rectangle, and the output over the
// rectangle. Region pixels are the bright positions inside the
// rectangle (bright: a source value at or above the threshold, 0 outside
// the source); output pixel (x - x1, y - y1) lies over source position
// (x, y), and output positions beyond the output image are neither read
// nor written. Holds pointers into both images, which must outlive it and
// keep their sizes.
class trace_field {
public:
    // What the field is for.
    enum class use {
        // Single traces: every read goes through the source and the rectangle.
        trace,
        // A scan of the whole rectangle (border, labeling): planes of the
        // region and of the marks (see plane()), whose building pays back
        // over many traces.
        scan,
    };

    // Throws std::bad_alloc when the planes' memory cannot be had. With
    // planes, marks must be written through mark() or mark_bit().
    trace_field(const image_basic& source, const rect_range& r, int threshold, image_basic& output,
                use purpose = use::trace);
    // The same over a view of 1 channel, its rows and columns as positions;
    // the output is ow x oh ints, row oy at out + oy * out_stride.
    trace_field(const image_view& source, const rect_range& r, int threshold, int* out, i64 out_stride, i64 ow,
                i64 oh, use purpose = use::trace);

    // The source value at (x, y), 0 outside the source.
    int value(i64 x, i64 y) const {
        return x >= 0 && y >= 0 && x < sw_ && y < sh_ ? src_.sample(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))
                                                    : 0;
    }
    bool bright(i64 x, i64 y) const { return value(x, y) >= threshold_; }
    // Whether (x, y) is a region pixel.
    bool region(i64 x, i64 y) const {
        if (plane_) return plane_->in_frame(x, y) && plane_->bit(plane_->index(x, y));
        return x >= x1_ && x <= x2_ && y >= y1_ && y <= y2_ && bright(x, y);
    }
    // Whether the output pixel over (x, y) is non-zero or marked (false
    // beyond the output).
    bool marked(i64 x, i64 y) const {
        if (marks_ && marks_->covers(x, y)) return marks_->bit(marks_->index(x, y));
        const int* m = output_at(x, y);
        return m && *m != 0;
    }
    // Marks the output pixel over (x, y) with `value`, when there is one.
    void mark(i64 x, i64 y, int value) {
        if (marks_ && marks_->covers(x, y)) mark(x, y, marks_->index(x, y), value);
        else if (int* m = output_at(x, y)) *m = value;
    }
    // The same for a position that the planes cover, i = plane()->index(x, y).
    void mark(i64 x, i64 y, i64 i, int value) {
        if (mark_bit(x, y, i, value != 0)) out_[(x - x1_) + (y - y1_) * out_stride_] = value;
    }
    // For a caller that keeps the mark's value elsewhere: records in marks()
    // whether the output pixel over (x, y) (which the planes cover, i its
    // index) is marked non-zero, and returns true; returns false, changing
    // nothing, when the output has no pixel there.
    bool mark_bit(i64 x, i64 y, i64 i, bool on) {
        // Planes lie inside the rectangle, so never left of or above the output.
        if (x - x1_ >= ow_ || y - y1_ >= oh_) return false;
        marks_->assign(i, on);
        return true;
    }

    // With a threshold above 0 and a rectangle that meets the source, a scan
    // gets two planes over the rectangle's part inside the source: plane()
    // holds the region, marks() which output pixels are non-zero or marked
    // (0 beyond the output). Both are null otherwise, and every read goes
    // through the source and the rectangle.
    const bit_plane* plane() const { return plane_ ? &*plane_ : nullptr; }
    const bit_plane* marks() const { return marks_ ? &*marks_ : nullptr; }

    int threshold() const { return threshold_; }
    i64 source_width() const { return sw_; }
    i64 source_height() const { return sh_; }
    // Row y of the source (0 <= y < source_height()), for a source of int
    // samples aligned to them (image_basic's, as labeling reads them).
    const int* source_row(i64 y) const { return reinterpret_cast<const int*>(src_.row(static_cast<std::uint32_t>(y))); }
    // The rectangle's bounds, as passed.
    i64 x1() const { return x1_; }
    i64 x2() const { return x2_; }
    i64 y1() const { return y1_; }
    i64 y2() const { return y2_; }
    i64 output_width() const { return ow_; }
    i64 output_height() const { return oh_; }
    // The output pixel over source position (x, y), or null beyond the output.
    const int* output_at(i64 x, i64 y) const {
        return in_output(x, y) ? out_ + (x - x1_) + (y - y1_) * out_stride_ : nullptr;
    }
    int* output_at(i64 x, i64 y) { return in_output(x, y) ? out_ + (x - x1_) + (y - y1_) * out_stride_ : nullptr; }
    // Row oy of the output (0 <= oy < output_height()). Writing through it
    // leaves marks() behind: only for work after the traces that read them,
    // or on rows that they no longer read.
    int* output_row(i64 oy) { return out_ + oy * out_stride_; }

private:
    bool in_output(i64 x, i64 y) const { return x >= x1_ && y >= y1_ && x - x1_ < ow_ && y - y1_ < oh_; }

    image_view src_;
    i64 sw_, sh_;
    i64 x1_, x2_, y1_, y2_;
    int threshold_;
    int* out_;
    i64 out_stride_;  // ints from one output row to the next
    i64 ow_, oh_;
    std::optional<bit_plane> plane_, marks_;
};

class kept_marks;

// Follows the border from (x, y) under 8-connectivity with first code
// `code` (0 to 7), marking it with `mark`; the result is the count of marks,
// as border_trace8 gives it, capped at INT_MAX.
int trace8(trace_field& f, i64 x, i64 y, int mark, int code);
// The same with the marks' values kept in `kept` instead of the output
// (marks() still records them), for a start that the planes cover.
int trace8(trace_field& f, kept_marks& kept, i64 x, i64 y, int mark, int code);

// Which border a trace that starts at a position begins on.
enum class trace_start {
    outer,  // the left neighbour is dim: an outer border met at its first pixel
    hole,   // the left neighbour is bright, the right one dim (the left side of a hole, say)
};

// Calls visit(x, start) for every bright position of row y with
// x_lo <= x <= x_hi whose left or right source neighbour is dim, in
// ascending x. Only such positions can start a trace, so the scan skips the
// inside of runs and everything that lies beside the source; with planes,
// x_lo..x_hi must be the rectangle's columns, and positions whose output is
// marked are skipped too, which callers pass over.
template <class Visit>
void scan_run_ends(const trace_field& f, i64 y, i64 x_lo, i64 x_hi, Visit visit) {
    auto start = [](bool left, bool right) {
        return !left ? trace_start::outer : right ? std::optional<trace_start>() : trace_start::hole;
    };
    if (const bit_plane* b = f.plane()) {
        // Bits cover exactly the columns x_lo..x_hi inside the source; the
        // neighbours beyond them are read from the source itself.
        // Marked positions are left out a word at a time; a visit may mark
        // more of the word, so the marks are read again after each.
        const std::uint64_t* w = b->row(y);
        const std::uint64_t* marked = f.marks()->row(y);
        const i64 n = b->row_words();
        for (i64 k = 0; k < n; ++k) {
            const std::uint64_t here = w[k];
            if (here == 0) continue;
            const std::uint64_t left = b->left_neighbours(y, k), right = b->right_neighbours(y, k);
            for (std::uint64_t ends = (b->run_starts(y, k) | b->run_ends(y, k)) & ~marked[k]; ends != 0;
                 ends &= ~marked[k]) {
                const int i = std::countr_zero(ends);
                ends &= ends - 1;
                const i64 x = b->x0() - 1 + k * 64 + i;
                const bool l = x == b->x0() ? f.bright(x - 1, y) : (left >> i & 1) != 0;
                const bool r = x == b->x1() ? f.bright(x + 1, y) : (right >> i & 1) != 0;
                if (const auto s = start(l, r)) visit(x, *s);
            }
        }
        return;
    }
    // Without planes (a threshold at or below 0, which few scans use) every
    // value is read with its bounds test. Beyond one column outside the
    // source all three values are 0.
    for (i64 x = std::max<i64>(x_lo, -1), end = std::min(x_hi, f.source_width()); x <= end; ++x)
        if (f.bright(x, y))
            if (const auto s = start(f.bright(x - 1, y), f.bright(x + 1, y))) visit(x, *s);
}

// Calls visit(x, y, start) for every position of the rectangle that can
// start a trace and is not yet marked, row by row in ascending x. Marks are
// read at each visit, so what an earlier trace marked is passed over.
template <class Visit>
void for_each_trace_start(const trace_field& f, Visit visit) {
    // Rows beside the source hold no position with a dim neighbour.
    const i64 y_end = std::min<i64>(f.y2(), f.source_height() - 1);
    for (i64 y = std::max<i64>(f.y1(), 0); y <= y_end; ++y)
        scan_run_ends(f, y, f.x1(), f.x2(), [&](i64 x, trace_start s) {
            if (!f.marked(x, y)) visit(x, y, s);
        });
}

}  // namespace verdanta::detail
