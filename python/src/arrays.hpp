// Images and arrays: verdanta.Image's pixels as an int32 numpy array in
// place (the library's rows seen with a negative row stride, so that array
// row 0 is the picture's top row), and arrays made into images.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>

#include "verdanta/image_basic.hpp"
#include "verdanta/image_view.hpp"

namespace verdanta_python {

namespace py = pybind11;

// The image's pixels (`owner` is a Python verdanta.Image) as an int32 array,
// top row first, sharing the memory and keeping `owner` alive.
py::array array_of(py::handle owner);

// A new image holding the values of a 2-D integer (or boolean) array, rows
// reversed into the library's order. mode: the colour mode, or by default 2
// for 16-bit arrays and 1 for any other. A verdanta.Image is copied as it is.
// Raises TypeError or ValueError for an array that makes no image.
image_basic image_from_array(py::handle obj, std::optional<int> mode);

// Whether obj is a verdanta.Image, or the whole array view of one.
bool is_image(py::handle obj);

// An operation's image argument: a verdanta.Image, or the whole view of one,
// used in place; any other array through a copy kept in `held`.
const image_basic& image_arg(py::handle obj, std::optional<image_basic>& held);

// A new Python image that owns `im`, and the array that shares its pixels.
py::array array_owning(image_basic&& im);

// A 2-D integer or boolean array (or an (H, W, 3) one, a colour view), seen
// as the library's views see pixels, top row first as numpy indexes it.
struct samples {
    verdanta::image_view view;  // over `array`'s memory
    py::array array;            // the array itself, or the one copy made of it
};

// The samples of `obj`: in place wherever its rows hold contiguous samples
// of a type the views take (uint8 and bool, uint16, int32, in the machine's
// byte order) at any row stride, negative too; otherwise one copy, of the
// same type in the machine's byte order and C order (column strides,
// Fortran order, another byte order), or as int32 (other integer types,
// whose values must then fit). Raises TypeError or ValueError for an array
// that makes no picture.
samples samples_of(py::handle obj);

// `s` cut to the rectangle rect (x, y, width, height, y counted from the
// top row; None the whole array). A rectangle that reaches beyond the array
// takes its samples into a new array of the rectangle's size, 0 beyond.
samples samples_over(const samples& s, py::handle rect);

}  // namespace verdanta_python
