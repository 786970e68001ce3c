// Region statistics. Sums run row by row from y1 to y2 and within a row from
// x1 to x2, in double precision: callers rely on these exact results.
#include <cmath>
#include <cstdint>

#include "core/basics.hpp"
#include "core/exact_sum.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::grey;
using verdanta::detail::i64;

// Pixels in a clipped rectangle; formed in 64 bits, since a region of more
// than 2^31 pixels would overflow an int.
double pixel_count(const rect_range& c) {
    return static_cast<double>(static_cast<i64>(c.x2 - c.x1 + 1) * (c.y2 - c.y1 + 1));
}

}  // namespace

double image_basic::average(const rect_range& r) const {
    rect_range c = r;
    if (clip_rect(c) == -1 || !grey(color_mode)) return 0.0;
    // One axis empty while the other spans pixels: no pixel exists, no mean.
    if (width == 0 || height == 0) return 0.0;
    const double count = pixel_count(c);
    if (count <= static_cast<double>(verdanta::detail::exact_sum_limit)) {
        i64 sum = 0;
        for (int y = c.y1; y <= c.y2; ++y) {
            const int* row = pixels.data() + static_cast<std::size_t>(y) * width;
            for (int x = c.x1; x <= c.x2; ++x) sum += row[x];
        }
        return static_cast<double>(sum) / count;
    }
    double sum = 0.0;
    for (int y = c.y1; y <= c.y2; ++y) {
        const int* row = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = c.x1; x <= c.x2; ++x) sum += row[x];
    }
    return sum / count;
}

void image_basic::deviation(const rect_range& r, double& deviation_out, double& mean_out) const {
    rect_range c = r;
    if (clip_rect(c) == -1) return;
    const double mean = average(c);
    mean_out = mean;
    if (!grey(color_mode) || width == 0 || height == 0) return;
    double sum = 0.0;
    for (int y = c.y1; y <= c.y2; ++y) {
        const int* row = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = c.x1; x <= c.x2; ++x) {
            const double d = row[x] - mean;
            sum += d * d;
        }
    }
    deviation_out = std::sqrt(sum / pixel_count(c));
}
