// Raster drawing and line sampling. Lines are the union of a column pass and
// a row pass, positions truncated toward zero; only pixels inside the image
// are ever visited, so a line far outside costs nothing.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/basics.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::i64;

// One pass of a line: for every step t from t0 to t1 (only those with
// 0 <= t < t_size matter), the other coordinate is trunc(t * slope + intercept).
// Ends are 64-bit so that crosses near the int limits cannot overflow.
template <class Plot>
void line_pass(i64 t0, i64 u0, i64 t1, i64 u1, i64 t_size, i64 u_size, Plot plot) {
    // An image without rows or columns has no pixel, not even the row 0 (or
    // column 0) that a position between -1 and 0 truncates to.
    if (t0 == t1 || t_size <= 0 || u_size <= 0) return;
    const double slope = static_cast<double>(u1 - u0) / static_cast<double>(t1 - t0);
    const double intercept = static_cast<double>(u0) - static_cast<double>(t0) * slope;
    const i64 lo = std::max<i64>(std::min(t0, t1), 0);
    const i64 hi = std::min<i64>(std::max(t0, t1), t_size - 1);
    const double u_limit = static_cast<double>(u_size);
    // Every step writes the same value, so visiting the steps in ascending
    // order gives the same pixels as walking from t0 toward t1.
    for (i64 t = lo; t <= hi; ++t) {
        const double u = static_cast<double>(t) * slope + intercept;
        // trunc(u) lies inside [0, u_size) exactly when -1 < u < u_size.
        if (u > -1.0 && u < u_limit) plot(t, static_cast<i64>(u));
    }
}

void draw_line(image_basic& im, i64 x0, i64 y0, i64 x1, i64 y1, int value) {
    const i64 w = im.width, h = im.height;
    int* px = im.pixels.data();
    line_pass(x0, y0, x1, y1, w, h, [&](i64 x, i64 y) { px[x + y * w] = value; });
    line_pass(y0, x0, y1, x1, h, w, [&](i64 y, i64 x) { px[x + y * w] = value; });
}

}  // namespace

void image_basic::line_draw(const point_2d& from, const point_2d& to, int value) {
    draw_line(*this, from.x, from.y, to.x, to.y, value);
}

void image_basic::cross_draw(const point_2d& centre, int arm_length, int value) {
    const i64 n = arm_length;
    draw_line(*this, centre.x - n, centre.y, centre.x + n, centre.y, value);
    draw_line(*this, centre.x, centre.y - n, centre.x, centre.y + n, value);
}

void image_basic::rect_draw(const rect_range& r, int value) {
    draw_line(*this, r.x1, r.y1, r.x2, r.y1, value);
    draw_line(*this, r.x2, r.y1, r.x2, r.y2, value);
    draw_line(*this, r.x2, r.y2, r.x1, r.y2, value);
    draw_line(*this, r.x1, r.y2, r.x1, r.y1, value);
}

void image_basic::line_draw(const std::vector<point_2d>& points, int value) {
    for (std::size_t i = 1; i < points.size(); ++i)
        draw_line(*this, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, value);
}

namespace {

// The run of a horizontal or vertical value line: start, step between
// entries and how many entries lie inside the image. False for any other
// pair of points.
struct run_layout {
    i64 first = 0;   // index of entry 0 in the pixel array (may be outside)
    i64 skip = 0;    // entries before the first one inside the image
    i64 inside = 0;  // entries inside the image from there on
    i64 stride = 0;
};

bool layout(const image_basic& im, const point_2d& from, const point_2d& to, i64 count, run_layout& out) {
    const i64 w = im.width, h = im.height;
    i64 along, across, along_size, across_size;
    if (from.x < to.x && from.y == to.y) {
        along = from.x, across = from.y, along_size = w, across_size = h, out.stride = 1;
        out.first = from.x + from.y * w;
    } else if (from.x == to.x && from.y < to.y) {
        along = from.y, across = from.x, along_size = h, across_size = w, out.stride = w;
        out.first = from.x + from.y * w;
    } else {
        return false;
    }
    if (across < 0 || across >= across_size) return true;  // nothing inside
    out.skip = std::clamp<i64>(-along, 0, count);
    const i64 end = std::clamp<i64>(along_size - along, 0, count);  // entries before leaving the image
    out.inside = std::max<i64>(end - out.skip, 0);
    return true;
}

}  // namespace

void image_basic::line_draw(const point_2d& from, const point_2d& to, const std::vector<int>& values) {
    run_layout l;
    if (!layout(*this, from, to, static_cast<i64>(values.size()), l)) return;
    for (i64 i = l.skip; i < l.skip + l.inside; ++i) pixels[l.first + i * l.stride] = values[i];
}

void image_basic::line_get(const point_2d& from, const point_2d& to, std::vector<int>& values) const {
    const i64 count = from.y == to.y ? i64{to.x} - from.x + 1 : i64{to.y} - from.y + 1;
    run_layout l;
    if (!layout(*this, from, to, count, l)) return;
    values.assign(static_cast<std::size_t>(count), 0);
    for (i64 i = l.skip; i < l.skip + l.inside; ++i) values[i] = pixels[l.first + i * l.stride];
}
