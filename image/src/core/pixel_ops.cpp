// Whole-image pixel operations and the region copy and threshold. The loops
// run straight over the pixel array and are free of branches, so that they
// vectorise; region operations clip their rows against both images first, so
// that no pixel needs a bounds test.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/wide_loops.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using i64 = std::int64_t;

// --- the loops over runs of pixels ---------------------------------------------

// (299r + 587g + 114b) / 1000. The sum is at most 255000, where dividing its
// eighth by 125 as * 33555 >> 22 is exact: the quotient needs no division.
void convert_run_plain(int* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<std::uint32_t>(p[i]);
        const std::uint32_t r = u & 0xFF, g = (u >> 8) & 0xFF, b = (u >> 16) & 0xFF;
        p[i] = static_cast<int>((((299 * r + 587 * g + 114 * b) >> 3) * 33555) >> 22);
    }
}

#if VERDANTA_X86_DISPATCH
// The same with 16-bit multiply-adds: r and g side by side in one lane's two
// halves meet 299 and 587 in one vpmaddwd; the eighth of the sum fits 16
// bits, so * 33555 >> 16 is one vpmulhuw, then >> 6.
__attribute__((target("avx2"))) void convert_run_avx2(int* p, std::size_t n) {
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
    convert_run_plain(p + i, n - i);
}
#endif

void convert_run(int* p, std::size_t n) {
#if VERDANTA_X86_DISPATCH
    if (__builtin_cpu_supports("avx2")) return convert_run_avx2(p, n);
#endif
    convert_run_plain(p, n);
}

// scale's (v - low) * top / (high - low), truncated, for v clamped to
// [low, high]. A float estimate is at most one off (its relative error stays
// below 2^-21), and the remainder (v - low) * top - estimate * (high - low)
// then lies in [-span, 2 * span): below 2^31 in magnitude for spans under
// 2^30, so 32-bit arithmetic that wraps gives it exactly and one correction
// step yields the integer quotient.
template <std::uint32_t top>
VERDANTA_WIDE_LOOP void scale_run_narrow(int* p, std::size_t n, int low, int high) {
    const auto span = static_cast<std::uint32_t>(high - low);
    const float ratio = static_cast<float>(top) / static_cast<float>(span);
    for (std::size_t i = 0; i < n; ++i) {
        const int c = std::min(std::max(p[i], low), high) - low;
        const int q = static_cast<int>(static_cast<float>(c) * ratio);
        const auto rest = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) * top -
                                                    static_cast<std::uint32_t>(q) * span);
        p[i] = q + static_cast<int>(rest >= static_cast<std::int32_t>(span)) - static_cast<int>(rest < 0);
    }
}

// The same in double for wider spans: every quantity is an integer below
// 2^49, which double holds exactly.
VERDANTA_WIDE_LOOP void scale_run_wide(int* p, std::size_t n, int low, int high, double top) {
    const double lo = low, divisor = static_cast<double>(high) - lo, inverse = 1.0 / divisor;
    for (std::size_t i = 0; i < n; ++i) {
        const double num = (static_cast<double>(std::min(std::max(p[i], low), high)) - lo) * top;
        const int q = static_cast<int>(num * inverse);
        const double rest = num - static_cast<double>(q) * divisor;
        p[i] = q + static_cast<int>(rest >= divisor) - static_cast<int>(rest < 0.0);
    }
}

VERDANTA_WIDE_LOOP i64 transpose_run(int* p, std::size_t n, int from, int to) {
    i64 count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const bool hit = p[i] == from;
        count += hit;
        p[i] = hit ? to : p[i];
    }
    return count;
}

// d may be s: each pixel is read before it is written.
VERDANTA_WIDE_LOOP void threshold_run(const int* s, int* d, std::size_t n, int threshold, int high, int low) {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i] < threshold ? low : high;
}

VERDANTA_WIDE_LOOP int max_run(const int* p, std::size_t n, int m) {
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, p[i]);
    return m;
}

VERDANTA_WIDE_LOOP int min_run(const int* p, std::size_t n, int m) {
    for (std::size_t i = 0; i < n; ++i) m = std::min(m, p[i]);
    return m;
}

VERDANTA_WIDE_LOOP i64 count_run(const int* p, std::size_t n, int value) {
    i64 count = 0;
    for (std::size_t i = 0; i < n; ++i) count += p[i] == value;
    return count;
}

// Matches in one row of at most 65536 pixels and the sum of their columns;
// both fit 32 bits.
struct row_hits {
    std::uint32_t count, column_sum;
};
VERDANTA_WIDE_LOOP row_hits hits_run(const int* p, std::uint32_t n, int value) {
    std::uint32_t count = 0, sum = 0;
    for (std::uint32_t x = 0; x < n; ++x) {
        const bool hit = p[x] == value;
        count += hit;
        sum += hit ? x : 0;
    }
    return {count, sum};
}

// One output row of a region operation: columns [0, n) of dst take the source
// pixels (sx0 + j, sy) through body(source run, destination run, length);
// positions outside the source take outside.
template <class Body>
void region_row(int* dst, i64 n, const image_basic& source, i64 sx0, i64 sy, int outside, Body body) {
    if (sy < 0 || sy >= static_cast<i64>(source.height)) {
        std::fill(dst, dst + n, outside);
        return;
    }
    const i64 a = std::clamp<i64>(-sx0, 0, n);
    const i64 b = std::clamp<i64>(static_cast<i64>(source.width) - sx0, a, n);
    std::fill(dst, dst + a, outside);
    body(source.pixels.data() + sy * static_cast<i64>(source.width) + sx0 + a, dst + a, static_cast<std::size_t>(b - a));
    std::fill(dst + b, dst + n, outside);
}

}  // namespace

