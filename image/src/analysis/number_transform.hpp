// Exact sums of products of one area with every place of a window, by a
// number-theoretic transform: the transform of a correlation taken modulo a
// prime, where integer arithmetic is exact, instead of in floating point,
// where it would need an error bound. The correlation search uses it where
// the window holds so many places that summing each place directly costs
// more (analysis/correlation_screen.cpp).
//
// Why the sums are exact: every step is an addition or multiplication
// modulo the prime p, and the transform, the product of transforms and the
// inverse transform give the circular correlation modulo p exactly (the
// convolution theorem holds in any field with the roots of unity used).
// The transform is taken large enough that no wanted sum wraps around the
// circle, so each output is the wanted sum modulo p. A sum whose magnitude
// is below p / 2 is then the unique value of its residue class in
// (-p / 2, p / 2); the caller's bound (sum of |a| times the largest |b|)
// checks this before anything is computed.
#pragma once

#include <cstdint>
#include <vector>

#include "core/accel.hpp"

namespace verdanta::detail {

// 15 * 2^27 + 1: transforms of up to 2^27 points, values below 2^31 so that
// the sum of two fits 32 bits.
constexpr std::uint32_t transform_prime = 2013265921u;

struct number_transform_loops {
    // For rows j < pairs of n values, x_j = x + j * stride and y_j = y +
    // j * stride, with the factor w_j = w[j * step] (w_shoup[j * step] =
    // floor(w_j * 2^32 / p)), for i < n, modulo the prime:
    //   forward_pairs: x_j[i], y_j[i] = x_j[i] + y_j[i], (x_j[i] - y_j[i]) * w_j
    //   back_pairs:    x_j[i], y_j[i] = x_j[i] + w_j * y_j[i], x_j[i] - w_j * y_j[i]
    // Inputs and outputs below p. One call serves a whole block of a stage.
    void (*forward_pairs)(std::uint32_t* x, std::uint32_t* y, std::int64_t pairs, std::int64_t stride,
                          std::int64_t n, const std::uint32_t* w, const std::uint32_t* w_shoup, std::int64_t step);
    void (*back_pairs)(std::uint32_t* x, std::uint32_t* y, std::int64_t pairs, std::int64_t stride,
                       std::int64_t n, const std::uint32_t* w, const std::uint32_t* w_shoup, std::int64_t step);
    // For i < n: sum[i] += a[i] * b[i] / 2^32, modulo the prime (the
    // Montgomery product; the caller scales one factor by 2^32 beforehand).
    void (*multiply_add)(std::uint32_t* sum, const std::uint32_t* a, const std::uint32_t* b, std::int64_t n);
    // to[c * to_stride + r] = from[r * from_stride + c] for r < rows and
    // c < columns.
    void (*transpose)(const std::uint32_t* from, std::int64_t from_stride, std::int64_t rows, std::int64_t columns,
                      std::uint32_t* to, std::int64_t to_stride);
};

// The sums of products of an area of a with every place of a window of b:
//   out[sy * columns + sx] = sum over i < h, j < w of
//                            a[i * a_stride + j] * b[(i + sy) * b_stride + j + sx]
// for sy < rows and sx < columns. b holds h + rows - 1 rows of
// w + columns - 1 values. Values lie in [-128, 127].
struct dot_window {
    const std::int16_t* a;
    std::int64_t a_stride, w, h;
    const std::int16_t* b;
    std::int64_t b_stride, columns, rows;
};

// The work of the transform for the cheapest way of cutting the area into
// tiles, in units of one butterfly (a value filled in, multiplied or
// transposed counts as one too); -1 where no transform fits. What a unit
// costs is measured (analysis/correlation_costs.hpp).
std::int64_t transform_work(std::int64_t w, std::int64_t h, std::int64_t columns, std::int64_t rows);

// Writes the sums of the window to out (columns * rows values) and returns
// true; returns false, writing nothing, when no transform fits or a sum
// could reach p / 2. Runs on up to `threads` threads.
bool transform_dots(const dot_window& window, std::vector<std::int32_t>& out, unsigned threads);

}  // namespace verdanta::detail

VERDANTA_KERNEL_TABLE(number_transform_loops)
