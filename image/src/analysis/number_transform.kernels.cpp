// The loops of the number-theoretic transform (analysis/number_transform.hpp).
// Each runs along a row of values with one factor for the whole row, so the
// compiler widens it plainly; the products are taken the Shoup way (a
// precomputed quotient replaces the division) or the Montgomery way.
#include "analysis/number_transform.hpp"
#include "core/basics.hpp"

#if defined(__AVX512F__)
#include <immintrin.h>
#endif

namespace verdanta::detail::VERDANTA_LEVEL {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u32 p = transform_prime;

// -1 / p modulo 2^32, by Newton's iteration (each step doubles the bits).
constexpr u32 negative_inverse() {
    u32 x = p;  // p * p = 1 modulo 8
    for (int i = 0; i < 4; ++i) x *= 2 - p * x;
    return 0u - x;
}
constexpr u32 p_neg_inv = negative_inverse();
static_assert(p * p_neg_inv == 0u - 1u);

// Below p again from below 2p.
inline u32 reduced(u32 v) { return v >= p ? v - p : v; }

// d * w modulo p for any d below 2^32: with q = floor(d * w_shoup / 2^32),
// q > d w / p - 2 and q <= d w / p, so d w - q p lies in [0, 2p) and fits 32
// bits, computed modulo 2^32.
inline u32 times(u32 d, u32 w, u32 w_shoup) {
    const u32 q = static_cast<u32>((static_cast<u64>(d) * w_shoup) >> 32);
    return reduced(d * w - q * p);
}

#if defined(__AVX512F__)
// Sixteen lanes at once by hand: the compiler's loop forms the high halves
// of the products in 64-bit multiplies of widened halves, nearly twice the
// work of the two 32 x 32-bit multiplies here (measured: the transform's
// passes took 1.4x as long).
struct lanes16 {
    __m512i p = _mm512_set1_epi32(static_cast<int>(transform_prime)), w, w_shoup;

    lanes16(u32 factor, u32 factor_shoup)
        : w(_mm512_set1_epi32(static_cast<int>(factor))), w_shoup(_mm512_set1_epi32(static_cast<int>(factor_shoup))) {}

    // Below p again from below 2p: v - p wraps above v when v < p. (The
    // masked forms throughout: GCC 12 warns about the undefined vectors of
    // the plain ones.)
    __m512i reduced(__m512i v) const { return _mm512_maskz_min_epu32(0xFFFF, v, _mm512_sub_epi32(v, p)); }

