// Images and arrays: verdanta.Image's pixels as an int32 numpy array in
// place (the library's rows seen with a negative row stride, so that array
// row 0 is the picture's top row), and arrays made into images.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>

#include "verdanta/image_basic.hpp"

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

// An operation's image argument: a verdanta.Image, or the whole view of one,
// used in place; any other array through a copy kept in `held`.
const image_basic& image_arg(py::handle obj, std::optional<image_basic>& held);

// A new Python image that owns `im`, and the array that shares its pixels.
py::array array_owning(image_basic&& im);

}  // namespace verdanta_python
