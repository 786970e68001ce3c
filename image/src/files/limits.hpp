// What a file may make a reader or writer allocate. The built-in pixel
// ceiling is public (verdanta/limits.hpp), so that programs check what the
// readers check; a program may lower it for a thread (scoped_image_limits).
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag.hpp"
#include "verdanta/limits.hpp"

namespace verdanta::detail {

using verdanta::max_pixels;

// The current thread's pixel ceiling: max_pixels, or lower under a
// scoped_image_limits (or the caller's, on a pool thread working for it).
std::uint64_t pixel_ceiling();
void set_pixel_ceiling(std::uint64_t pixels);

// Whether a picture of width * height is within the thread's ceiling.
inline bool pixel_count_allowed(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t most = pixel_ceiling();
    return width <= most && height <= most && width * height <= most;
}

// The one ceiling check of every reader: true when the picture is within the
// thread's ceiling, else false after the refusal line (code too_large).
inline bool within_ceiling(const diag& log, std::uint64_t width, std::uint64_t height) {
    if (pixel_count_allowed(width, height)) return true;
    log.error(diagnostic_code::too_large, "Image size ", width, "*", height, " exceeds the limit of ", pixel_ceiling(),
              " pixels");
    return false;
}

// The file bytes that the readers and writers move per call: whole rows or
// strips at a time, without a buffer as large as the picture.
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

}  // namespace verdanta::detail
