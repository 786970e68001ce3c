// Connected-component labelling, shared by image_basic's door and the views'.
#pragma once

#include "core/basics.hpp"
#include "verdanta/geometry.hpp"
#include "verdanta/image_view.hpp"

namespace verdanta::detail {

// Labels the regions of samples at or above threshold in `source` (1
// channel, any sample type) over r, in the view's rows and columns
// (positions outside the source read 0), joined to 8 neighbours or to 4
// (connectivity, 4 or 8, not checked). Regions are numbered 1, 2, ... in the
// order in which the scan, row 0 up and each row from column 0, meets their
// first positions. Writes out_w by out_h labels (cut to r's size), row oy at
// out + oy * out_stride. Returns the number of regions; throws
// std::length_error for an area beyond 32-bit run counts, std::bad_alloc
// when memory cannot be had.
int label_components(const image_view& source, const rect_range& r, int threshold, int connectivity, int* out,
                     i64 out_stride, i64 out_w, i64 out_h);

}  // namespace verdanta::detail
