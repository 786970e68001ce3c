/*
 * Holds a plane transform as two row-major 3 x 3 matrices, one applied by forward and the other by
 * reverse. unit, rotation and linear with nonzero scales overwrite both, while exchange and
 * compound rework what earlier calls left, so call order matters. Points are mapped in double and
 * truncated to int, so going forward and back can miss the starting point.
 */
#include "verdanta/matrix_2d.hpp"

#include <cmath>
#include <utility>

#include "core/mapping.hpp"

namespace {

using matrix = std::array<double, 9>;

// Full 3 x 3 product; each entry summed as (a0*b0 + a1*b1) + a2*b2.
matrix product(const matrix& a, const matrix& b) {
    matrix c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    return c;
}

void map(const matrix& m, point_2d& p) {
    using namespace verdanta::detail;
    // Both coordinates are read before p.x is overwritten, because the new y also depends on the
    // old x.
    const double x = p.x;
    const double y = p.y;
    p.x = truncate_to_int(map_x(m, x, y));
    p.y = truncate_to_int(map_y(m, x, y));
}

}  // namespace

void matrix_2d::unit() {
    forward_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    reverse_matrix = forward_matrix;
}

int matrix_2d::linear(const point_2d& source_point, const point_2d& target_point, double scale_x, double scale_y) {
    // A zero scale has no reciprocal for the reverse matrix, so both matrices stay as they were.
    if (scale_x == 0.0 || scale_y == 0.0) return 0;
    const double px = source_point.x, py = source_point.y;
    const double qx = target_point.x, qy = target_point.y;
    // The offset makes source_point land on target_point: with px = 10, qx = 25 and scale_x = 2 it
    // is 5, and 10 * 2 + 5 = 25.
    forward_matrix = {scale_x, 0, qx - px * scale_x, 0, scale_y, qy - py * scale_y, 0, 0, 1};
    reverse_matrix = {1 / scale_x, 0, px - qx / scale_x, 0, 1 / scale_y, py - qy / scale_y, 0, 0, 1};
    return 0;
}

void matrix_2d::rotation(double degrees) {
    double c, s;
    // Quarter turns get exact entries, since a cosine near 1.8e-9 at 90 degrees would turn -5 into
    // -4.999..., which truncates to -4.
    if (degrees == 0 || degrees == 360) {
        c = 1, s = 0;
    } else if (degrees == 90) {
        c = 0, s = 1;
    } else if (degrees == 180) {
        c = -1, s = 0;
    } else if (degrees == 270) {
        c = 0, s = -1;
    } else {
        // The eight-decimal pi is part of the result: keep it.
        const double radians = degrees / 180 * 3.14159265;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    forward_matrix = {c, s, 0, -s, c, 0, 0, 0, 1};
    // The inverse of a rotation is its transpose, so only the signs of s change.
    reverse_matrix = {c, -s, 0, s, c, 0, 0, 0, 1};
}

void matrix_2d::exchange() {
    for (int i = 0; i < 3; ++i) {
        std::swap(forward_matrix[i], forward_matrix[3 + i]);
        std::swap(reverse_matrix[i], reverse_matrix[3 + i]);
    }
}

void matrix_2d::compound(const matrix_2d& other) {
    // Both operands are copied first, so that composing a transform with
    // itself squares it instead of reading half-written entries.
    const matrix f = forward_matrix, r = reverse_matrix;
    const matrix of = other.forward_matrix, orv = other.reverse_matrix;
    // forward applies other first and then this transform; the reverse product therefore swaps the
    // operands, undoing this one first.
    forward_matrix = product(f, of);
    reverse_matrix = product(orv, r);
}

void matrix_2d::forward(point_2d& p) const { map(forward_matrix, p); }

void matrix_2d::reverse(point_2d& p) const { map(reverse_matrix, p); }
