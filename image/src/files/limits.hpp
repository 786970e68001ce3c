// What a file may make a reader or writer allocate.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef VERDANTA_MAX_PIXELS
// The default of the most widely used peer readers: 2^30 pixels (4 GiB of ints).
#define VERDANTA_MAX_PIXELS (std::uint64_t{1} << 30)
#endif

namespace verdanta::detail {

constexpr std::uint64_t max_pixels = VERDANTA_MAX_PIXELS;

// The file bytes that the readers and writers move per call: whole rows or
// strips at a time, without a buffer as large as the picture.
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

// True when a picture of width x height may be allocated by a reader.
constexpr bool pixel_count_allowed(std::uint64_t width, std::uint64_t height) {
    return width <= max_pixels && height <= max_pixels && width * height <= max_pixels;
}

}  // namespace verdanta::detail
