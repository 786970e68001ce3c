/*
 * Checks average and deviation on a 3 x 3 picture holding 0 to 8, including the cases where they
 * give up: a single pixel, mode 3 and a picture without pixels.
 */
#include <gtest/gtest.h>

#include "verdanta/image_basic.hpp"

namespace {

image_basic ramp3x3(int mode) {
    image_basic im(3, 3, mode);
    for (int i = 0; i < 9; ++i) im.pixels[i] = i;
    return im;
}

TEST(Statistics, AverageClipsACopyAndGivesUpOnSinglePixels) {
    const image_basic im = ramp3x3(1);
    rect_range r(1, 5, 1, 5);
    EXPECT_DOUBLE_EQ(im.average(rect_range(0, 2, 0, 2)), 4.0);
    // Clipped to the picture, the region holds 4, 5, 7 and 8, so the mean is 24 / 4.
    EXPECT_DOUBLE_EQ(im.average(r), 6.0);
    EXPECT_EQ(r, rect_range(1, 5, 1, 5));  // the caller's rectangle is untouched
    EXPECT_DOUBLE_EQ(im.average(rect_range(2, 2, 2, 2)), 0.0);
    EXPECT_DOUBLE_EQ(ramp3x3(3).average(rect_range(0, 2, 0, 2)), 0.0);
}

TEST(Statistics, DeviationIsThePopulationDeviation) {
    const image_basic im = ramp3x3(2);
    double dev = -1, mean = -1;
    im.deviation(rect_range(0, 2, 0, 2), dev, mean);
    EXPECT_EQ(mean, 4.0);
    // The squared distances from 4 sum to 60 and are divided by all 9 pixels, not 8: the root of
    // 60 / 9.
    EXPECT_EQ(dev, 2.581988897471611);

    // Resetting to -1 makes any write visible.
    dev = mean = -1;
    im.deviation(rect_range(2, 2, 2, 2), dev, mean);  // single pixel: nothing written
    EXPECT_EQ(dev, -1);
    EXPECT_EQ(mean, -1);

    ramp3x3(3).deviation(rect_range(0, 2, 0, 2), dev, mean);  // colour: mean 0, deviation untouched
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(dev, -1);
}

TEST(Statistics, OneEmptyAxisHasNoPixelsToRead) {
    const image_basic im(0, 5, 1);
    double dev = -1, mean = -1;
    EXPECT_EQ(im.average(rect_range(0, 3, 0, 3)), 0.0);
    im.deviation(rect_range(0, 3, 0, 3), dev, mean);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(dev, -1);
    const image_basic none;
    EXPECT_EQ(none.average(rect_range(0, 3, 0, 3)), 0.0);
}

}  // namespace
