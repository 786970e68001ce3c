// drawBlade: strip counts, the fan's control points and the colour ramp.
#include <cmath>

#include "meadow_fixture.hpp"

using blade = meadow_test;

TEST_F(blade, StripCountFollowsHeight) {
    struct row {
        int height;
        std::size_t strips;
    };
    const row cases[] = {{0, 1}, {29, 1}, {30, 2}, {90, 4}, {105, 4}, {119, 4}, {120, 5}, {139, 5}};
    for (const row& c : cases) {
        SetUp();
        placeBlade(9, 0, 0, c.height, 0);
        drawBlade(50, 40, 40, 40, 9, 0);
        const auto strips = gl.strips();
        ASSERT_EQ(strips.size(), c.strips) << c.height;
        for (const auto& s : strips) {
            EXPECT_EQ(s.mode, unsigned(GL_LINE_STRIP));
            EXPECT_EQ(s.vertices.size(), 9u);
        }
    }
}

// Strip k runs from the shared tip (tipX, H + R - 75) to its own root
// (rootX + 0.8 k, R - 75); every vertex is given its colour first.
TEST_F(blade, StripsRunFromTipToRoot) {
    placeBlade(2, 0, 100, 120, 0);
    drawBlade(110, 100, 100, 100, 2, 0);
    const auto names = gl.names();
    ASSERT_EQ(names.size(), 5u * 20);
    for (std::size_t s = 0; s < 5; ++s) {
        EXPECT_EQ(names[s * 20], "glBegin");
        for (std::size_t i = 0; i < 9; ++i) {
            EXPECT_EQ(names[s * 20 + 1 + 2 * i], "glColor4f");
            EXPECT_EQ(names[s * 20 + 2 + 2 * i], "glVertex2f");
        }
        EXPECT_EQ(names[s * 20 + 19], "glEnd");
    }
    const auto strips = gl.strips();
    for (int k = 0; k < 5; ++k) {
        const auto& v = strips[k].vertices;
        EXPECT_EQ(v[0].x, 110);
        EXPECT_EQ(v[0].y, 120 + 100 - 75);
        EXPECT_EQ(v[8].x, static_cast<float>(100 + k * 0.8));
        EXPECT_EQ(v[8].y, 100 - 75);
        for (const auto& p : v) EXPECT_EQ(p.a, 0.7f);
    }
    // Halfway (u = 0.5) the weights are 1/8, 3/8, 3/8, 1/8 of tip, upper
    // (k + 100, 160), lower (k + 100, 130) and root points.
    EXPECT_EQ(strips[0].vertices[4].x, 101.25);
    EXPECT_EQ(strips[0].vertices[4].y, 148.75 - 75);
    EXPECT_EQ(strips[2].vertices[4].y, 148.75 - 75);
    EXPECT_NEAR(strips[2].vertices[4].x, 110 * 0.125 + 102 * 0.75 + 101.6 * 0.125, 1e-4);
    // u = 0.25: weights 27/64, 27/64, 9/64, 1/64.
    EXPECT_EQ(strips[0].vertices[2].x, (110 * 27 + 100 * 27 + 100 * 9 + 100) / 64.0);
    EXPECT_EQ(strips[0].vertices[2].y, (220 * 27 + 160 * 27 + 130 * 9 + 100) / 64.0 - 75);
}

// The tip colour of each strip: the middle of the fan is lightest, and the
// tint lifts red and green by tint / 100. At the root every strip is pure
// green, 0.1 below half the strips and 0.2 from there on.
TEST_F(blade, ColourRamp) {
    struct rgb {
        float r, g, b;
    };
    struct row {
        int height, tint;
        std::vector<rgb> tips;
    };
    const row cases[] = {
        {105, 0, {{0, 0.1f, 0}, {0.14f, 0.38f, 0.105f}, {0.21f, 0.62f, 0.042f}, {0.07f, 0.34f, 0.014f}}},
        {105, 20, {{0.2f, 0.3f, 0}, {0.34f, 0.58f, 0.105f}, {0.41f, 0.82f, 0.042f}, {0.27f, 0.54f, 0.014f}}},
        {120, 0, {{0, 0.1f, 0}, {0.16f, 0.42f, 0.12f}, {0.32f, 0.84f, 0.064f}, {0.16f, 0.52f, 0.032f}, {0, 0.2f, 0}}},
        {120, -30, {{-0.3f, -0.2f, 0}, {-0.14f, 0.12f, 0.12f}, {0.02f, 0.54f, 0.064f}, {-0.14f, 0.22f, 0.032f},
                    {-0.3f, -0.1f, 0}}},
    };
    for (const row& c : cases) {
        SetUp();
        placeBlade(5, 0, 0, c.height, 0);
        drawBlade(0, 0, 0, 0, 5, c.tint);
        const auto strips = gl.strips();
        ASSERT_EQ(strips.size(), c.tips.size());
        const float half = static_cast<float>(c.height / 30.0) * 0.5f;
        for (std::size_t k = 0; k < strips.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "height " << c.height << " tint " << c.tint << " strip " << k);
            const auto& tip = strips[k].vertices[0];
            EXPECT_NEAR(tip.r, c.tips[k].r, 1e-6);
            EXPECT_NEAR(tip.g, c.tips[k].g, 1e-6);
            EXPECT_NEAR(tip.b, c.tips[k].b, 1e-6);
            const auto& root = strips[k].vertices[8];
            EXPECT_EQ(root.r, 0);
            EXPECT_EQ(root.g, static_cast<float>(k) < half ? 0.1f : 0.2f);
            EXPECT_EQ(root.b, 0);
        }
    }
}

// An entry that was never seeded draws one strip, all of it at y = -75,
// below the window.
TEST_F(blade, UnseededEntryStaysBelowTheWindow) {
    mouseX = mouseY = pmouseX = pmouseY = 0;
    drawField(0, 0, 9999);
    const auto strips = gl.strips();
    ASSERT_EQ(strips.size(), 1u);
    for (const auto& v : strips[0].vertices) EXPECT_EQ(v.y, -75);
}
