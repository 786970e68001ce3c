// image_basic::labeling with its one setting open to tests.
#pragma once

#include "core/basics.hpp"
#include "verdanta/image_basic.hpp"

namespace verdanta::detail {

// How many rows above the row that labeling's scan has reached are left
// open, not put together behind it while it goes on: later traces seldom
// reach further up.
inline constexpr i64 default_rows_left_open = 8;

// output.labeling(source, r, threshold), with `rows_left_open` (>= 0) in
// place of default_rows_left_open; the output is the same for every value.
// Tests lower it to make traces reach rows done already.
int labeling(image_basic& output, const image_basic& source, const rect_range& r, int threshold,
             i64 rows_left_open);

}  // namespace verdanta::detail
