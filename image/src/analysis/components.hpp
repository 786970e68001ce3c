// Connected-component labelling, shared by image_basic's door and the views',
// with the region table measured on the way when one is asked for.
#pragma once

#include "core/basics.hpp"
#include "verdanta/geometry.hpp"
#include "verdanta/image_view.hpp"
#include "verdanta/regions.hpp"

namespace verdanta::detail {

// Labels the regions of samples at or above threshold in `source` (1
// channel, any sample type) over r, in the view's rows and columns
// (positions outside the source read 0), joined to 8 neighbours or to 4
// (connectivity, 4 or 8, not checked). Regions are numbered 1, 2, ... in the
// order in which the scan, row 0 up and each row from column 0, meets their
// first positions. Writes out_w by out_h labels (cut to r's size), row oy at
// out + oy * out_stride (out may be null when out_w or out_h is 0). With a
// table, measures every position of r into it as `options` asks (the
// intensity view, when given, of the source's size and grey: not checked
// here). The rows are cut into `stripes` bands (0: one per thread), each
// labelled and measured on its own and then joined; results are the same
// for every count, which tests check on pictures too small for threads.
// Returns the number of regions; throws std::length_error for an area
// beyond 32-bit run counts or a measured r of more than 2^32 - 1 positions,
// std::bad_alloc when memory cannot be had.
int label_components(const image_view& source, const rect_range& r, int threshold, int connectivity, int* out,
                     i64 out_stride, i64 out_w, i64 out_h, region_table* table = nullptr,
                     const region_options* options = nullptr, i64 stripes = 0);

}  // namespace verdanta::detail