int image_basic::convert(int mode) {
    if (mode != 1 || color_mode != 3) return 0;
    convert_run(pixels.data(), pixels.size());
    color_mode = 1;
    return 0;
}

void image_basic::scale(int low, int high) {
    if (high <= low) {
        erase();
        return;
    }
    // A mode without a grey range has no top value to stretch onto.
    if (color_mode != 1 && color_mode != 2) return;
    const i64 span = static_cast<i64>(high) - low;
    int* p = pixels.data();
    const std::size_t n = pixels.size();
    if (span >= (i64{1} << 30))
        scale_run_wide(p, n, low, high, color_mode == 1 ? 255.0 : 65535.0);
    else if (color_mode == 1)
        scale_run_narrow<255>(p, n, low, high);
    else
        scale_run_narrow<65535>(p, n, low, high);
}

int image_basic::transpose(int from, int to) {
    return static_cast<int>(transpose_run(pixels.data(), pixels.size(), from, to));
}

void image_basic::binarize(const image_basic& source, const rect_range& r, int threshold, int high_value,
                           int low_value) {
    // A reversed region selects nothing, as in copy: its output placement
    // (x - x1, y - y1) would not hold for any ordering of it.
    if (r.x2 < r.x1 || r.y2 < r.y1) return;
    if (&source == this) {
        // Read the source as it was before the call, not half thresholded.
        const image_basic before = source;
        binarize(before, r, threshold, high_value, low_value);
        return;
    }
    const i64 cols = std::min<i64>(static_cast<i64>(r.x2) - r.x1 + 1, width);
    const i64 rows = std::min<i64>(static_cast<i64>(r.y2) - r.y1 + 1, height);
    const int outside = 0 < threshold ? low_value : high_value;
    const auto body = [&](const int* s, int* d, std::size_t n) {
        threshold_run(s, d, n, threshold, high_value, low_value);
    };
    for (i64 i = 0; i < rows; ++i) region_row(pixels.data() + i * width, cols, source, r.x1, r.y1 + i, outside, body);
}

void image_basic::binarize(int threshold, int high_value, int low_value) {
    threshold_run(pixels.data(), pixels.data(), pixels.size(), threshold, high_value, low_value);
}

void image_basic::copy(const image_basic& source, const rect_range& r, const point_2d& at) {
    const i64 cols = static_cast<i64>(r.x2) - r.x1 + 1;
    const i64 rows = static_cast<i64>(r.y2) - r.y1 + 1;
    if (cols <= 0 || rows <= 0) return;
    if (&source == this) {
        // An overlapping copy within one image moves the region as it was.
        const image_basic before = source;
        copy(before, r, at);
        return;
    }
    // Only the offsets that land inside this image are visited.
    const i64 j0 = std::clamp<i64>(-static_cast<i64>(at.x), 0, cols);
    const i64 j1 = std::clamp<i64>(static_cast<i64>(width) - at.x, j0, cols);
    const i64 i0 = std::clamp<i64>(-static_cast<i64>(at.y), 0, rows);
    const i64 i1 = std::clamp<i64>(static_cast<i64>(height) - at.y, i0, rows);
    if (j0 == j1) return;
    const auto body = [](const int* s, int* d, std::size_t n) { std::copy(s, s + n, d); };
    for (i64 i = i0; i < i1; ++i) {
        int* dst = pixels.data() + (at.y + i) * static_cast<i64>(width) + at.x + j0;
        region_row(dst, j1 - j0, source, r.x1 + j0, r.y1 + i, 0, body);
    }
}

int image_basic::max_get(int start) const { return max_run(pixels.data(), pixels.size(), start); }

int image_basic::min_get(int start) const { return min_run(pixels.data(), pixels.size(), start); }

int image_basic::count_pixel(int value) const {
    return static_cast<int>(count_run(pixels.data(), pixels.size(), value));
}

int image_basic::point_center(point_2d& center, int value) const {
    i64 count = 0;
    double sum_x = 0.0, sum_y = 0.0;
    const std::uint64_t area = static_cast<std::uint64_t>(width) * height;
    const std::uint64_t longest = std::max(width, height);
    if (width <= 65536 && (longest == 0 || area <= ((std::uint64_t{1} << 53) - 1) / longest)) {
        // Every partial sum of coordinates stays below 2^53, where double
        // sums of integers are exact: integer sums per row give the same.
        i64 total_x = 0, total_y = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            const row_hits h = hits_run(pixels.data() + static_cast<std::size_t>(y) * width, width, value);
            count += h.count;
            total_x += h.column_sum;
            total_y += static_cast<i64>(h.count) * y;
        }
        sum_x = static_cast<double>(total_x);
        sum_y = static_cast<double>(total_y);
    } else {
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                if (pixels[x + static_cast<std::size_t>(y) * width] == value) {
                    ++count;
                    sum_x += x;
                    sum_y += y;
                }
    }
    if (count >= 1) {
        center.x = static_cast<int>(sum_x / static_cast<double>(count));
        center.y = static_cast<int>(sum_y / static_cast<double>(count));
    }
    return static_cast<int>(count);
}
