// Files: reading, probing and writing pictures from Python, by path or in memory.
#pragma once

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

// The names of the formats for which `can` holds (those this build writes, or reads).
py::tuple formats_that(bool (*can)(verdanta::image_format));

}  // namespace verdanta_python
