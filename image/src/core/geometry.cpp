/*
 * In-place integer arithmetic on points and on rectangles whose four bounds all belong to them.
 * The compound operators return the object itself, so calls can be chained, and the tests answer
 * with int flags.
 */
#include <cmath>

#include "verdanta/geometry.hpp"

point_2d& point_2d::operator+=(const point_2d& p) {
    x += p.x;
    y += p.y;
    return *this;
}

point_2d& point_2d::operator-=(const point_2d& p) {
    x -= p.x;
    y -= p.y;
    return *this;
}

point_2d& point_2d::operator*=(int k) {
    x *= k;
    y *= k;
    return *this;
}

// Division truncates toward zero, so -7 / 2 gives -3; a zero divisor leaves the point unchanged.
point_2d& point_2d::operator/=(int k) {
    if (k != 0) {
        x /= k;
        y /= k;
    }
    return *this;
}

double point_2d::distance(const point_2d& p) const {
    const int dx = x - p.x;
    const int dy = y - p.y;
    return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

rect_range& rect_range::operator+=(const point_2d& p) {
    x1 += p.x;
    x2 += p.x;
    y1 += p.y;
    y2 += p.y;
    return *this;
}

rect_range& rect_range::operator-=(const point_2d& p) {
    x1 -= p.x;
    x2 -= p.x;
    y1 -= p.y;
    y2 -= p.y;
    return *this;
}

int rect_range::operator==(const rect_range& r) const {
    return x1 == r.x1 && x2 == r.x2 && y1 == r.y1 && y2 == r.y2 ? 1 : 0;
}

int rect_range::inside(const point_2d& p) const {
    return x1 <= p.x && p.x <= x2 && y1 <= p.y && p.y <= y2 ? 1 : 0;
}

// Both rectangles receive the overlap: x ranges 0..5 and 3..9 both become 3..5. The result is -1
// when the overlap is a single point.
int rect_range::intersect(rect_range& other) {
    x1 = other.x1 = x1 > other.x1 ? x1 : other.x1;
    x2 = other.x2 = x2 < other.x2 ? x2 : other.x2;
    y1 = other.y1 = y1 > other.y1 ? y1 : other.y1;
    y2 = other.y2 = y2 < other.y2 ? y2 : other.y2;
    return x1 == x2 && y1 == y2 ? -1 : 0;
}
