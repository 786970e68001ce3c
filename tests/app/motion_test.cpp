// One blade's frame: wind from the pointer, swing and damping, the letter
// value and the lean that drawBlade receives.
#include <cmath>

#include "meadow_fixture.hpp"

using motion = meadow_test;

namespace {

// The tip of the blade's first strip, as drawn: x = lean + root x.
gl_stand_in::vertex tipOf(const gl_stand_in::recorder& gl) { return gl.strips().at(0).vertices.at(0); }

}  // namespace

TEST_F(motion, WindFromThePointer) {
    struct row {
        const char* what;
        float mx, my, px, py;  // pointer and previous pointer
        float t0, sway0;       // state before the frame
        bool reset;
        float angle, distance, t, sway;  // after the frame
    };
    const float pi = static_cast<float>(M_PI);
    const row cases[] = {
        // Pointer at rest 10 px left of the root: pushed left.
        {"push left", 100, 100, 100, 100, 0, 0, false, -pi / 2, 10, -8.467f, -0.7461f},
        // 30 px away is out of reach: the old sway only fades, and still feeds t.
        {"out of reach", 80, 100, 80, 100, 0, 1, false, -pi / 2, 30, 10.78f, 0.95f},
        // A step of 90 px widens the reach to 250; a push of 78.54 is capped at 40.
        {"capped right", 111, 100, 21, 100, 0, 0, false, pi / 2, 1, 431.2f, 38},
        {"capped left", 109, 100, 199, 100, 0, 0, false, -pi / 2, 1, -431.2f, -38},
        // Straight above: no sideways push at any distance.
        {"above", 110, 120, 110, 120, 3, 2, false, 0, 20, 2.94f, 0},
        // After a key press the swing decays by a further 0.94.
        {"reset", 500, 500, 500, 500, 10, 0, true, 0.7727f, 558.66f, 9.212f, 0},
    };
    for (const row& c : cases) {
        SetUp();
        SCOPED_TRACE(c.what);
        placeBlade(0, 110, 100, 105, 2);
        mouseX = c.mx, mouseY = c.my, pmouseX = c.px, pmouseY = c.py;
        t[0] = c.t0, sway[0] = c.sway0, bladeReset = c.reset;
        drawField(110, 100, 0);
        EXPECT_NEAR(angle[0], c.angle, 2e-3);
        EXPECT_NEAR(distance[0], c.distance, 0.05);
        EXPECT_NEAR(t[0], c.t, 2e-3);
        EXPECT_NEAR(sway[0], c.sway, 1e-4);
    }
}

// With the pointer exactly on the root the push is taken as 0, as straight
// above the root: everything stays finite and the old swing fades as usual.
TEST_F(motion, PointerOnTheRootStaysFinite) {
    for (float step : {0.0f, 40.0f}) {
        SetUp();
        placeBlade(7, 300, 200, 130, 5);
        mouseX = 300, mouseY = 200, pmouseX = 300 - step, pmouseY = 200;
        t[7] = 50, sway[7] = 3;
        for (int frame = 0; frame < 3; ++frame) drawField(300, 200, 7);
        EXPECT_EQ(sway[7], 0);
        EXPECT_EQ(distance[7], 0);
        EXPECT_EQ(angle[7], 0);
        EXPECT_TRUE(std::isfinite(t[7]));
        EXPECT_NEAR(t[7], 50 * 0.98 * 0.98 * 0.98, 1e-3);
        for (const auto& s : gl.strips())
            for (const auto& v : s.vertices) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.r));
    }
}

TEST_F(motion, LetterValueEasesAndDecays) {
    struct row {
        float tt0, pixel, after;
        int frames;
    };
    const row cases[] = {
        {0.1f, 0, -0.009f, 1},     // drops by 0.11, then decays
        {0.1f, 2, 0.225f, 1},      // rises by 0.15, then decays
        {-0.99f, -1, -0.99f, 1},   // the dark fixed point
        {1.35f, 2, 1.35f, 1},      // the bright one
        {1.35f, 900, 1.35f, 1},    // any sample of 2 or more
        {0.1f, -1, -0.99f, 100},   // settles within a few tens of frames
        {-0.99f, 5, 1.35f, 100},
    };
    for (const row& c : cases) {
        SetUp();
        placeBlade(3, 400, 300, 100, 1);
        mouseX = pmouseX = 900;  // far away: no wind
        tt[3] = c.tt0;
        pixel[3] = c.pixel;
        for (int i = 0; i < c.frames; ++i) drawField(400, 300, 3);
        EXPECT_NEAR(tt[3], c.after, 1e-4) << c.tt0 << " toward " << c.pixel;
    }
}

// The lean moves the shared tip and tints it: root x + 1.5 lean + 10 tt +
// sin(t) * H / 5, with its whole hundredths added to red and green.
TEST_F(motion, LeanMovesAndTintsTheTip) {
    struct row {
        float lean, tt0, pixel, t0;
        float tipX;       // root 110
        float red, green;  // of strip 0 at the tip
    };
    const row cases[] = {
        {2, 0.1f, 0.1f, 0, 110 + 3.9f, 0.03f, 0.13f},      // 3 + 0.9
        {1, -0.99f, -1, 0, 110 - 8.4f, -0.08f, 0.02f},     // dark letter: leans left, red below 0
        {10, 1.35f, 2, 0, 110 + 28.5f, 0.28f, 0.38f},      // bright letter
        {2, 0, 0, 90 / 0.98f, 110 + 3 + 21, 0.24f, 0.34f}, // swung a quarter turn: + H / 5
    };
    for (const row& c : cases) {
        SetUp();
        placeBlade(0, 110, 100, 105, c.lean);
        mouseX = pmouseX = 900;
        tt[0] = c.tt0;
        pixel[0] = c.pixel;
        t[0] = c.t0;
        drawField(110, 100, 0);
        const auto tip = tipOf(gl);
        EXPECT_NEAR(tip.x, c.tipX, 1e-3);
        EXPECT_EQ(tip.y, 105 + 100 - 75);
        EXPECT_NEAR(tip.r, c.red, 1e-6);
        EXPECT_NEAR(tip.g, c.green, 1e-6);
        EXPECT_EQ(tip.b, 0);
        // Every strip of the fan shares that tip.
        for (const auto& s : gl.strips()) EXPECT_EQ(s.vertices[0].x, tip.x);
    }
}

// Blade heights and roots never change.
TEST_F(motion, FramesLeaveTheSeedAlone) {
    gl.screenWidth = 800, gl.screenHeight = 600;
    init();
    const int x = randomX[4321], y = rows[4321], h = randomHeight[4321];
    const float lean = randomWindVelocity[4321];
    mouseMoveFunc(400, 300);
    mouseMoveFunc(420, 310);
    gl_stand_in::install(nullptr);
    for (int i = 0; i < 3; ++i) displayFunc();
    EXPECT_EQ(randomX[4321], x);
    EXPECT_EQ(rows[4321], y);
    EXPECT_EQ(randomHeight[4321], h);
    EXPECT_EQ(randomWindVelocity[4321], lean);
}
