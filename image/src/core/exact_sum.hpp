// Sums of int pixels that a double holds exactly.
#pragma once

#include <cstdint>

namespace verdanta::detail {

// Areas up to this many pixels have integer sums below 2^53 whatever their
// int values (2^22 * 2^31 = 2^53): a running double sum of them is exact, so
// a 64-bit integer sum gives the very same double, only faster.
constexpr std::int64_t exact_sum_limit = std::int64_t{1} << 22;

}  // namespace verdanta::detail
