// The pixel ceiling in force on the current thread: verdanta::max_pixels,
// lowered by the scoped_image_limits guards that live on it, or on a pool
// thread the ceiling of the caller it works for (lent with its lines,
// diag.hpp's caller_context).
#pragma once

#include <cstdint>

namespace verdanta::detail {

// Takes nothing. Returns this thread's ceiling in pixels. Writes nothing.
std::uint64_t thread_pixel_ceiling();

// Takes a ceiling in pixels. Returns nothing. Writes it as this thread's
// ceiling, as it is (it can raise one: the pool restores its own after a
// call).
void set_thread_pixel_ceiling(std::uint64_t pixels);

// Takes a picture's width and height. Returns whether each and their
// product are within this thread's ceiling. Writes nothing.
inline bool fits_thread_ceiling(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t most = thread_pixel_ceiling();
    return width <= most && height <= most && width * height <= most;
}

}  // namespace verdanta::detail
