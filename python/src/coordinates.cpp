// Rectangles, points, direction codes and transforms, turned between the
// array's rows (top first) and the library's (bottom first).
#include "coordinates.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <climits>
#include <cmath>
#include <string>

namespace verdanta_python {

// The test runs in long long, before the narrowing, so a bound past the int range raises instead
// of wrapping.
int as_int(long long v, const char* what) {
    if (v < INT_MIN || v > INT_MAX) throw py::value_error(std::string(what) + " is out of the range of a 32-bit int");
    return static_cast<int>(v);
}

// Nothing is clamped to the picture: with height 10, array row -1 becomes library row 10.
int library_row(long long y, std::uint32_t height) { return as_int(flipped_row(y, height), "a row"); }

rect_range to_library_rect(py::handle rect, const image_basic& im) {
    if (rect.is_none()) return {0, static_cast<int>(im.width) - 1, 0, static_cast<int>(im.height) - 1};
    auto v = rect.cast<std::array<long long, 4>>();
    const long long x = v[0], y = v[1], w = v[2], h = v[3];
    if (w < 0 || h < 0) throw py::value_error("a rectangle is (x, y, width, height) with width and height at least 0");
    // Bounds are inclusive and the flip swaps the row ends: in a 10-row image (2, 3, 4, 5) gives x
    // 2 to 5 and library rows 2 to 6. A zero width gives x2 = x1 - 1, which size_over turns back
    // into 0.
    return {as_int(x, "the rectangle"), as_int(x + w - 1, "the rectangle"), library_row(y + h - 1, im.height),
            library_row(y, im.height)};
}

py::tuple from_library_rect(const rect_range& r, const image_basic& im) {
    // Widened before subtracting, since the difference of two ints can overflow an int.
    const long long w = static_cast<long long>(r.x2) - r.x1 + 1, h = static_cast<long long>(r.y2) - r.y1 + 1;
    return py::make_tuple(r.x1, flipped_row(r.y2, im.height), w, h);
}

std::pair<unsigned, unsigned> size_over(const rect_range& r) {
    const long long w = static_cast<long long>(r.x2) - r.x1 + 1, h = static_cast<long long>(r.y2) - r.y1 + 1;
    if (w > 0 && h > 0 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > UINT32_MAX)
        throw py::value_error("the rectangle holds more than 2^32 - 1 pixels");
    return {static_cast<unsigned>(w > 0 ? w : 0), static_cast<unsigned>(h > 0 ? h : 0)};
}

// 12 - c keeps the dividend positive, because % takes its sign in C++: 7 gives 5, 0 gives 4, and 2
// stays 2.
int library_code(int c) { return c >= 0 && c <= 7 ? (12 - c) % 8 : c; }

mat3 multiply(const mat3& a, const mat3& b) {
    mat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return c;
}

mat3 inverse(const mat3& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    // A NaN determinant is not equal to 0, so only the isfinite test stops it.
    if (det == 0 || !std::isfinite(det)) throw py::value_error("the transform cannot be inverted");
    // The cofactors are laid out transposed, then divided by the determinant: A, B and C, from the
    // first row of m, fill the first column.
    return {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
            B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
            C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
}

// y' = flipped_row(y, height) as a matrix.
mat3 row_flip(std::uint32_t height) {
    return {1, 0, 0, 0, -1, static_cast<double>(flipped_row(0, height)), 0, 0, 1};
}

mat3 forward_of(py::handle matrix) {
    // Converted to doubles in C order, so that data() can be read row by row below.
    py::array_t<double, py::array::c_style | py::array::forcecast> m(py::reinterpret_borrow<py::object>(matrix));
    if (m.ndim() != 2 || m.shape(1) != 3 || (m.shape(0) != 2 && m.shape(0) != 3))
        throw py::value_error("a transform is a 2 x 3 or 3 x 3 matrix");
    // A 2 x 3 matrix leaves the last row at 0 0 1; a 3 x 3 one overwrites it.
    mat3 out{0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (py::ssize_t k = 0; k < m.shape(0) * 3; ++k) out[static_cast<std::size_t>(k)] = m.data()[k];
    return out;
}

}  // namespace verdanta_python
