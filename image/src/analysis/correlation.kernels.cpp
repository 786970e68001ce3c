// The loops of the correlation search (analysis/correlation_loops.hpp).
//  - sums (first, one, lanes): the literal sums. The lanes of one step are
//    independent, so the compiler puts them side by side in vector
//    registers; each lane still adds in its own order.
//  - dots: exact integer sums of products, 16-bit multiply-adds into 32-bit
//    sums; by hand at the wider levels, where the plain loop below widens
//    across the places (8 lanes) instead of along the row (16 or 32).
#include "analysis/correlation_loops.hpp"
#include "core/basics.hpp"

#include <cmath>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace verdanta::detail::VERDANTA_LEVEL {
namespace {

// The literal sums of L lanes (none: the first area's sum alone), with the
// first area's own sum when with_first. A group of lanes takes that sum in
// a pass of its own: beside the lanes it slowed them by a fifth.
template <int L, bool with_first>
void sums(const int* a, i64 a_stride, double ma, const int* b, i64 b_stride, i64 w, i64 h, const double* mb,
          double* saa, double* sbb, double* sab) {
    constexpr int n = L > 0 ? L : 1;
    double aa = 0.0, m[n], bb[n], ab[n];
    for (int l = 0; l < L; ++l) m[l] = mb[l], bb[l] = 0.0, ab[l] = 0.0;
    for (i64 i = 0; i < h; ++i) {
        const int* pa = a + i * a_stride;
        const int* pb = b + i * b_stride;
        for (i64 j = 0; j < w; ++j) {
            const double va = pa[j] - ma;
            if constexpr (with_first) aa += va * va;
            if constexpr (L > 0) {
                int q[n];  // one load of the lanes' pixels, not L
                std::memcpy(q, pb + j, sizeof q);
                for (int l = 0; l < L; ++l) {
                    const double d = q[l] - m[l];
                    bb[l] += d * d;
                    ab[l] += va * d;
                }
            }
        }
    }
    if constexpr (with_first) *saa = aa;
    for (int l = 0; l < L; ++l) sbb[l] = bb[l], sab[l] = ab[l];
}

void one(const int* a, i64 a_stride, double ma, const int* b, i64 b_stride, i64 w, i64 h, double mb, double* saa,
         double* sbb, double* sab) {
    sums<1, true>(a, a_stride, ma, b, b_stride, w, h, &mb, saa, sbb, sab);
}

double first(const int* a, i64 a_stride, double ma, i64 w, i64 h) {
    double saa;
    sums<0, true>(a, a_stride, ma, a, a_stride, w, h, nullptr, &saa, nullptr, nullptr);
    return saa;
}

template <int L>
void lanes(const int* a, i64 a_stride, double ma, const int* b, i64 b_stride, i64 w, i64 h, const double* mb,
           double* sbb, double* sab) {
    sums<L, false>(a, a_stride, ma, b, b_stride, w, h, mb, nullptr, sbb, sab);
}

// 3 sums of L lanes (means and two accumulators) in the vector registers.
#if defined(__AVX512F__)
constexpr int widest = 32;
#elif defined(__AVX2__)
constexpr int widest = 16;
#else
constexpr int widest = 8;
#endif

constexpr int places = dot_places;

#if defined(__AVX512BW__)
// Rows of at most 16 values: half registers, which run twice as many
// multiply-adds a cycle as whole ones would on their unused half.
void narrow_dots(const std::int16_t* a, i64 a_stride, const std::int16_t* b, i64 b_stride, i64 w, i64 h,
                 std::int32_t* out) {
    __m256i acc[places];
    for (__m256i& v : acc) v = _mm256_setzero_si256();
    const auto row = static_cast<__mmask16>((1u << w) - 1);
    for (i64 i = 0; i < h; ++i) {
        const __m256i va = _mm256_maskz_loadu_epi16(row, a + i * a_stride);
        const std::int16_t* pb = b + i * b_stride;
        for (int k = 0; k < places; ++k)
            acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(va, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + k))));
    }
    for (int k = 0; k < places; ++k) {
        const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc[k]), _mm256_extracti128_si256(acc[k], 1));
        const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
        out[k] = _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1)));
    }
}

