// The 40-byte BMP info header in file bytes and back, little-endian, field
// for field.
#pragma once

#include "files/byte_order.hpp"
#include "verdanta/bmp_info_header.hpp"

namespace verdanta::detail {

// Moves a BMP info header between its struct and 40 bytes at fixed offsets, so the struct's
// padding and the host's byte order do not reach the file. Encoder and decoder must keep the same
// offsets. Neither checks a value or a length: the caller provides 40 bytes at p.
inline void encode_bmp_info(const bmp_info_header& h, unsigned char* p) {
    store_u32(p + 0, h.header_size);
    store_i32(p + 4, h.width);
    store_i32(p + 8, h.height);
    store_u16(p + 12, h.planes);
    store_u16(p + 14, h.bit_count);
    store_u32(p + 16, h.compression);
    store_u32(p + 20, h.image_size);
    store_i32(p + 24, h.x_pixels_per_meter);
    store_i32(p + 28, h.y_pixels_per_meter);
    store_u32(p + 32, h.colors_used);
    store_u32(p + 36, h.colors_important);
}

inline bmp_info_header decode_bmp_info(const unsigned char* p) {
    // The load helpers have no default order, unlike the store helpers that the encoder calls.
    constexpr auto le = byte_order::little;
    bmp_info_header h;
    h.header_size = load_u32(p + 0, le);
    h.width = load_i32(p + 4, le);
    h.height = load_i32(p + 8, le);
    h.planes = load_u16(p + 12, le);
    h.bit_count = load_u16(p + 14, le);
    h.compression = load_u32(p + 16, le);
    h.image_size = load_u32(p + 20, le);
    h.x_pixels_per_meter = load_i32(p + 24, le);
    h.y_pixels_per_meter = load_i32(p + 28, le);
    h.colors_used = load_u32(p + 32, le);
    h.colors_important = load_u32(p + 36, le);
    return h;
}

}  // namespace verdanta::detail
