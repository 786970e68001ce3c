// Images and rectangles for the library tests: pictures with given pixels,
// seeded random pictures, and a rectangle's corners checked one by one.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "verdanta/geometry.hpp"
#include "verdanta/image_basic.hpp"

namespace test_support {

// A w x h picture in the mode with these pixels, bottom row first.
inline image_basic picture(unsigned w, unsigned h, int mode, std::vector<int> pixels) {
    image_basic im(w, h, mode);
    im.pixels = std::move(pixels);
    return im;
}

// Every pixel drawn from lo..hi in pixel order, one draw each: a seed always
// gives the same picture, and the draws that follow stay the same too.
inline image_basic random_image(std::mt19937& rng, unsigned w, unsigned h, int lo = 0, int hi = 255, int mode = 1) {
    image_basic im(w, h, mode);
    std::uniform_int_distribution<int> d(lo, hi);
    for (int& p : im.pixels) p = d(rng);
    return im;
}

inline void expect_rect(const rect_range& r, int x1, int x2, int y1, int y2) {
    EXPECT_EQ(r.x1, x1);
    EXPECT_EQ(r.x2, x2);
    EXPECT_EQ(r.y1, y1);
    EXPECT_EQ(r.y2, y2);
}

}  // namespace test_support
