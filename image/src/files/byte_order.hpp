// Byte-order helpers shared by every file format: numbers are decoded from and
// encoded into byte buffers here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

namespace verdanta::detail {

enum class byte_order { little, big };

inline std::uint16_t load_u16(const unsigned char* p, byte_order o) {
    return o == byte_order::little ? static_cast<std::uint16_t>(p[0] | p[1] << 8)
                                   : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint32_t load_u32(const unsigned char* p, byte_order o) {
    const std::uint32_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
    return o == byte_order::little ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
}

// Three bytes, lowest first: how 24-bit colour pixels (red, green, blue) are laid out.
inline std::uint32_t load_u24_le(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16;
}

// Three bytes, highest first: a BMP pixel's blue, green, red bytes give blue in
// bits 16-23 and red in bits 0-7.
inline std::uint32_t load_u24_be(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]);
}

inline std::int32_t load_i32(const unsigned char* p, byte_order o) {
    return static_cast<std::int32_t>(load_u32(p, o));
}

inline void store_u16(unsigned char* p, std::uint16_t v, byte_order o = byte_order::little) {
    if (o == byte_order::little) {
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
    } else {
        p[0] = static_cast<unsigned char>(v >> 8);
        p[1] = static_cast<unsigned char>(v);
    }
}

inline void store_u32(unsigned char* p, std::uint32_t v, byte_order o = byte_order::little) {
    if (o == byte_order::little) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
    } else {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * (3 - i)));
    }
}

inline void store_u24_le(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
}

inline void store_u24_be(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 16);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v);
}

inline void store_i32(unsigned char* p, std::int32_t v, byte_order o = byte_order::little) {
    store_u32(p, static_cast<std::uint32_t>(v), o);
}

}  // namespace verdanta::detail
