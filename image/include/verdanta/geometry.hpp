// Integer points and rectangles: the positions and regions that every image
// operation takes. Plain values; they own nothing.
#pragma once

// An integer point: a pixel position, a translation or an offset.
class point_2d {
public:
    int x = 0;  // column
    int y = 0;  // row

    point_2d() = default;
    point_2d(int x_, int y_) : x(x_), y(y_) {}

    void set(int x_, int y_) { x = x_; y = y_; }
    void get(int& x_, int& y_) const { x_ = x; y_ = y; }

    int operator==(const point_2d& p) const { return x == p.x && y == p.y ? 1 : 0; }
    int operator!=(const point_2d& p) const { return x == p.x && y == p.y ? 0 : 1; }

    point_2d& operator+=(const point_2d& p);
    point_2d& operator-=(const point_2d& p);
    point_2d& operator*=(int k);
    // Division by 0 leaves the point unchanged.
    point_2d& operator/=(int k);

    // Euclidean distance; the squared sum is formed in 32-bit ints.
    double distance(const point_2d& p) const;
};

// An integer rectangle with inclusive bounds. Both column bounds come first.
// The bounds are not kept ordered; only image_basic::clip_rect orders them.
class rect_range {
public:
    int x1 = 0;
    int x2 = 0;
    int y1 = 0;
    int y2 = 0;

    rect_range() = default;
    rect_range(int x1_, int x2_, int y1_, int y2_) : x1(x1_), x2(x2_), y1(y1_), y2(y2_) {}
    // a and b are opposite corners, taken as they are.
    rect_range(const point_2d& a, const point_2d& b) : x1(a.x), x2(b.x), y1(a.y), y2(b.y) {}

    void set(int x1_, int x2_, int y1_, int y2_) { x1 = x1_; x2 = x2_; y1 = y1_; y2 = y2_; }
    void set(const point_2d& a, const point_2d& b) { x1 = a.x; x2 = b.x; y1 = a.y; y2 = b.y; }

    rect_range& operator+=(const point_2d& p);
    rect_range& operator-=(const point_2d& p);

    int operator==(const rect_range& r) const;
    int operator!=(const rect_range& r) const { return *this == r ? 0 : 1; }

    // 1 when x1 <= p.x <= x2 and y1 <= p.y <= y2; a reversed rectangle holds no point.
    int inside(const point_2d& p) const;

    // Makes both rectangles their overlap. -1 when that overlap is a single
    // pixel, else 0; an empty overlap is left with crossed bounds and gives 0.
    int intersect(rect_range& other);
};
