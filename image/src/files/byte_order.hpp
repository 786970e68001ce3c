// Byte-order helpers shared by every file format: numbers are decoded from and
// encoded into byte buffers here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Runs of samples widened into ints, for the pixel rows of the readers.
//
// With `stream` set, the ints are written past the cache (where the processor
// allows it): right for a picture much bigger than the cache that is written
// once, since ordinary stores first read every cache line that they fill. Call
// store_fence() once after the last streamed run.
namespace simd {
#if defined(__SSE2__)
// Stores before `dst` reaches 16-byte alignment, and the tail, are plain.
inline std::size_t aligned_start(const int* dst, std::size_t n) {
    std::size_t head = 0;
    while (head < n && (reinterpret_cast<std::uintptr_t>(dst + head) & 15) != 0) ++head;
    return head;
}
inline void stream4(int* dst, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(dst), v); }
// Four 3-byte pixels, lowest byte first, from a 16-byte load that must stay
// inside the run: shifted by 0, 3, 6 and 9 bytes, each brings one pixel to
// the lowest lane.
inline __m128i load_u24_le_x4(const unsigned char* src) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i p01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    return _mm_and_si128(_mm_unpacklo_epi64(p01, p23), _mm_set1_epi32(0xFFFFFF));
}
#endif
}  // namespace simd

inline void store_fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

inline void load_u8_run(const unsigned char* src, std::size_t n, int* dst, bool stream) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (stream) {
        for (const std::size_t head = simd::aligned_start(dst, n); i < head; ++i) dst[i] = src[i];
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
            simd::stream4(dst + i, _mm_unpacklo_epi16(lo, zero));
            simd::stream4(dst + i + 4, _mm_unpackhi_epi16(lo, zero));
            simd::stream4(dst + i + 8, _mm_unpacklo_epi16(hi, zero));
            simd::stream4(dst + i + 12, _mm_unpackhi_epi16(hi, zero));
        }
    }
#endif
    for (; i < n; ++i) dst[i] = src[i];
}

inline void load_u16_run(const unsigned char* src, std::size_t n, byte_order o, int* dst, bool stream) {
    std::size_t i = 0;
#if defined(__SSE2__)  // x86: the lanes load little-endian
    if (stream) {
        for (const std::size_t head = simd::aligned_start(dst, n); i < head; ++i) dst[i] = load_u16(src + 2 * i, o);
        const __m128i zero = _mm_setzero_si128();
        for (; i + 8 <= n; i += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
            if (o == byte_order::big) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            simd::stream4(dst + i, _mm_unpacklo_epi16(v, zero));
            simd::stream4(dst + i + 4, _mm_unpackhi_epi16(v, zero));
        }
    }
#endif
    // One loop per order, so that each is a plain loop that the compiler vectorises.
    if (o == byte_order::little)
        for (; i < n; ++i) dst[i] = load_u16(src + 2 * i, byte_order::little);
    else
        for (; i < n; ++i) dst[i] = load_u16(src + 2 * i, byte_order::big);
}

inline void load_u24_le_run(const unsigned char* src, std::size_t n, int* dst, bool stream) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (stream) {
        for (const std::size_t head = simd::aligned_start(dst, n); i < head; ++i)
            dst[i] = static_cast<int>(load_u24_le(src + 3 * i));
        for (; 3 * i + 16 <= 3 * n; i += 4) simd::stream4(dst + i, simd::load_u24_le_x4(src + 3 * i));
    }
#endif
    for (; i < n; ++i) dst[i] = static_cast<int>(load_u24_le(src + 3 * i));
}

// The same for pixels stored highest byte first (BMP's blue, green, red).
inline void load_u24_be_run(const unsigned char* src, std::size_t n, int* dst, bool stream) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (stream) {
        for (const std::size_t head = simd::aligned_start(dst, n); i < head; ++i)
            dst[i] = static_cast<int>(load_u24_be(src + 3 * i));
        // Read lowest byte first, then the first and third byte of each pixel change places.
        const __m128i middle = _mm_set1_epi32(0x00FF00), low = _mm_set1_epi32(0xFF);
        for (; 3 * i + 16 <= 3 * n; i += 4) {
            const __m128i le = simd::load_u24_le_x4(src + 3 * i);
            const __m128i red_up = _mm_slli_epi32(_mm_and_si128(le, low), 16);
            const __m128i be = _mm_or_si128(_mm_or_si128(_mm_and_si128(le, middle), red_up), _mm_srli_epi32(le, 16));
            simd::stream4(dst + i, be);
        }
    }
#endif
    for (; i < n; ++i) dst[i] = static_cast<int>(load_u24_be(src + 3 * i));
}

}  // namespace verdanta::detail
