// The inner loops over the bit planes of a scan, compiled for several CPU
// levels (see core/accel.hpp).
#pragma once

#include <cstdint>

#include "core/accel.hpp"

namespace verdanta::detail {

struct trace_loops {
    // Bit k of the result (k < 64): whether p[k] >= threshold (> INT_MIN).
    std::uint64_t (*at_least64)(const int* p, int threshold);
    // Bit k of the result (k < 64): whether the k-th 8-bit (16-bit)
    // sample from p is at or above threshold, 1 to 255 (1 to 65535). p may
    // lie at any byte; 16-bit samples are in the machine's byte order.
    std::uint64_t (*at_least64_u8)(const unsigned char* p, int threshold);
    std::uint64_t (*at_least64_u16)(const unsigned char* p, int threshold);
    // Bit k of the result (k < 64): whether p[k] != 0.
    std::uint64_t (*non_zero64)(const int* p);
    // The number of 1 bits in w[0 .. n - 1] (n >= 0).
    std::int64_t (*count_ones)(const std::uint64_t* w, std::int64_t n);
};

}  // namespace verdanta::detail

VERDANTA_KERNEL_TABLE(trace_loops)
