// The inner loops that build the bit planes of a scan, compiled for several
// CPU levels (see core/accel.hpp).
#pragma once

#include <cstdint>

#include "core/accel.hpp"

namespace verdanta::detail {

struct trace_loops {
    // Bit k of the result (k < 64): whether p[k] >= threshold (> INT_MIN).
    std::uint64_t (*at_least64)(const int* p, int threshold);
    // Bit k of the result (k < 64): whether p[k] != 0.
    std::uint64_t (*non_zero64)(const int* p);
};

}  // namespace verdanta::detail

VERDANTA_KERNEL_TABLE(trace_loops)
