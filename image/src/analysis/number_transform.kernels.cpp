// The loops of the number-theoretic transform (analysis/number_transform.hpp).
// Each runs along a row of values with one factor for the whole row, so the
// compiler widens it plainly; the products are taken the Shoup way (a
// precomputed quotient replaces the division) or the Montgomery way.
#include "analysis/number_transform.hpp"
#include "core/basics.hpp"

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

void spread(u32* x, u32* y, i64 n, u32 w, u32 w_shoup) {
    for (i64 i = 0; i < n; ++i) {
        const u32 u = x[i], v = y[i];
        x[i] = reduced(u + v);
        y[i] = times(u - v + p, w, w_shoup);
    }
}

void gather(u32* x, u32* y, i64 n, u32 w, u32 w_shoup) {
    for (i64 i = 0; i < n; ++i) {
        const u32 u = x[i], v = times(y[i], w, w_shoup);
        x[i] = reduced(u + v);
        y[i] = reduced(u - v + p);
    }
}

// a b / 2^32 modulo p: t + m p is a multiple of 2^32 below p^2 + 2^32 p, so
// the quotient lies below 2p.
void multiply_add(u32* sum, const u32* a, const u32* b, i64 n) {
    for (i64 i = 0; i < n; ++i) {
        const u64 t = static_cast<u64>(a[i]) * b[i];
        const u32 m = static_cast<u32>(t) * p_neg_inv;
        const u32 r = reduced(static_cast<u32>((t + static_cast<u64>(m) * p) >> 32));
        sum[i] = reduced(sum[i] + r);
    }
}

// In squares of 16 so that both sides stay in the cache.
void transpose(const u32* from, i64 from_stride, i64 rows, i64 columns, u32* to, i64 to_stride) {
    constexpr i64 block = 16;
    for (i64 r0 = 0; r0 < rows; r0 += block)
        for (i64 c0 = 0; c0 < columns; c0 += block) {
            const i64 r1 = r0 + block < rows ? r0 + block : rows, c1 = c0 + block < columns ? c0 + block : columns;
            for (i64 c = c0; c < c1; ++c)
                for (i64 r = r0; r < r1; ++r) to[c * to_stride + r] = from[r * from_stride + c];
        }
}

}  // namespace
}  // namespace verdanta::detail::VERDANTA_LEVEL

VERDANTA_KERNELS(number_transform_loops,
                 {.spread = spread, .gather = gather, .multiply_add = multiply_add, .transpose = transpose});
