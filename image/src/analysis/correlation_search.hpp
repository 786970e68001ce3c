// What the parts of the correlation search share: the overlap of one axis at
// one offset, the literal coefficient of one place, and the screened search
// (analysis/correlation_screen.cpp).
#pragma once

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

// The first best place of a search: its coefficient (0 when no place gave
// one above 0) and its offset.
struct best_place {
    double value = 0.0;
    i64 dx = 0, dy = 0;
};

// The coefficient of one place by the literal steps: the means from average,
// the three sums in double, row by row, left to right.
double coefficient(const image_basic& a, const image_basic& b, const axis_overlap& ox, const axis_overlap& oy);

// The screen of one place whose overlap lies inside both pictures: the
// bounds (low, high) that the search takes the literal coefficient to lie
// within; nothing where the screen does not run or an area is flat. For the
// tests of the bound.
std::optional<std::pair<double, double>> screened_coefficient(const image_basic& a, const image_basic& b,
                                                              const axis_overlap& ox, const axis_overlap& oy);

// The first best place among the offsets xs x ys (rows of ys, each in the
// order of xs), found by screening every place with exact integer sums and
// computing the literal coefficient only where it may be the best. Nothing
// when the pictures lie outside what the screen handles, or when so many
// places stay in question that trying them all is cheaper.
std::optional<best_place> screened_search(const image_basic& a, const image_basic& b,
                                          const std::vector<axis_offset>& xs, const std::vector<axis_offset>& ys);

}  // namespace verdanta::detail
