// The loops of files/sample_kernels.hpp: plain loops, written byte by byte
// so that they mean the same on every processor, and free of branches so
// that the compiler widens them.
#include "files/sample_kernels.hpp"

namespace verdanta::detail::VERDANTA_LEVEL {
namespace {

using u32 = std::uint32_t;
using u8 = unsigned char;

// The source bytes are unsigned, so 0xFF becomes 255 and never a negative int.
void widen_u8(const u8* src, std::size_t n, int* dst) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
}

// Bytes 0x34, 0x12 give 0x34 | 0x12 << 8 = 0x1234, which is 4660. The machine's own byte order
// plays no part.
void widen_u16_le(const u8* src, std::size_t n, int* dst) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<int>(u32{src[2 * i]} | u32{src[2 * i + 1]} << 8);
}

// The first byte is the high one here: 0x34, 0x12 give 0x3412, which is 13330.
void widen_u16_be(const u8* src, std::size_t n, int* dst) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<int>(u32{src[2 * i]} << 8 | u32{src[2 * i + 1]});
}

// Bytes 0x10, 0x20, 0x30 give 0x302010. The top eight bits of the int stay 0, so no pixel is
// negative.
void widen_rgb(const u8* src, std::size_t n, int* dst) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<int>(u32{src[3 * i]} | u32{src[3 * i + 1]} << 8 | u32{src[3 * i + 2]} << 16);
}

// The same bytes 0x10, 0x20, 0x30 give 0x102030 here, since the first one goes to bits 16 to 23.
void widen_bgr(const u8* src, std::size_t n, int* dst) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<int>(u32{src[3 * i]} << 16 | u32{src[3 * i + 1]} << 8 | u32{src[3 * i + 2]});
}

// Keeps the value modulo 256: 300 is stored as 44 and -1 as 255.
void narrow_u8(const int* src, std::size_t n, u8* dst) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<u8>(src[i]);
}

void narrow_u16_le(const int* src, std::size_t n, u8* dst) {
    for (std::size_t i = 0; i < n; ++i) {
        // Made unsigned first, so that the shift moves plain bits for a negative pixel too: -2
        // becomes 0xFFFFFFFE and is stored as 0xFE, 0xFF.
        const auto v = static_cast<u32>(src[i]);
        dst[2 * i] = static_cast<u8>(v);
        dst[2 * i + 1] = static_cast<u8>(v >> 8);
    }
}

void narrow_u16_be(const int* src, std::size_t n, u8* dst) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<u32>(src[i]);
        dst[2 * i] = static_cast<u8>(v >> 8);
        dst[2 * i + 1] = static_cast<u8>(v);
    }
}

// Undoes widen_rgb for pixels from 0 to 0xFFFFFF; bits 24 to 31 of any other value are lost.
void narrow_rgb(const int* src, std::size_t n, u8* dst) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<u32>(src[i]);
        dst[3 * i] = static_cast<u8>(v);
        dst[3 * i + 1] = static_cast<u8>(v >> 8);
        dst[3 * i + 2] = static_cast<u8>(v >> 16);
    }
}

void narrow_bgr(const int* src, std::size_t n, u8* dst) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<u32>(src[i]);
        dst[3 * i] = static_cast<u8>(v >> 16);
        dst[3 * i + 1] = static_cast<u8>(v >> 8);
        dst[3 * i + 2] = static_cast<u8>(v);
    }
}

// Works on single bytes, so neither run has to be aligned for 16-bit access.
void swap_u16(const u8* src, std::size_t n, u8* dst) {
    for (std::size_t i = 0; i < n; ++i) {
        const u8 low = src[2 * i], high = src[2 * i + 1];
        dst[2 * i] = high;
        dst[2 * i + 1] = low;
    }
}

void swap_rb(const u8* src, std::size_t n, u8* dst) {
    for (std::size_t i = 0; i < n; ++i) {
        const u8 first = src[3 * i], middle = src[3 * i + 1], last = src[3 * i + 2];
        dst[3 * i] = last;
        dst[3 * i + 1] = middle;
        dst[3 * i + 2] = first;
    }
}

}  // namespace
}  // namespace verdanta::detail::VERDANTA_LEVEL

// The table is filled by position, so this order must match the fields of sample_kernels. Loops
// such as widen_rgb and widen_bgr have the same type, and exchanging them would still compile.
VERDANTA_KERNELS(sample_kernels, {widen_u8, widen_u16_le, widen_u16_be, widen_rgb, widen_bgr, narrow_u8, narrow_u16_le,
                                  narrow_u16_be, narrow_rgb, narrow_bgr, swap_u16, swap_rb});
