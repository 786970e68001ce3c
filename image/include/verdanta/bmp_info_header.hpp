// The 40-byte info header of a BMP file (BITMAPINFOHEADER), field for field,
// as the BMP writer fills it and the reader checks it.
#pragma once

#include <cstdint>

struct bmp_info_header {
    std::uint32_t header_size = 40;       // bytes in this header
    std::int32_t width = 0;               // columns
    std::int32_t height = 0;              // rows; positive: the bottom row is stored first
    std::uint16_t planes = 1;             // always 1
    std::uint16_t bit_count = 8;          // bits per pixel: 8 (palette) or 24
    std::uint32_t compression = 0;        // 0: uncompressed, the only kind read
    std::uint32_t image_size = 0;         // bytes of pixel data, rows padded to 4 bytes
    std::int32_t x_pixels_per_meter = 0;  // resolution, not used by the readers
    std::int32_t y_pixels_per_meter = 0;
    std::uint32_t colors_used = 0;        // palette entries; 0 means all 2^bit_count
    std::uint32_t colors_important = 0;   // 0: all

    // A header for an 8-bit picture of no size; the writer fills in the rest.
    bmp_info_header() = default;
};
