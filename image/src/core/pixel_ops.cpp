// Whole-image pixel operations and the region copy and threshold. The loops
// run straight over the pixel array; region operations clip their rows
// against both images first, so that no pixel needs a bounds test.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "verdanta/image_basic.hpp"

namespace {

using i64 = std::int64_t;

// One output row of a region operation: dst[j] = f(source pixel (sx0 + j, sy))
// for j in [0, n), where positions outside the source read as 0.
template <class F>
void map_row(int* dst, i64 n, const image_basic& source, i64 sx0, i64 sy, F f) {
    const int outside = f(0);
    if (sy < 0 || sy >= static_cast<i64>(source.height)) {
        std::fill(dst, dst + n, outside);
        return;
    }
    const i64 a = std::clamp<i64>(-sx0, 0, n);
    const i64 b = std::clamp<i64>(static_cast<i64>(source.width) - sx0, a, n);
    const int* s = source.pixels.data() + sy * static_cast<i64>(source.width) + sx0 + a;
    std::fill(dst, dst + a, outside);
    for (i64 j = a; j < b; ++j) dst[j] = f(s[j - a]);
    std::fill(dst + b, dst + n, outside);
}

}  // namespace

int image_basic::convert(int mode) {
    if (mode != 1 || color_mode != 3) return 0;
    for (int& p : pixels) {
        const auto u = static_cast<std::uint32_t>(p);
        const std::uint32_t r = u & 0xFF, g = (u >> 8) & 0xFF, b = (u >> 16) & 0xFF;
        p = static_cast<int>((299 * r + 587 * g + 114 * b) / 1000);
    }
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
    const double top = color_mode == 1 ? 255.0 : 65535.0;
    // (v - low) * top / (high - low), truncated, for v clamped to [low, high].
    // Numerator and divisor are integers below 2^48, exact in double; the
    // quotient from the reciprocal is off by at most one and corrected, so
    // the result equals the integer division.
    const double lo = low, hi = high;
    const double divisor = hi - lo;
    const double inverse = 1.0 / divisor;
    for (int& p : pixels) {
        const double n = (std::clamp(static_cast<double>(p), lo, hi) - lo) * top;
        double q = static_cast<double>(static_cast<int>(n * inverse));
        const double rest = n - q * divisor;
        q += rest >= divisor ? 1.0 : 0.0;
        q -= rest < 0 ? 1.0 : 0.0;
        p = static_cast<int>(q);
    }
}

int image_basic::transpose(int from, int to) {
    i64 count = 0;
    for (int& p : pixels) {
        const bool hit = p == from;
        count += hit;
        p = hit ? to : p;
    }
    return static_cast<int>(count);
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
    const auto threshold_of = [=](int v) { return v < threshold ? low_value : high_value; };
    for (i64 i = 0; i < rows; ++i)
        map_row(pixels.data() + i * width, cols, source, r.x1, r.y1 + i, threshold_of);
}

void image_basic::binarize(int threshold, int high_value, int low_value) {
    for (int& p : pixels) p = p < threshold ? low_value : high_value;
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
    const auto same = [](int v) { return v; };
    for (i64 i = i0; i < i1; ++i) {
        int* dst = pixels.data() + (at.y + i) * static_cast<i64>(width) + at.x + j0;
        map_row(dst, j1 - j0, source, r.x1 + j0, r.y1 + i, same);
    }
}

int image_basic::max_get(int start) const {
    int m = start;
    for (const int p : pixels) m = std::max(m, p);
    return m;
}

int image_basic::min_get(int start) const {
    int m = start;
    for (const int p : pixels) m = std::min(m, p);
    return m;
}

int image_basic::count_pixel(int value) const {
    i64 count = 0;
    for (const int p : pixels) count += p == value;
    return static_cast<int>(count);
}

int image_basic::point_center(point_2d& center, int value) const {
    i64 count = 0;
    double sum_x = 0.0, sum_y = 0.0;
    const std::uint64_t area = static_cast<std::uint64_t>(width) * height;
    const std::uint64_t longest = std::max(width, height);
    if (longest == 0 || area <= ((std::uint64_t{1} << 53) - 1) / longest) {
        // Every partial sum of coordinates stays below 2^53, where double
        // sums of integers are exact: integer sums per row give the same.
        i64 total_x = 0, total_y = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            const int* row = pixels.data() + static_cast<std::size_t>(y) * width;
            i64 n = 0, sx = 0;
            for (std::uint32_t x = 0; x < width; ++x) {
                const bool hit = row[x] == value;
                n += hit;
                sx += hit ? x : 0;
            }
            count += n;
            total_x += sx;
            total_y += n * y;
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
