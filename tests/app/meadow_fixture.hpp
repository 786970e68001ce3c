// Puts the meadow's globals back to their start values and records the GL
// calls of one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/gl_stand_in.hpp"
#include "meadow.hpp"
#include "support/test_support.hpp"

class meadow_test : public ::testing::Test {
protected:
    gl_stand_in::recorder gl;
    // The picture loads' diagnostics; tests that check them capture their own.
    test_support::captured_streams diagnostics;

    void SetUp() override {
        for (auto* a : {randomX, rows, randomHeight}) std::memset(a, 0, sizeof(int) * bladeCount);
        for (auto* a : {randomWindVelocity, tt, pixel, t, sway, angle, distance})
            std::memset(a, 0, sizeof(float) * bladeCount);
        windowW = windowH = 0;
        mouseX = mouseY = pmouseX = pmouseY = 0;
        bladeReset = false;
        for (auto& slot : textImage) slot = image_basic();
        tCount = 3;
        startup = true;
        initCount = 0;
        grassKey = 'A';
        letterHintGiven = false;
        letterFolder.clear();
        gl = gl_stand_in::recorder();
        std::srand(1);  // the generator's state when nothing has seeded it
        gl_stand_in::install(&gl);
    }
    void TearDown() override { gl_stand_in::install(nullptr); }

    // A seeded-looking blade at a chosen place, for the motion checks.
    static void placeBlade(int blade, int x, int y, int height, float lean) {
        randomX[blade] = x;
        rows[blade] = y;
        randomHeight[blade] = height;
        randomWindVelocity[blade] = lean;
    }
};
