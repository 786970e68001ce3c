// Small helpers that several parts of the library share.
#pragma once

#include <cstdint>
#include <utility>

namespace verdanta::detail {

// Positions, lengths and areas: 64 bits, so that sums and products of image
// coordinates never overflow.
using i64 = std::int64_t;

// The modes whose pixels are grey levels (8 and 16 bits).
inline bool grey(int mode) { return mode == 1 || mode == 2; }

// clip_rect on one axis: each end clamped to [0, size - 1] (both -1 on an
// empty axis), then the two put in order.
template <class T>
void clip_axis(T& a, T& b, std::uint32_t size) {
    const T last = static_cast<T>(static_cast<i64>(size) - 1);
    if (a < 0) a = 0;
    if (static_cast<i64>(a) >= static_cast<i64>(size)) a = last;
    if (b < 0) b = 0;
    if (static_cast<i64>(b) >= static_cast<i64>(size)) b = last;
    if (a > b) std::swap(a, b);
}

}  // namespace verdanta::detail
