// The point mapping of matrix_2d, shared by forward/reverse and by the
// transformed image copy so that both evaluate it in exactly the same order.
#pragma once

#include <array>
#include <climits>

namespace verdanta::detail {

// x' = (x*m0 + y*m1) + m2, in double, in that order.
inline double map_x(const std::array<double, 9>& m, double x, double y) { return (x * m[0] + y * m[1]) + m[2]; }
// y' = (x*m3 + y*m4) + m5.
inline double map_y(const std::array<double, 9>& m, double x, double y) { return (x * m[3] + y * m[4]) + m[5]; }

// Truncates toward zero. A value beyond the int range saturates to its
// nearest end and NaN gives 0, so that no mapping is undefined.
inline int truncate_to_int(double v) {
    if (v != v) return 0;
    if (v <= -2147483649.0) return INT_MIN;
    if (v >= 2147483648.0) return INT_MAX;
    return static_cast<int>(v);
}

}  // namespace verdanta::detail
