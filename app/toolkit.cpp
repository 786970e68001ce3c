// Vec2d, the growable polyline and the free curve helpers.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "meadow.hpp"

// Supplies the arithmetic behind the field's motion and letter sampling, along with points,
// polylines and curves. The free LERP and ellipsePoints forward to the Vec2d members of the same
// name, so each formula lives in one place. A shape owns its point buffer through malloc, realloc
// and free, and its copy, move, growth and destruction must all keep to that family. The drawing
// functions issue GL calls and need a current context.
float Vec2d::length() const { return std::sqrt(x * x + y * y); }

// A zero vector stays zero instead of being divided by 0; (3, 4) has length 5 and becomes (0.6,
// 0.8).
void Vec2d::normalize() {
    const float len = length();
    if (len != 0) {
        x /= len;
        y /= len;
    }
}

void Vec2d::print() const { std::printf("%f %f\n", static_cast<double>(x), static_cast<double>(y)); }

// Scales the sum of the points, so f = 0.5 gives their midpoint and f = 0 the origin, not a.
Vec2d Vec2d::t(Vec2d a, Vec2d b, float f) const { return {(a.x + b.x) * f, (a.y + b.y) * f}; }

// f is not clamped: 0 gives a, 1 gives b, and values outside that range extend the line.
Vec2d Vec2d::LERP(Vec2d a, Vec2d b, float f) const { return {(1 - f) * a.x + f * b.x, (1 - f) * a.y + f * b.y}; }

Vec2d Vec2d::ellipsePoints(int centreX, int centreY, float radiusX, float radiusY, int i, int n) const {
    // Point i of n round the ellipse; n must not be 0. With n = 4 and i = 1 the turn is a quarter
    // circle, which lands radiusY from the centre along y.
    const float turn = static_cast<float>((6.28318530717958 / n) * i);
    const float px = static_cast<float>(radiusX * std::cos(static_cast<double>(turn)));
    const float py = static_cast<float>(radiusY * std::sin(static_cast<double>(turn)));
    return {px + static_cast<float>(centreX), py + static_cast<float>(centreY)};
}

// --- shape ------------------------------------------------------------------

shape::shape(const shape& other) : primitive(other.primitive) {
    if (other.pointCount > 0) {
        points = static_cast<Vec2d*>(std::malloc(sizeof(Vec2d) * static_cast<std::size_t>(other.pointCount)));
        if (!points) throw std::bad_alloc();
        std::memcpy(points, other.points, sizeof(Vec2d) * static_cast<std::size_t>(other.pointCount));
        pointCount = other.pointCount;
    }
}

shape& shape::operator=(const shape& other) {
    if (this != &other) {
        // Copying first means a bad_alloc leaves this shape untouched; the move then frees the old
        // points.
        shape copy(other);
        *this = std::move(copy);
    }
    return *this;
}

shape::shape(shape&& other) noexcept : pointCount(other.pointCount), points(other.points), primitive(other.primitive) {
    // Emptying the source keeps two destructors from freeing one buffer.
    other.pointCount = 0;
    other.points = nullptr;
}

shape& shape::operator=(shape&& other) noexcept {
    if (this != &other) {
        std::free(points);
        pointCount = other.pointCount;
        points = other.points;
        primitive = other.primitive;
        other.pointCount = 0;
        other.points = nullptr;
    }
    return *this;
}

shape::~shape() { std::free(points); }

void shape::addPoint(Vec2d p) {
    if (pointCount == INT_MAX) throw std::bad_alloc();
    const std::size_t count = static_cast<std::size_t>(pointCount) + 1;
    // On a null pointer realloc acts as malloc, so the first point needs no case of its own.
    auto* grown = static_cast<Vec2d*>(std::realloc(points, sizeof(Vec2d) * count));
    if (!grown) throw std::bad_alloc();  // the old storage is still ours, unchanged
    points = grown;
    points[pointCount] = p;
    pointCount = static_cast<int>(count);
}

void shape::draw() const {
    glBegin(primitive);
    for (int i = 0; i < pointCount; ++i) glVertex2i(truncateToInt(points[i].x), truncateToInt(points[i].y));
    glEnd();
}

// --- free helpers -----------------------------------------------------------

int truncateToInt(float value) {
    if (std::isnan(value)) return 0;
    // 2147483648 is used because a float cannot hold INT_MAX exactly; each float below it fits an
    // int.
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

float radians(float degrees) { return static_cast<float>((degrees / 360) * 3.14159265358979 * 2); }

float dist(float x1, float y1, float x2, float y2) {
    return std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

float constrain(float value, float low, float high) {
    // The high bound is applied last and wins if the bounds cross; a NaN value passes through
    // unchanged.
    const float m = low > value ? low : value;
    return high < m ? high : m;
}

Vec2d LERP(Vec2d a, Vec2d b, float f) { return Vec2d().LERP(a, b, f); }

float min(float a, float b) { return a < b ? a : b; }

float max(float a, float b) { return a > b ? a : b; }

Vec2d ellipsePoints(int centreX, int centreY, float radiusX, float radiusY, int i, int n) {
    return Vec2d().ellipsePoints(centreX, centreY, radiusX, radiusY, i, n);
}

// Weights 1, 1, 1, 1 rather than Bernstein's 1, 3, 3, 1, and the strip stops
// at u = 0.9: the curve this toolkit has always drawn.
void drawBezier(Vec2d p0, Vec2d p1, Vec2d p2, Vec2d p3) {
    glBegin(GL_LINE_STRIP);
    float u = 0;
    // Counting in ints fixes the strip at ten vertices, whatever rounding u gathers.
    for (int i = 0; i < 10; ++i) {
        const float v = 1 - u;
        const Vec2d p = p0 * v * v * v + p1 * v * v * u + p2 * u * u * v + p3 * u * u * u;
        glVertex2f(p.x, p.y);
        u = static_cast<float>(u + 0.1);
    }
    glEnd();
}
