// Regions measured and Otsu's threshold, for the module's definitions.
#pragma once

#include <pybind11/pybind11.h>

namespace verdanta_python {

// Adds _regions and threshold_otsu to the module m.
void define_regions(pybind11::module_& m);

}  // namespace verdanta_python
