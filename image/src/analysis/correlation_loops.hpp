// The inner loop of the correlation search, built for every CPU level (see
// core/accel.hpp).
#pragma once

#include <cstdint>

#include "core/accel.hpp"

namespace verdanta::detail {

struct correlation_loops {
    // For L = 4 (lanes4) or 8 (lanes8) neighbouring second areas w by h that
    // start at b, b + 1, ..., b + L - 1 (row strides a_stride and b_stride),
    // with means mb[0..L) and the first area's mean ma: writes each lane's
    // sum of (b - mb)^2 to sbb[l] and of (a - ma) * (b - mb) to sab[l]. Each
    // lane adds row by row, left to right, in double, never fused: exactly
    // the order of a single correlation.
    void (*lanes4)(const int* a, std::int64_t a_stride, double ma, const int* b, std::int64_t b_stride,
                   std::int64_t w, std::int64_t h, const double* mb, double* sbb, double* sab);
    void (*lanes8)(const int* a, std::int64_t a_stride, double ma, const int* b, std::int64_t b_stride,
                   std::int64_t w, std::int64_t h, const double* mb, double* sbb, double* sab);
};

}  // namespace verdanta::detail

VERDANTA_KERNEL_TABLE(correlation_loops)
