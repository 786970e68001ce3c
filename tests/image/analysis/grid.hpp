// Small literal pictures for the analysis tests: one string per row, row 0
// first. '.' is 0, '#' is 1 (or 255 in a picture read back), '+' is 128 and a
// digit is its own value.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "verdanta/image_basic.hpp"

namespace grid {

using picture = std::vector<std::string>;

inline image_basic make(const picture& rows, int mode = 1) {
    image_basic im(rows.empty() ? 0 : static_cast<unsigned>(rows[0].size()), static_cast<unsigned>(rows.size()), mode);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            im.set(static_cast<int>(x), static_cast<int>(y), c == '#' ? 1 : c >= '0' && c <= '9' ? c - '0' : 0);
        }
    return im;
}

inline picture show(const image_basic& im) {
    picture rows;
    for (unsigned y = 0; y < im.height; ++y) {
        std::string row;
        for (unsigned x = 0; x < im.width; ++x) {
            const int v = im.get(static_cast<int>(x), static_cast<int>(y));
            row += v == 0 ? '.' : v == 255 ? '#' : v == 128 ? '+' : v > 0 && v < 10 ? static_cast<char>('0' + v) : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// Random scenes for the comparisons with the literal readings.
struct picker {
    std::mt19937 rng;
    int operator()(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
};

// Bright values 1-3 at a random density, the rest -1 or 0.
inline image_basic noise(picker& pick, int w, int h) {
    image_basic im(w, h, 1);
    const int density = pick(10, 95);
    for (int& v : im.pixels) v = pick(0, 99) < density ? pick(1, 3) : pick(-1, 0);
    return im;
}

// A rectangle near the picture's own, reaching up to `slack` beyond it.
inline rect_range near_rect(picker& pick, int w, int h, int slack) {
    return rect_range(pick(-slack, slack), pick(w - slack - 1, w + slack - 1), pick(-slack, slack),
                      pick(h - slack - 1, h + slack - 1));
}

// An output of a random size, now and then with non-zero pixels in it already.
inline image_basic some_output(picker& pick, int w, int h, int value) {
    image_basic out(pick(0, w + 3), pick(0, h + 3), 1);
    if (pick(0, 3) == 0)
        for (int& v : out.pixels) v = pick(0, 19) == 0 ? value : 0;
    return out;
}

// Overlapping filled discs of value 1 on 0, some with a dim pixel at the
// centre: a picture large enough for the scans to share work between threads.
inline image_basic discs(picker& pick, int w, int h, int count) {
    image_basic im(w, h, 1);
    for (int k = 0; k < count; ++k) {
        const int cx = pick(0, w - 1), cy = pick(0, h - 1), rr = pick(1, 14);
        for (int y = cy - rr; y <= cy + rr; ++y)
            for (int x = cx - rr; x <= cx + rr; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= rr * rr) im.set(x, y, 1);
        im.set(cx, cy, pick(0, 3) == 0 ? 0 : 1);
    }
    return im;
}

}  // namespace grid
