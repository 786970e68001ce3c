// A 2-D affine transform of integer points that carries its own inverse.
#pragma once

#include <array>

#include "verdanta/geometry.hpp"

// Both matrices are 3 x 3, row by row. A point (x, y) maps to
// x' = x*m0 + y*m1 + m2, y' = x*m3 + y*m4 + m5, truncated toward zero.
class matrix_2d {
public:
    // Owned by value: copies get matrices of their own.
    std::array<double, 9> forward_matrix{};
    std::array<double, 9> reverse_matrix{};

    // All zero: not the identity; both mappings send every point to (0, 0).
    matrix_2d() = default;

    void unit();
    int linear(const point_2d& source_point, const point_2d& target_point, double scale_x, double scale_y);
    void rotation(double degrees);
    void exchange();
    void compound(const matrix_2d& other);
    void forward(point_2d& p) const;
    void reverse(point_2d& p) const;
};
