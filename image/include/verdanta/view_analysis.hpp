// Analysis on views (verdanta/image_view.hpp): the library's labelling and
// border tracing on pixels in the caller's memory, of 8-bit, 16-bit or int
// samples, in the caller's row order. A sub-rectangle is a sub-view, so none takes a
// rectangle. Results are numbered and placed in the view's own scan order
// (row 0 up, each row from column 0): for a top-row-first array that is its
// index order, as scikit-image and OpenCV number theirs; for view_of(an
// image_basic) it is image_basic's own order, and the results equal its
// operations'.
//
// Refusals are lines with the code invalid_argument, as image_basic's are,
// and the result -1. An operation that thresholds refuses a colour view:
// "a colour view cannot be thresholded: pass one channel or a grey picture".
#pragma once

#include <cstdint>

#include "verdanta/image_view.hpp"

namespace verdanta {

// Takes a grey view (1 channel, any sample type), a writable view of 1
// channel of int samples of the same size (aligned to 4 bytes; any row
// stride, negative too), a threshold and a connectivity (4 or 8). Gives
// every region of samples at or above threshold, joined to the 8 neighbours
// (or to the 4 that share an edge), one label 1, 2, ..., numbered in the
// order in which the scan meets each region's first sample; writes the
// labels into `labels` (0 for samples below threshold). Returns the number
// of regions, or -1 with a line on a refusal: a connectivity other than 4
// or 8 ("connectivity N is neither 4 nor 8"), a colour source, labels of
// another type or size. The source is read whole before any label is
// written.
int connected_components(const image_view& source, const writable_image_view& labels, int threshold = 1,
                         int connectivity = 8);

// Border tracing, as image_basic's border, border_trace8 and border_trace4
// do it, on a grey view with its marks in a writable view of 1 channel of
// int samples of the same size (aligned to 4 bytes, any row stride).
// Positions are the view's columns and rows; direction codes count as
// image_basic's header gives them with the view's rows as its rows (code 0
// of the 8-connected tracer is the next row, row y + 1).
//
// Takes a grey view, its marks and a threshold. Traces every border of the
// regions of samples at or above threshold, scanning rows from row 0:
// 255 on borders begun at a sample with a dim left neighbour (outer
// borders), 128 on those begun at one with a dim right neighbour (hole
// borders), each where the marks are still 0. Returns the number of traces
// started, or -1 with a line on a refusal (a colour source, marks of
// another type or size).
int border(const image_view& source, const writable_image_view& marks, int threshold = 1);

// Takes a grey view, its marks, a start (x, y), a threshold, the mark and
// the first direction code. Follows the one border through the start as
// image_basic::border_trace8 (border_trace4) does, writing mark_value on
// each border position whose mark is still 0. Returns how many it marked,
// or -1 with a line on a refusal.
int border_trace8(const image_view& source, const writable_image_view& marks, std::uint32_t x, std::uint32_t y,
                  int threshold, int mark_value, int first_code);
int border_trace4(const image_view& source, const writable_image_view& marks, std::uint32_t x, std::uint32_t y,
                  int threshold, int mark_value, int first_code);

}  // namespace verdanta
