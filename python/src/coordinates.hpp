// Rectangles, points, direction codes and transforms, in array terms.
//
// The library keeps a picture's bottom row first (its row 0); Python image
// libraries put the top row at array row 0. Array row y of a picture
// `height` rows high is therefore library row height - 1 - y, and back: that
// flip is flipped_row, and every turn between the two row orders goes
// through it.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <utility>

#include "verdanta/image_basic.hpp"

namespace verdanta_python {

namespace py = pybind11;

// Array row y as the library's row, or the library's row y as the array's,
// of a picture `height` rows high: the same flip both ways.
constexpr long long flipped_row(long long y, long long height) { return height - 1 - y; }

// v as an int; raises ValueError naming `what` when it does not fit.
int as_int(long long v, const char* what);

// The library's row for array row y of an image `height` rows high, as an int.
int library_row(long long y, std::uint32_t height);

// (x, y, width, height) with y down from the array's top row, as the
// library's rectangle over the same pixels of `im`; None is the whole image.
rect_range to_library_rect(py::handle rect, const image_basic& im);

// The array-terms (x, y, width, height) of a library rectangle of `im` with ordered bounds.
py::tuple from_library_rect(const rect_range& r, const image_basic& im);

// The (width, height) of the output image that lies over r: 0 along a
// reversed axis; raises ValueError past 2^32 - 1 pixels.
std::pair<unsigned, unsigned> size_over(const rect_range& r);

// Direction codes in array terms (0 the next row down, as in the C++ header
// with the array's rows) to the library's, which count rows upward: the
// vertical mirror, 4 - c modulo 8, for both tracers. Other codes pass as they are.
int library_code(int c);

// A 3 x 3 matrix, row by row.
using mat3 = std::array<double, 9>;

// a b.
mat3 multiply(const mat3& a, const mat3& b);

// The inverse of m; raises ValueError when m has none.
mat3 inverse(const mat3& m);

// Array rows to library rows (and back) for an image `height` rows high, as a matrix.
mat3 row_flip(std::uint32_t height);

// A 2 x 3 or 3 x 3 matrix given from Python, as a 3 x 3 one.
mat3 forward_of(py::handle matrix);

}  // namespace verdanta_python
