// What the parts of the correlation search share: the places of a search,
// the literal coefficient of one place, the 16-bit planes of the screen,
// and the ways a search can take.
//  - analysis/correlation.cpp: the public calls and the search that tries
//    every place;
//  - analysis/correlation_screen.cpp: the screened search and its proof;
//  - analysis/correlation_transform.cpp: the screen's sums of products from
//    one number-theoretic transform;
//  - analysis/correlation_costs.hpp: the measured prices that choose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/basics.hpp"
#include "verdanta/image_basic.hpp"

namespace verdanta::detail {

// One axis of the overlap: [lo, hi] in the first image, plus shift in the second.
struct axis_overlap {
    i64 lo, hi, shift;
    i64 length() const { return hi - lo + 1; }
};

// An offset of one axis whose overlap is not empty.
struct axis_offset {
    i64 d;
    axis_overlap o;
};

// Offsets xs[begin, end) that follow each other and have the same overlap
// in the first image: their places in one row share the first area.
struct offset_group {
    std::size_t begin, end;
};

// The places of a search: the offsets of each axis whose overlap is not
// empty, in search order (rows of ys, each in the order of xs), and the
// groups of xs, in order.
struct search_places {
    std::vector<axis_offset> xs, ys;
    std::vector<offset_group> groups;
    std::size_t count() const { return xs.size() * ys.size(); }
};

// The groups of xs, in order, covering it.
std::vector<offset_group> groups_of(const std::vector<axis_offset>& xs);

// The first best place of a search: its coefficient (0 when no place gave
// one above 0) and its offset.
struct best_place {
    double value = 0.0;
    i64 dx = 0, dy = 0;
};

// The coefficient of one place by the literal steps: the means from average,
// the three sums in double, row by row, left to right; 0 for a single
// pixel, not a number for an empty overlap.
double coefficient(const image_basic& a, const image_basic& b, const axis_overlap& ox, const axis_overlap& oy);

// The ways of a search; all give the same result. `chosen` lets the costs
// (analysis/correlation_costs.hpp) pick; the others are for the tests,
// which force one and read which ran.
enum class search_way {
    chosen,
    every_place,       // every place's literal sums, lanes side by side
    screen_direct,     // the screen, its sums of products place by place
    screen_transform,  // the screen, its sums of products from one transform
};

// The first best place of r2 moved by every offset of `offsets` (rows of
// dy first, each in the order of dx) against r1. A forced way runs
// wherever it applies, whatever it costs; where it does not, the search
// takes the next that does (screen_transform, screen_direct, every_place).
// Writes the way that ran to *taken unless taken is null, every_place when
// no place has an overlap.
best_place search(const image_basic& a, const image_basic& b, const rect_range& r1, const rect_range& r2,
                  const rect_range& offsets, search_way way = search_way::chosen, search_way* taken = nullptr);

// A region of one picture as 16-bit values v - base in [-128, 127], rows
// padded with 0, in storage that the caller keeps (and reuses: fresh pages
// cost more than the work on them on some systems).
class plane {
public:
    // Rows past each row's end that correlation_dots may read.
    static constexpr i64 row_padding = 48;

    // The columns x0..x1 and rows y0..y1 of im; nothing when their values
    // span more than 256 levels.
    static std::optional<plane> of(const image_basic& im, i64 x0, i64 x1, i64 y0, i64 y1,
                                   std::vector<std::int16_t>& store);

    const std::int16_t* at(i64 x, i64 y) const { return values_ + (y - y0_) * stride_ + (x - x0_); }
    i64 stride() const { return stride_; }
    i64 base() const { return base_; }
    i64 x0() const { return x0_; }
    i64 y0() const { return y0_; }
    i64 width() const { return w_; }
    i64 height() const { return h_; }

private:
    i64 x0_ = 0, y0_ = 0, w_ = 0, h_ = 0, stride_ = 0, base_ = 0;
    const std::int16_t* values_ = nullptr;
};

// The sums of products of every place (rows of ys, each in the order of xs)
// in dots, from one transform of the planes' values (analysis/
// correlation_transform.cpp); window is the caller's storage. True when it
// ran: when the places' overlaps are cut from one span of the first plane,
// no sum can wrap, and, unless forced, when it costs less than summing
// each place.
bool transform_table(const plane& pa, const plane& pb, const image_basic& b, const search_places& places,
                     bool forced, std::vector<std::int16_t>& window, std::vector<std::int32_t>& dots);

// The screen of one place whose overlap lies inside both pictures: the
// bounds (low, high) that the search takes the literal coefficient to lie
// within; nothing where the screen does not run or an area is flat. For the
// tests of the bound.
std::optional<std::pair<double, double>> screened_coefficient(const image_basic& a, const image_basic& b,
                                                              const axis_overlap& ox, const axis_overlap& oy);

// The first best place, found by screening every place with exact integer
// sums and computing the literal coefficient only where it may be the
// best; `way` is chosen, screen_direct or screen_transform, and the way
// that ran goes to *taken. Nothing when the pictures lie outside what the
// screen handles or, with `chosen`, when so many places stay in question
// that trying them all is cheaper.
std::optional<best_place> screened_search(const image_basic& a, const image_basic& b, const search_places& places,
                                          search_way way, search_way& taken);

}  // namespace verdanta::detail
