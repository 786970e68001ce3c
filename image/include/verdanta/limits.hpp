// The pixel ceiling: the largest picture that the readers allocate. A file
// that declares more is refused before anything is allocated. Callers that
// size images from outside input (imagetool's options, for instance) check
// against the same ceiling.
#pragma once

#include <cstdint>

#ifndef VERDANTA_MAX_PIXELS
// 2^30 pixels (4 GiB of ints), the default of the most widely used peer
// readers. A build may lower it with -DVERDANTA_MAX_PIXELS=N; the library's
// CMake target then passes the same definition on to its users.
#define VERDANTA_MAX_PIXELS (std::uint64_t{1} << 30)
#endif

namespace verdanta {

// The ceiling in pixels (width * height).
constexpr std::uint64_t max_pixels = VERDANTA_MAX_PIXELS;

// Takes a picture's declared width and height; returns true when each and
// their product are at most max_pixels. Writes nothing.
constexpr bool pixel_count_allowed(std::uint64_t width, std::uint64_t height) {
    return width <= max_pixels && height <= max_pixels && width * height <= max_pixels;
}

}  // namespace verdanta
