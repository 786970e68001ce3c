// Files: reading, probing and writing pictures from Python, by path or in memory.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace verdanta_python {

namespace py = pybind11;

// The picture at `path`; bmp_palette as the library's read option. Raises
// verdanta.Error when the library refuses it.
image_basic read_from_path(const std::string& path, bool bmp_palette);

// The picture in `data` (any contiguous buffer), called `name` in the lines;
// raises verdanta.Error when the library refuses it.
image_basic read_from_bytes(const py::buffer& data, const std::string& name, bool bmp_palette);

// What a picture's header declares: (format, width, height, color_mode,
// bits_per_sample, photometric, orientation); `source` is a path (str) or a
// buffer called `name`. Raises verdanta.Error for a header refused.
py::tuple header_of(py::handle source, const std::string& name);

// Writes `image` (an Image or an array) to `path`, or to bytes that it
// returns when path is None. format: a name, or None for the path's
// extension (TIFF without a path). Raises verdanta.Error on a refusal.
py::object write_image(py::handle image, py::object format_name, py::object path, const std::string& name, int quality,
                       int compression);

// The picture at `source` (a path, str, or a contiguous buffer called
// `name`) as a new numpy array of its own samples: uint8 or uint16, (H, W)
// for grey and (H, W, 3) red, green, blue for colour, row 0 the top row.
// as_gray makes colour grey by image_basic::convert's rule; bmp_palette as
// the library's read option. Raises
// verdanta.Error when the library refuses the picture.
py::array imread_array(py::handle source, const std::string& name, bool as_gray, bool bmp_palette);

// Writes a uint8 or uint16 array of shape (H, W) or (H, W, 3) whose rows
// hold contiguous samples in the machine's byte order (any row stride) in
// `format` (a name, or None for the path's extension) to `path`, or to
// bytes that it returns when path is None. Raises TypeError or ValueError
// for an array of another kind, verdanta.Error on a refusal.
py::object imwrite_array(py::array array, py::object format_name, py::object path, const std::string& name,
                         int quality, int compression);

// The names of the formats for which `can` holds (those this build writes, or reads).
py::tuple formats_that(bool (*can)(verdanta::image_format));

}  // namespace verdanta_python
