// Integer points and rectangles: the positions and regions that every image
// operation takes. Plain values; they own nothing.
#pragma once

// An integer point: a pixel position, a translation or an offset.
class point_2d {
public:
    int x = 0;  // column
    int y = 0;  // row (row 0 a picture's bottom row: image_basic.hpp's row order)

    // (0, 0).
    point_2d() = default;
    // (x_, y_).
    point_2d(int x_, int y_) : x(x_), y(y_) {}

    // Sets both coordinates.
    void set(int x_, int y_) { x = x_; y = y_; }
    // Writes both coordinates into x_ and y_.
    void get(int& x_, int& y_) const { x_ = x; y_ = y; }

    // 1 when both coordinates are equal, else 0.
    int operator==(const point_2d& p) const { return x == p.x && y == p.y ? 1 : 0; }
    // 0 when both coordinates are equal, else 1.
    int operator!=(const point_2d& p) const { return x == p.x && y == p.y ? 0 : 1; }

    // Adds p to this point, coordinate by coordinate; returns this point.
    point_2d& operator+=(const point_2d& p);
    // Subtracts p from this point; returns this point.
    point_2d& operator-=(const point_2d& p);
    // Multiplies both coordinates by k; returns this point.
    point_2d& operator*=(int k);
    // Divides both coordinates by k, truncating toward zero; division by 0
    // leaves the point unchanged. Returns this point.
    point_2d& operator/=(int k);

    // Euclidean distance; the squared sum is formed in 32-bit ints.
    double distance(const point_2d& p) const;
};

// An integer rectangle with inclusive bounds. Both column bounds come first.
// The bounds are not kept ordered; only image_basic::clip_rect orders them.
class rect_range {
public:
    int x1 = 0;  // first column
    int x2 = 0;  // last column
    int y1 = 0;  // first row
    int y2 = 0;  // last row

    // (0, 0, 0, 0): the single pixel (0, 0).
    rect_range() = default;
    // The four bounds, in field order: both columns, then both rows.
    rect_range(int x1_, int x2_, int y1_, int y2_) : x1(x1_), x2(x2_), y1(y1_), y2(y2_) {}
    // a and b are opposite corners, taken as they are.
    rect_range(const point_2d& a, const point_2d& b) : x1(a.x), x2(b.x), y1(a.y), y2(b.y) {}

    // Sets the four bounds as the constructors do.
    void set(int x1_, int x2_, int y1_, int y2_) { x1 = x1_; x2 = x2_; y1 = y1_; y2 = y2_; }
    void set(const point_2d& a, const point_2d& b) { x1 = a.x; x2 = b.x; y1 = a.y; y2 = b.y; }

    // Moves the rectangle by p (both column bounds by p.x, both row bounds by
    // p.y); returns this rectangle.
    rect_range& operator+=(const point_2d& p);
    // Moves the rectangle by -p; returns this rectangle.
    rect_range& operator-=(const point_2d& p);

    // 1 when all four bounds are equal, else 0.
    int operator==(const rect_range& r) const;
    // 0 when all four bounds are equal, else 1.
    int operator!=(const rect_range& r) const { return *this == r ? 0 : 1; }

    // 1 when x1 <= p.x <= x2 and y1 <= p.y <= y2; a reversed rectangle holds no point.
    int inside(const point_2d& p) const;

    // Makes both rectangles their overlap. -1 when that overlap is a single
    // pixel, else 0; an empty overlap is left with crossed bounds and gives 0.
    int intersect(rect_range& other);
};
