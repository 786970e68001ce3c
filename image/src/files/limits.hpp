// What a file may make a reader or writer allocate. The pixel ceiling itself
// is public (verdanta/limits.hpp), so that programs check what the readers check.
#pragma once

#include <cstddef>

#include "verdanta/limits.hpp"

namespace verdanta::detail {

using verdanta::max_pixels;
using verdanta::pixel_count_allowed;

// The file bytes that the readers and writers move per call: whole rows or
// strips at a time, without a buffer as large as the picture.
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

}  // namespace verdanta::detail
