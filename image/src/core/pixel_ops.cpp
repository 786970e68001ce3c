// Whole-image pixel operations and the region copy and threshold. The loops
// run straight over the pixel array and are free of branches, so that they
// vectorise; region operations clip their rows against both images first, so
// that no pixel needs a bounds test.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/basics.hpp"
#include "core/pixel_loops.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::i64;
using verdanta::detail::kernels;
using verdanta::detail::pixel_loops;

const pixel_loops& loops() { return kernels<pixel_loops>(); }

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
    loops().convert(pixels.data(), pixels.size());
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
        loops().scale_wide(p, n, low, high, color_mode == 1 ? 255.0 : 65535.0);
    else if (color_mode == 1)
        loops().scale_255(p, n, low, high);
    else
        loops().scale_65535(p, n, low, high);
}

int image_basic::transpose(int from, int to) {
    return static_cast<int>(loops().transpose(pixels.data(), pixels.size(), from, to));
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
        loops().threshold(s, d, n, threshold, high_value, low_value);
    };
    for (i64 i = 0; i < rows; ++i) region_row(pixels.data() + i * width, cols, source, r.x1, r.y1 + i, outside, body);
}

void image_basic::binarize(int threshold, int high_value, int low_value) {
    loops().threshold(pixels.data(), pixels.data(), pixels.size(), threshold, high_value, low_value);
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

int image_basic::max_get(int start) const { return loops().max(pixels.data(), pixels.size(), start); }

int image_basic::min_get(int start) const { return loops().min(pixels.data(), pixels.size(), start); }

int image_basic::count_pixel(int value) const {
    return static_cast<int>(loops().count(pixels.data(), pixels.size(), value));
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
            const verdanta::detail::row_hits h = loops().hits(pixels.data() + static_cast<std::size_t>(y) * width, width, value);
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
