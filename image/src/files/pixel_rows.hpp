// Pixel rows of the image files: turning image ints into stored bytes,
// and sizing an image for the rows that a reader is about to widen into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "files/byte_order.hpp"
#include "verdanta/image_basic.hpp"

namespace verdanta::detail {

// Pictures of at least this many bytes of ints are written past the cache
// (see load_u8_run): they are far bigger than it and written once.
constexpr std::uint64_t stream_bytes = std::uint64_t{16} << 20;

inline bool stream_pixels(std::uint32_t w, std::uint32_t h) {
    return std::uint64_t{w} * h * sizeof(int) >= stream_bytes;
}

// The low 8 bits of each pixel.
inline void narrow_grey(const int* row, std::size_t n, unsigned char* out) {
    for (std::size_t x = 0; x < n; ++x) out[x] = static_cast<unsigned char>(row[x]);
}

// The low 24 bits of each pixel as blue, green, red bytes.
inline void narrow_bgr(const int* row, std::size_t n, unsigned char* out) {
    for (std::size_t x = 0; x < n; ++x) store_u24_be(out + 3 * x, static_cast<std::uint32_t>(row[x]));
}

// Sizes an image for a picture whose rows are about to overwrite every pixel.
// Storage of the right count is reused as it is (a reader clears what it
// could not read); new storage is had before the image changes, so that when
// it cannot be had (false) the image is as it was.
inline bool size_for_picture(image_basic& im, std::uint32_t w, std::uint32_t h, int mode) {
    const std::size_t count = std::size_t{w} * h;
    if (im.pixels.size() != count) {
        try {
            std::vector<int>(count).swap(im.pixels);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    im.width = w;
    im.height = h;
    im.color_mode = mode;
    return true;
}

}  // namespace verdanta::detail
