// The bit-plane loops (analysis/trace_loops.hpp) at one CPU level. Comparing four values at a time and
// gathering their sign bits with movemask is about 3.5 times as fast as the
// plain loop at the baseline and the avx2 level alike (the compiler makes no
// movemask of the plain loop); eight at a time with avx2 gains nothing more,
// the loop being bound by memory then.
#include "analysis/trace_loops.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace verdanta::detail::VERDANTA_LEVEL {
namespace {

#if defined(__SSE2__)
// Bit k: the sign bit of the k-th 32-bit lane, 4 lanes at a time.
template <class On>
std::uint64_t gather64(const int* p, On on) {
    std::uint64_t m = 0;
    for (int k = 0; k < 64; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(on(v))))) << k;
    }
    return m;
}
std::uint64_t at_least64(const int* p, int threshold) {
    const __m128i below = _mm_set1_epi32(threshold - 1);
    return gather64(p, [&](__m128i v) { return _mm_cmpgt_epi32(v, below); });
}
// 16 bytes a load: max(v, t) == v is v >= t for unsigned bytes.
std::uint64_t at_least64_u8(const unsigned char* p, int threshold) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(threshold));
    std::uint64_t m = 0;
    for (int k = 0; k < 64; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, t), v))))
             << k;
    }
    return m;
}
// 8 samples a load, compared as signed after flipping the top bit (SSE2 has
// no unsigned 16-bit compare); two loads' masks packed to bytes for movemask.
std::uint64_t at_least64_u16(const unsigned char* p, int threshold) {
    const __m128i top = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i below = _mm_xor_si128(_mm_set1_epi16(static_cast<short>(threshold - 1)), top);
    std::uint64_t m = 0;
    for (int k = 0; k < 64; k += 16) {
        const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k)), top);
        const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k + 16)), top);
        const __m128i both = _mm_packs_epi16(_mm_cmpgt_epi16(a, below), _mm_cmpgt_epi16(b, below));
        m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(both))) << k;
    }
    return m;
}
std::uint64_t non_zero64(const int* p) {
    const __m128i zero = _mm_setzero_si128(), all = _mm_set1_epi32(-1);
    return gather64(p, [&](__m128i v) { return _mm_xor_si128(_mm_cmpeq_epi32(v, zero), all); });
}
#else
std::uint64_t at_least64(const int* p, int threshold) {
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k) m |= static_cast<std::uint64_t>(p[k] >= threshold) << k;
    return m;
}
std::uint64_t at_least64_u8(const unsigned char* p, int threshold) {
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k) m |= static_cast<std::uint64_t>(p[k] >= threshold) << k;
    return m;
}
std::uint64_t at_least64_u16(const unsigned char* p, int threshold) {
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k) {
        std::uint16_t v;
        __builtin_memcpy(&v, p + 2 * k, sizeof v);
        m |= static_cast<std::uint64_t>(v >= threshold) << k;
    }
    return m;
}
std::uint64_t non_zero64(const int* p) {
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k) m |= static_cast<std::uint64_t>(p[k] != 0) << k;
    return m;
}
#endif

// Where the level has a population-count instruction; without it the
// compiler calls a slow library routine, and the bit-parallel sum is a
// handful of instructions.
std::int64_t count_ones(const std::uint64_t* w, std::int64_t n) {
    std::int64_t total = 0;
    for (std::int64_t k = 0; k < n; ++k) {
#if defined(__POPCNT__)
        total += __builtin_popcountll(w[k]);
#else
        std::uint64_t v = w[k];
        v = v - ((v >> 1) & 0x5555555555555555u);
        v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
        v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fu;
        total += static_cast<std::int64_t>((v * 0x0101010101010101u) >> 56);
#endif
    }
    return total;
}

}  // namespace
}  // namespace verdanta::detail::VERDANTA_LEVEL

VERDANTA_KERNELS(trace_loops, {.at_least64 = at_least64,
                                 .at_least64_u8 = at_least64_u8,
                                 .at_least64_u16 = at_least64_u16,
                                 .non_zero64 = non_zero64, .count_ones = count_ones});
