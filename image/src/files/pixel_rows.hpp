// Converting stored rows of 8-bit or 24-bit pixels to and from image ints.
// Kept as plain loops over separate buffers so that the compiler vectorises them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "files/byte_order.hpp"
#include "verdanta/image_basic.hpp"

namespace verdanta::detail {

inline void widen_grey(const unsigned char* src, std::size_t n, int* dst) {
    for (std::size_t x = 0; x < n; ++x) dst[x] = src[x];
}

// Pixels stored as blue, green, red bytes: blue lands in bits 16-23, red in
// bits 0-7. Four bytes a load (and a byte swap) but for the last pixel, whose
// fourth byte may lie beyond the row.
inline void widen_bgr(const unsigned char* src, std::size_t n, int* dst) {
    if (n == 0) return;
    for (std::size_t x = 0; x + 1 < n; ++x) dst[x] = static_cast<int>(load_u32(src + 3 * x, byte_order::big) >> 8);
    dst[n - 1] = static_cast<int>(load_u24_be(src + 3 * (n - 1)));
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
