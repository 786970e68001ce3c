// The inner loops of the image files: stored samples widened into int pixels,
// and int pixels narrowed into stored samples, built for every CPU level (see
// core/accel.hpp). Each kernel handles one run of n pixels; the row engine
// (files/row_engine.hpp) decides which rows and where. Byte order is part of
// the layout, so every layout has its own loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/accel.hpp"

namespace verdanta::detail {

// How one pixel is stored in a file.
enum class sample_layout {
    u8,      // one byte: grey 0-255
    u16_le,  // two bytes, low byte first: grey 0-65535
    u16_be,  // two bytes, high byte first
    rgb,     // three bytes b0, b1, b2 giving b0 | b1 << 8 | b2 << 16 (TIFF's red, green, blue)
    bgr,     // three bytes b0, b1, b2 giving b0 << 16 | b1 << 8 | b2 (BMP's blue, green, red)
};

// Bytes of one stored pixel: 1, 2 or 3.
constexpr std::size_t bytes_per_pixel(sample_layout l) {
    return l == sample_layout::u8 ? 1 : l == sample_layout::rgb || l == sample_layout::bgr ? 3 : 2;
}

// Widening: reads n * bytes_per_pixel bytes at src, writes n ints at dst.
// Narrowing: reads n ints at src, writes n * bytes_per_pixel bytes at dst,
// each pixel cut to its low 8, 16 or 24 bits (never clamped). The two runs
// never overlap.
struct sample_kernels {
    void (*widen_u8)(const unsigned char* src, std::size_t n, int* dst);
    void (*widen_u16_le)(const unsigned char* src, std::size_t n, int* dst);
    void (*widen_u16_be)(const unsigned char* src, std::size_t n, int* dst);
    void (*widen_rgb)(const unsigned char* src, std::size_t n, int* dst);
    void (*widen_bgr)(const unsigned char* src, std::size_t n, int* dst);
    void (*narrow_u8)(const int* src, std::size_t n, unsigned char* dst);
    void (*narrow_u16_le)(const int* src, std::size_t n, unsigned char* dst);
    void (*narrow_u16_be)(const int* src, std::size_t n, unsigned char* dst);
    void (*narrow_rgb)(const int* src, std::size_t n, unsigned char* dst);
    void (*narrow_bgr)(const int* src, std::size_t n, unsigned char* dst);
    // Typed samples, where the stored bytes differ from the machine's:
    // n 16-bit samples with their two bytes swapped, and n pixels of three
    // bytes with the first and third swapped (BMP's blue, green, red to red,
    // green, blue and back). Each is its own inverse.
    void (*swap_u16)(const unsigned char* src, std::size_t n, unsigned char* dst);
    void (*swap_rb)(const unsigned char* src, std::size_t n, unsigned char* dst);
};

}  // namespace verdanta::detail

VERDANTA_KERNEL_TABLE(sample_kernels)