    // d * w modulo p, as times() below.
    __m512i times(__m512i d) const {
        const __m512i even = _mm512_maskz_srli_epi64(0xFF, _mm512_maskz_mul_epu32(0xFF, d, w_shoup), 32);
        const __m512i odd = _mm512_maskz_mul_epu32(0xFF, _mm512_maskz_srli_epi64(0xFF, d, 32), w_shoup);
        const __m512i q = _mm512_mask_blend_epi32(0xAAAA, even, odd);
        return reduced(_mm512_sub_epi32(_mm512_mullo_epi32(d, w), _mm512_mullo_epi32(q, p)));
    }
};
#endif

// One pair of rows of each.
void forward_row(u32* x, u32* y, i64 n, u32 w, u32 w_shoup) {
    i64 i = 0;
#if defined(__AVX512F__)
    const lanes16 l(w, w_shoup);
    for (; i + 16 <= n; i += 16) {
        const __m512i u = _mm512_loadu_si512(x + i), v = _mm512_loadu_si512(y + i);
        _mm512_storeu_si512(x + i, l.reduced(_mm512_add_epi32(u, v)));
        _mm512_storeu_si512(y + i, l.times(_mm512_add_epi32(_mm512_sub_epi32(u, v), l.p)));
    }
#endif
    for (; i < n; ++i) {
        const u32 u = x[i], v = y[i];
        x[i] = reduced(u + v);
        y[i] = times(u - v + p, w, w_shoup);
    }
}

void back_row(u32* x, u32* y, i64 n, u32 w, u32 w_shoup) {
    i64 i = 0;
#if defined(__AVX512F__)
    const lanes16 l(w, w_shoup);
    for (; i + 16 <= n; i += 16) {
        const __m512i u = _mm512_loadu_si512(x + i), v = l.times(_mm512_loadu_si512(y + i));
        _mm512_storeu_si512(x + i, l.reduced(_mm512_add_epi32(u, v)));
        _mm512_storeu_si512(y + i, l.reduced(_mm512_add_epi32(_mm512_sub_epi32(u, v), l.p)));
    }
#endif
    for (; i < n; ++i) {
        const u32 u = x[i], v = times(y[i], w, w_shoup);
        x[i] = reduced(u + v);
        y[i] = reduced(u - v + p);
    }
}

void forward_pairs(u32* x, u32* y, i64 pairs, i64 stride, i64 n, const u32* w, const u32* w_shoup, i64 step) {
    for (i64 j = 0; j < pairs; ++j) forward_row(x + j * stride, y + j * stride, n, w[j * step], w_shoup[j * step]);
}

void back_pairs(u32* x, u32* y, i64 pairs, i64 stride, i64 n, const u32* w, const u32* w_shoup, i64 step) {
    for (i64 j = 0; j < pairs; ++j) back_row(x + j * stride, y + j * stride, n, w[j * step], w_shoup[j * step]);
}

// a b / 2^32 modulo p: t + m p is a multiple of 2^32 below p^2 + 2^32 p, so
// the quotient lies below 2p.
void multiply_add(u32* sum, const u32* a, const u32* b, i64 n) {
    i64 i = 0;
#if defined(__AVX512F__)
    // The even lanes' 64-bit products and the odd lanes', the quotient's
    // halves put back together, as in lanes16::times.
    const lanes16 l(0, 0);
    const __m512i inverse = _mm512_set1_epi32(static_cast<int>(p_neg_inv));
    for (; i + 16 <= n; i += 16) {
        const __m512i x = _mm512_loadu_si512(a + i), y = _mm512_loadu_si512(b + i);
        const __m512i even = _mm512_maskz_mul_epu32(0xFF, x, y);
        const __m512i odd = _mm512_maskz_mul_epu32(0xFF, _mm512_maskz_srli_epi64(0xFF, x, 32), _mm512_maskz_srli_epi64(0xFF, y, 32));
        const auto quotient = [&](__m512i t) {
            const __m512i m = _mm512_maskz_mul_epu32(0xFF, t, inverse);
            return _mm512_add_epi64(t, _mm512_maskz_mul_epu32(0xFF, m, l.p));
        };
        const __m512i r = _mm512_mask_blend_epi32(0xAAAA, _mm512_maskz_srli_epi64(0xFF, quotient(even), 32), quotient(odd));
        const __m512i s = _mm512_add_epi32(_mm512_loadu_si512(sum + i), l.reduced(r));
        _mm512_storeu_si512(sum + i, l.reduced(s));
    }
#endif
    for (; i < n; ++i) {
        const u64 t = static_cast<u64>(a[i]) * b[i];
        const u32 m = static_cast<u32>(t) * p_neg_inv;
        const u32 r = reduced(static_cast<u32>((t + static_cast<u64>(m) * p) >> 32));
        sum[i] = reduced(sum[i] + r);
    }
}

// In squares of 16 so that both sides stay in the cache; at the widest
// level each square in registers: rows paired at 32, 64 and 128 bits, then
// the 128-bit quarters crossed twice.
void transpose(const u32* from, i64 from_stride, i64 rows, i64 columns, u32* to, i64 to_stride) {
    constexpr i64 block = 16;
    for (i64 r0 = 0; r0 < rows; r0 += block)
        for (i64 c0 = 0; c0 < columns; c0 += block) {
            const i64 r1 = r0 + block < rows ? r0 + block : rows, c1 = c0 + block < columns ? c0 + block : columns;
#if defined(__AVX512F__)
            if (r1 - r0 == block && c1 - c0 == block) {
                __m512i r[16], t[16];
                for (int k = 0; k < 16; ++k) r[k] = _mm512_loadu_si512(from + (r0 + k) * from_stride + c0);
                for (int k = 0; k < 16; k += 2) {
                    t[k] = _mm512_maskz_unpacklo_epi32(0xFFFF, r[k], r[k + 1]);
                    t[k + 1] = _mm512_maskz_unpackhi_epi32(0xFFFF, r[k], r[k + 1]);
                }
                // u[4i + c]: in quarter q, column 4q + c of rows 4i .. 4i + 3.
                for (int k = 0; k < 16; k += 4) {
                    r[k] = _mm512_maskz_unpacklo_epi64(0xFF, t[k], t[k + 2]);
                    r[k + 1] = _mm512_maskz_unpackhi_epi64(0xFF, t[k], t[k + 2]);
                    r[k + 2] = _mm512_maskz_unpacklo_epi64(0xFF, t[k + 1], t[k + 3]);
                    r[k + 3] = _mm512_maskz_unpackhi_epi64(0xFF, t[k + 1], t[k + 3]);
                }
                for (int c = 0; c < 4; ++c) {
                    const __m512i x = _mm512_maskz_shuffle_i32x4(0xFFFF, r[c], r[4 + c], 0x88);
                    const __m512i y = _mm512_maskz_shuffle_i32x4(0xFFFF, r[c], r[4 + c], 0xDD);
                    const __m512i x2 = _mm512_maskz_shuffle_i32x4(0xFFFF, r[8 + c], r[12 + c], 0x88);
                    const __m512i y2 = _mm512_maskz_shuffle_i32x4(0xFFFF, r[8 + c], r[12 + c], 0xDD);
                    u32* out = to + c0 * to_stride + r0;
                    _mm512_storeu_si512(out + c * to_stride, _mm512_maskz_shuffle_i32x4(0xFFFF, x, x2, 0x88));
                    _mm512_storeu_si512(out + (4 + c) * to_stride, _mm512_maskz_shuffle_i32x4(0xFFFF, y, y2, 0x88));
                    _mm512_storeu_si512(out + (8 + c) * to_stride, _mm512_maskz_shuffle_i32x4(0xFFFF, x, x2, 0xDD));
                    _mm512_storeu_si512(out + (12 + c) * to_stride, _mm512_maskz_shuffle_i32x4(0xFFFF, y, y2, 0xDD));
                }
                continue;
            }
#endif
            for (i64 c = c0; c < c1; ++c)
                for (i64 r = r0; r < r1; ++r) to[c * to_stride + r] = from[r * from_stride + c];
        }
}

}  // namespace
}  // namespace verdanta::detail::VERDANTA_LEVEL

VERDANTA_KERNELS(number_transform_loops,
                 {.forward_pairs = forward_pairs,
                  .back_pairs = back_pairs,
                  .multiply_add = multiply_add,
                  .transpose = transpose});
