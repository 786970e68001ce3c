// What a file may make a reader or writer allocate. The built-in pixel
// ceiling is public (verdanta/limits.hpp), so that programs check what the
// readers check; a program may lower it for a thread (scoped_image_limits).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/thread_ceiling.hpp"
#include "diag.hpp"
#include "verdanta/limits.hpp"

namespace verdanta::detail {

using verdanta::max_pixels;

// The one ceiling check of every reader: true when the picture is within the
// thread's ceiling, else false after the refusal line (code too_large).
inline bool within_ceiling(const diag& log, std::uint64_t width, std::uint64_t height) {
    if (fits_thread_ceiling(width, height)) return true;
    log.error(diagnostic_code::too_large, "Image size ", width, "*", height, " exceeds the limit of ",
              thread_pixel_ceiling(), " pixels");
    return false;
}

// The file bytes that the readers and writers move per call: whole rows or
// strips at a time, without a buffer as large as the picture.
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

}  // namespace verdanta::detail
