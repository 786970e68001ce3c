// The pixel loops of core/pixel_loops.hpp. Plain loops, free of branches, so
// that each level's compiler widens them; the arithmetic tricks are exact at
// every width.
#include "core/pixel_loops.hpp"
#include "core/basics.hpp"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace verdanta::detail::VERDANTA_LEVEL {
namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// (299r + 587g + 114b) / 1000. The sum is at most 255000, where dividing its
// eighth by 125 as * 33555 >> 22 is exact: the quotient needs no division.
void convert_run(int* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<std::uint32_t>(p[i]);
        const std::uint32_t r = u & 0xFF, g = (u >> 8) & 0xFF, b = (u >> 16) & 0xFF;
        p[i] = static_cast<int>((((299 * r + 587 * g + 114 * b) >> 3) * 33555) >> 22);
    }
}

#if defined(__AVX2__)
// The same with 16-bit multiply-adds: r and g side by side in one lane's two
// halves meet 299 and 587 in one vpmaddwd; the eighth of the sum fits 16
// bits, so * 33555 >> 16 is one vpmulhuw, then >> 6. Kept by measurement:
// the compiler's own wide code for the loop above multiplies in 32 bits.
void convert_run_avx2(int* p, std::size_t n) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i red_green = _mm256_set1_epi32(299 | 587 << 16);
    const __m256i blue = _mm256_set1_epi32(114);
    const __m256i by_125 = _mm256_set1_epi32(33555);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i rg = _mm256_or_si256(_mm256_and_si256(u, byte),
                                           _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(u, 8), byte), 16));
        const __m256i b = _mm256_and_si256(_mm256_srli_epi32(u, 16), byte);
        const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg, red_green), _mm256_madd_epi16(b, blue));
        const __m256i q = _mm256_srli_epi32(_mm256_mulhi_epu16(_mm256_srli_epi32(sum, 3), by_125), 6);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), q);
    }
    convert_run(p + i, n - i);
}
constexpr auto convert_kernel = convert_run_avx2;
#else
constexpr auto convert_kernel = convert_run;
#endif

// A float estimate of the quotient is at most one off (its relative error
// stays below 2^-21), and the remainder (v - low) * top - estimate * span then
// lies in [-span, 2 * span): below 2^31 in magnitude for spans under 2^30, so
// 32-bit arithmetic that wraps gives it exactly and one correction step
// yields the integer quotient.
template <std::uint32_t top>
void scale_run_narrow(int* p, std::size_t n, int low, int high) {
    const auto span = static_cast<std::uint32_t>(high - low);
    const float ratio = static_cast<float>(top) / static_cast<float>(span);
    for (std::size_t i = 0; i < n; ++i) {
        const int c = clamp(p[i], low, high) - low;
        const int q = static_cast<int>(static_cast<float>(c) * ratio);
        const auto rest = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) * top -
                                                    static_cast<std::uint32_t>(q) * span);
        p[i] = q + static_cast<int>(rest >= static_cast<std::int32_t>(span)) - static_cast<int>(rest < 0);
    }
}

// The same in double for wider spans: every quantity is an integer below
// 2^49, which double holds exactly.
void scale_run_wide(int* p, std::size_t n, int low, int high, double top) {
    const double lo = low, divisor = static_cast<double>(high) - lo, inverse = 1.0 / divisor;
    for (std::size_t i = 0; i < n; ++i) {
        const double num = (static_cast<double>(clamp(p[i], low, high)) - lo) * top;
        const int q = static_cast<int>(num * inverse);
        const double rest = num - static_cast<double>(q) * divisor;
        p[i] = q + static_cast<int>(rest >= divisor) - static_cast<int>(rest < 0.0);
    }
}

i64 transpose_run(int* p, std::size_t n, int from, int to) {
    i64 count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool hit = p[i] == from;
        count += hit;
        p[i] = hit ? to : p[i];
    }
    return count;
}

void threshold_run(const int* s, int* d, std::size_t n, int threshold, int high, int low) {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i] < threshold ? low : high;
}

int max_run(const int* p, std::size_t n, int m) {
    for (std::size_t i = 0; i < n; ++i) m = p[i] > m ? p[i] : m;
    return m;
}

int min_run(const int* p, std::size_t n, int m) {
    for (std::size_t i = 0; i < n; ++i) m = p[i] < m ? p[i] : m;
    return m;
}

i64 count_run(const int* p, std::size_t n, int value) {
    i64 count = 0;
    for (std::size_t i = 0; i < n; ++i) count += p[i] == value;
    return count;
}

row_hits hits_run(const int* p, std::uint32_t n, int value) {
    std::uint32_t count = 0, sum = 0;
    for (std::uint32_t x = 0; x < n; ++x) {
        const bool hit = p[x] == value;
        count += hit;
        sum += hit ? x : 0;
    }
    return {count, sum};
}

// A source holds fewer than 2^32 pixels, so its indices fit 32 bits, which
// lets the reads become vector gathers.
void sample_run(int* __restrict row, i64 a, i64 b, const int* __restrict src, std::uint32_t stride,
                const double* __restrict m, double ym1, double ym4) {
    for (i64 x = a; x < b; ++x) {
        const double xd = static_cast<double>(x);
        const auto ix = static_cast<std::uint32_t>(static_cast<int>((xd * m[0] + ym1) + m[2]));
        const auto iy = static_cast<std::uint32_t>(static_cast<int>((xd * m[3] + ym4) + m[5]));
        row[x] = src[ix + iy * stride];
    }
}

}  // namespace
}  // namespace verdanta::detail::VERDANTA_LEVEL

VERDANTA_KERNELS(pixel_loops, {
    .convert = convert_kernel,
    .scale_255 = scale_run_narrow<255>,
    .scale_65535 = scale_run_narrow<65535>,
    .scale_wide = scale_run_wide,
    .transpose = transpose_run,
    .threshold = threshold_run,
    .max = max_run,
    .min = min_run,
    .count = count_run,
    .hits = hits_run,
    .sample = sample_run,
});
