// The inner loops of the whole-image pixel operations and of the transformed
// copy, built for every CPU level (see core/accel.hpp). Each takes a run of
// pixels and does what its caller's rule says; the callers in pixel_ops.cpp
// and affine_copy.cpp say which pixels and why.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/accel.hpp"

namespace verdanta::detail {

// Matches in one row of at most 65536 pixels and the sum of their columns;
// both fit 32 bits.
struct row_hits {
    std::uint32_t count, column_sum;
};

struct pixel_loops {
    // p[i] = (299r + 587g + 114b) / 1000 of its bytes r (low), g, b.
    void (*convert)(int* p, std::size_t n);
    // p[i] = (clamp(p[i], low, high) - low) * top / (high - low), truncated,
    // for high - low below 2^30; top is 255 or 65535.
    void (*scale_255)(int* p, std::size_t n, int low, int high);
    void (*scale_65535)(int* p, std::size_t n, int low, int high);
    // The same for any span high > low, top given.
    void (*scale_wide)(int* p, std::size_t n, int low, int high, double top);
    // Replaces from by to; returns how many were replaced.
    std::int64_t (*transpose)(int* p, std::size_t n, int from, int to);
    // d[i] = s[i] < threshold ? low : high; d may be s.
    void (*threshold)(const int* s, int* d, std::size_t n, int threshold, int high, int low);
    // The largest (smallest) of m and p[0..n).
    int (*max)(const int* p, std::size_t n, int m);
    int (*min)(const int* p, std::size_t n, int m);
    // How many p[i] equal value.
    std::int64_t (*count)(const int* p, std::size_t n, int value);
    // The matches of value in a row of n <= 65536 pixels.
    row_hits (*hits)(const int* p, std::uint32_t n, int value);
    // row[x] = src[ix + iy * stride] for x in [a, b), with
    // ix = int((x * m[0] + ym1) + m[2]) and iy = int((x * m[3] + ym4) + m[5]),
    // for columns whose mapped point the caller knows to be inside the source.
    void (*sample)(int* row, std::int64_t a, std::int64_t b, const int* src, std::uint32_t stride, const double* m,
                   double ym1, double ym4);
};

}  // namespace verdanta::detail

VERDANTA_KERNEL_TABLE(pixel_loops)
