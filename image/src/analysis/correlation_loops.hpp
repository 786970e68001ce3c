// The inner loops of the correlation search, built for every CPU level (see
// core/accel.hpp).
#pragma once

#include <cstdint>

#include "core/accel.hpp"

namespace verdanta::detail {

// The literal sums, written once (correlation.kernels.cpp, sums), in three
// forms. correlation_first returns the sum of (a - ma)^2 over an area of
// the first image w by h at a (row stride a_stride), mean ma.
// correlation_one: for that area and one of the second image at b (row
// stride b_stride), mean mb, writes the sum of (a - ma)^2 to *saa, of
// (b - mb)^2 to *sbb and of (a - ma) * (b - mb) to *sab.
// correlation_lanes: the same for L neighbouring second areas that start
// at b, b + 1, ..., b + L - 1, with means mb[0..L), each lane's sums to
// sbb[l] and sab[l], without the first area's. Each sum adds row by row, left to right, in double, never fused:
// exactly the order of a single correlation.
using correlation_first = double (*)(const int* a, std::int64_t a_stride, double ma, std::int64_t w,
                                     std::int64_t h);
using correlation_one = void (*)(const int* a, std::int64_t a_stride, double ma, const int* b,
                                 std::int64_t b_stride, std::int64_t w, std::int64_t h, double mb, double* saa,
                                 double* sbb, double* sab);
using correlation_lanes = void (*)(const int* a, std::int64_t a_stride, double ma, const int* b,
                                   std::int64_t b_stride, std::int64_t w, std::int64_t h, const double* mb,
                                   double* sbb, double* sab);

// The places that one call of correlation_dots serves.
constexpr int dot_places = 8;

// For dot_places neighbouring places: out[k] = the sum over rows i < h and
// columns j < w of a[i * a_stride + j] * b[i * b_stride + j + k], exactly.
// Values lie in [-128, 127] and w * h < 2^17, so that every partial sum fits
// 32 bits. Reads up to 32 values past column w - 1 of each row of a and up
// to 40 past it in b (the caller pads its rows); those of a are never used.
using correlation_dots = void (*)(const std::int16_t* a, std::int64_t a_stride, const std::int16_t* b,
                                  std::int64_t b_stride, std::int64_t w, std::int64_t h, std::int32_t* out);

// The exact sums of one area of the screen (analysis/correlation_screen.cpp),
// each an integer below 2^53: its pixel count N, the sum of its values as
// shifted to 16 bits, the sum of its own values, and N times its sum of
// squares about the mean (0 exactly when the area is flat).
struct screen_area {
    double count, sum, own_sum, centred;
};

// The screen of the places k < n that share the first area a, with its
// bound: from the second area's sum b_sum[k] and sum of squares
// b_squares[k] of shifted values (b_base added back for the bound) and the
// sum of products dot[k], writes low[k] and high[k], the screened
// coefficient less and plus its bound; not a number where an area is flat.
// Every input is an integer below 2^53, so each step before the square root
// is exact.
using correlation_screen = void (*)(const screen_area& a, const double* b_sum, const double* b_squares,
                                    const std::int32_t* dot, double b_base, std::int64_t n, double* low,
                                    double* high);

struct correlation_loops {
    correlation_first first;
    correlation_one one;
    // lanes[k] runs 4 << k lanes (4, 8, 16, 32).
    correlation_lanes lanes[4];
    // The most lanes worth running at once at this level: more lanes share
    // the first area's reads and hide the latency of the additions, until
    // the sums no longer fit the registers.
    int widest;
    correlation_dots dots;
    correlation_screen screen;
};

}  // namespace verdanta::detail

VERDANTA_KERNEL_TABLE(correlation_loops)