void dots(const std::int16_t* a, i64 a_stride, const std::int16_t* b, i64 b_stride, i64 w, i64 h,
          std::int32_t* out) {
    if (w <= 16) return narrow_dots(a, a_stride, b, b_stride, w, h, out);
    __m512i acc[places];
    for (__m512i& v : acc) v = _mm512_setzero_si512();
    const i64 full = w / 32;
    const auto tail = static_cast<__mmask32>((std::uint64_t{1} << (w % 32)) - 1);
    const i64 steps = full + (w % 32 != 0 ? 1 : 0);
    for (i64 i = 0; i < h; ++i) {
        const std::int16_t* pa = a + i * a_stride;
        const std::int16_t* pb = b + i * b_stride;
        for (i64 c = 0; c < steps; ++c) {
            // The last step takes the row's rest, the values of a past it as 0.
            const __m512i va = c < full ? _mm512_loadu_si512(pa + 32 * c) : _mm512_maskz_loadu_epi16(tail, pa + 32 * c);
            for (int k = 0; k < places; ++k)
                acc[k] = _mm512_add_epi32(acc[k], _mm512_madd_epi16(va, _mm512_loadu_si512(pb + 32 * c + k)));
        }
    }
    for (int k = 0; k < places; ++k) {
        // Rotations within the register; the masked forms, since GCC 12 warns
        // about the undefined vectors of the plain ones.
        const __mmask16 all = 0xFFFF;
        __m512i v = acc[k];
        v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(all, v, v, 8));
        v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(all, v, v, 4));
        v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(all, v, v, 2));
        v = _mm512_add_epi32(v, _mm512_maskz_alignr_epi32(all, v, v, 1));
        out[k] = _mm512_cvtsi512_si32(v);
    }
}
#elif defined(__AVX2__)
alignas(32) constexpr std::int16_t rest_mask[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

void dots(const std::int16_t* a, i64 a_stride, const std::int16_t* b, i64 b_stride, i64 w, i64 h,
          std::int32_t* out) {
    __m256i acc[places];
    for (__m256i& v : acc) v = _mm256_setzero_si256();
    const i64 full = w / 16;
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rest_mask + 16 - w % 16));
    const i64 steps = full + (w % 16 != 0 ? 1 : 0);
    for (i64 i = 0; i < h; ++i) {
        const std::int16_t* pa = a + i * a_stride;
        const std::int16_t* pb = b + i * b_stride;
        for (i64 c = 0; c < steps; ++c) {
            __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa + 16 * c));
            if (c == full) va = _mm256_and_si256(va, tail);  // the row's rest; past it, 0
            for (int k = 0; k < places; ++k)
                acc[k] = _mm256_add_epi32(
                    acc[k], _mm256_madd_epi16(va, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb + 16 * c + k))));
        }
    }
    for (int k = 0; k < places; ++k) {
        const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc[k]), _mm256_extracti128_si256(acc[k], 1));
        const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
        out[k] = _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1)));
    }
}
#else
void dots(const std::int16_t* a, i64 a_stride, const std::int16_t* b, i64 b_stride, i64 w, i64 h,
          std::int32_t* out) {
    std::int32_t acc[places] = {};
    for (i64 i = 0; i < h; ++i) {
        const std::int16_t* pa = a + i * a_stride;
        const std::int16_t* pb = b + i * b_stride;
        for (i64 j = 0; j < w; ++j) {
            const std::int32_t v = pa[j];
            for (int k = 0; k < places; ++k) acc[k] += v * pb[j + k];
        }
    }
    for (int k = 0; k < places; ++k) out[k] = acc[k];
}
#endif

// The whole bound, whose derivation is in analysis/correlation_screen.cpp:
// eps = 3(N + 8)u + 8u + x + y + xy, taken 2^-20 larger to cover the
// roundings of adding up its positive terms.
void screen(const screen_area& a, const double* b_sum, const double* b_squares, const std::int32_t* dot,
            double b_base, i64 n, double* low, double* high) {
    constexpr double unit = 0x1p-53;
    // In locals: the stores to low and high could alias a's fields, which
    // would keep the loop from being widened.
    const double count = a.count, sum = a.sum, centred = a.centred;
    const double ua = unit * a.own_sum, x = ua * ua / centred;
    const double first = 3.0 * (count + 8.0) * unit + 8.0 * unit + x;  // the first area's part
    for (i64 k = 0; k < n; ++k) {
        const double vb = count * b_squares[k] - b_sum[k] * b_sum[k];
        const double vx = count * static_cast<double>(dot[k]) - sum * b_sum[k];
        const double value = vx / std::sqrt(centred * vb);
        const double ub = unit * (b_sum[k] + count * b_base), y = ub * ub / vb;
        const double eps = (first + y + x * y) * (1.0 + 0x1p-20);
        low[k] = value - eps;
        high[k] = value + eps;
    }
}

}  // namespace
}  // namespace verdanta::detail::VERDANTA_LEVEL

VERDANTA_KERNELS(correlation_loops,
                 {.first = first,
                  .one = one,
                  .lanes = {lanes<4>, lanes<8>, lanes<16>, lanes<32>},
                  .widest = widest,
                  .dots = dots,
                  .screen = screen});
