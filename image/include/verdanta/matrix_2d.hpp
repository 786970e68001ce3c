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

    // Both matrices become the identity.
    void unit();
    // Scaling by scale_x, scale_y about source_point, moved so that
    // source_point lands on target_point; the reverse matrix is its inverse.
    // A scale of 0.0 changes nothing. Returns 0.
    int linear(const point_2d& source_point, const point_2d& target_point, double scale_x, double scale_y);
    // Rotation about the origin (0, 0): x' = c x + s y, y' = -s x + c y, with
    // exact values at 0, 90, 180, 270 and 360 degrees; the reverse matrix is
    // the inverse.
    void rotation(double degrees);
    // Swaps the first two rows of both matrices: both mappings then give
    // (y', x') for (x', y'). The reverse is not re-inverted.
    void exchange();
    // Composes other into this transform: forward applies other's forward
    // mapping first, then this one's; reverse applies this one's reverse
    // first, then other's. Inverse pairs stay inverse.
    void compound(const matrix_2d& other);
    // Replaces p by its image under the forward matrix, truncated toward zero.
    void forward(point_2d& p) const;
    // Replaces p by its image under the reverse matrix, truncated toward zero.
    void reverse(point_2d& p) const;
};
