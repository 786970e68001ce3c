// Vec2d, shape and the free curve helpers.
#include <cmath>
#include <string>
#include <utility>

#include "meadow_fixture.hpp"

using toolkit = meadow_test;

TEST_F(toolkit, ScalarHelpers) {
    struct row {
        float value, low, high, expected;
    };
    // The last two rows have low above high, and then high wins: both 0.5 and 3 come out as 1 for
    // the bounds 2 and 1.
    const row clamps[] = {{5, 0, 1, 1}, {-5, 0, 1, 0}, {0.5f, 0, 1, 0.5f}, {0.5f, 2, 1, 1}, {3, 2, 1, 1}};
    for (const row& c : clamps) EXPECT_EQ(constrain(c.value, c.low, c.high), c.expected) << c.value;

    EXPECT_EQ(min(2, 3), 2);
    EXPECT_EQ(min(3, 2), 2);
    EXPECT_EQ(max(2, 3), 3);
    EXPECT_EQ(max(3, 2), 3);
    EXPECT_EQ(dist(1, 2, 4, 6), 5);
    // Compared without tolerance, so the result must be the very float that pi rounds to.
    EXPECT_EQ(radians(180), static_cast<float>(3.14159265358979));
    EXPECT_EQ(radians(90), static_cast<float>(3.14159265358979 / 2));
    EXPECT_EQ(radians(0), 0);
}

TEST_F(toolkit, VectorArithmetic) {
    const Vec2d a(1.5f, -2), b(4, 8);
    // Exact comparison works because most inputs are whole numbers, halves or quarters, which
    // floats hold without rounding.
    const auto eq = [](Vec2d v, float x, float y) { return v.x == x && v.y == y; };
    EXPECT_TRUE(eq(Vec2d(), 0, 0));
    EXPECT_TRUE(eq(a + b, 5.5f, 6));
    EXPECT_TRUE(eq(a - b, -2.5f, -10));
    EXPECT_TRUE(eq(b * 0.5f, 2, 4));
    EXPECT_TRUE(eq(b / 4, 1, 2));
    EXPECT_EQ(Vec2d(3, 4).length(), 5);
    EXPECT_TRUE(eq(a.t(a, b, 2), 11, 12));
    // The object it is called on does not enter the result: x is 0 + 0.25 * 4 = 1 and y is 10 -
    // 0.25 * 2 = 9.5, the same as from the free function below.
    EXPECT_TRUE(eq(Vec2d(9, 9).LERP(Vec2d(0, 10), b, 0.25f), 1, 9.5f));
    EXPECT_TRUE(eq(LERP(Vec2d(0, 10), b, 0.25f), 1, 9.5f));
    // Step 1 of 4 is a quarter turn around the centre (10, 20), so only the second radius counts:
    // 20 + 3 = 23. Step 2 is half a turn and gives 10 - 5 = 5.
    EXPECT_TRUE(eq(ellipsePoints(10, 20, 5, 3, 1, 4), 10, 23));
    EXPECT_TRUE(eq(Vec2d(7, 7).ellipsePoints(10, 20, 5, 3, 0, 4), 15, 20));
    EXPECT_TRUE(eq(ellipsePoints(10, 20, 5, 3, 2, 4), 5, 20));

    Vec2d n(3, 4);
    n.normalize();
    EXPECT_TRUE(eq(n, 0.6f, 0.8f));
    Vec2d zero;
    // Dividing by a length of 0 would give NaN; a zero vector has to stay as it is.
    zero.normalize();
    EXPECT_TRUE(eq(zero, 0, 0));

    testing::internal::CaptureStdout();
    a.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.500000 -2.000000\n");
}

TEST_F(toolkit, ShapeGrowsAndDraws) {
    shape s;
    EXPECT_EQ(s.pointCount, 0);
    EXPECT_EQ(s.points, nullptr);
    EXPECT_EQ(s.primitive, GLenum(GL_LINE_STRIP));
    s.addPoint(Vec2d(2.9f, -2.9f));
    s.addPoint(Vec2d(10, 20));
    s.addPoint(Vec2d(-0.5f, 7.99f));
    ASSERT_EQ(s.pointCount, 3);
    EXPECT_EQ(s.points[0].x, 2.9f);
    EXPECT_EQ(s.points[2].y, 7.99f);

    // A copy owns its points; a moved-from shape is empty.
    shape copy(s);
    // Growing the copy must leave s at 3 points, which shared storage would not guarantee.
    copy.addPoint(Vec2d(1, 1));
    EXPECT_EQ(s.pointCount, 3);
    shape assigned;
    assigned = copy;
    EXPECT_EQ(assigned.pointCount, 4);
    shape moved(std::move(assigned));
    EXPECT_EQ(moved.pointCount, 4);
    // The four points now belong to moved alone, so the source must keep neither a count nor a
    // pointer to them.
    EXPECT_EQ(assigned.pointCount, 0);
    EXPECT_EQ(assigned.points, nullptr);

    s.draw();
    const auto strips = gl.strips();
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].mode, unsigned(GL_LINE_STRIP));
    ASSERT_EQ(strips[0].vertices.size(), 3u);
    EXPECT_EQ(gl.calls[1].name, "glVertex2i");
    // Conversion to int drops the fraction toward zero: -2.9 becomes -2 and -0.5 becomes 0, where
    // rounding down would give -3 and -1.
    const double expected[3][2] = {{2, -2}, {10, 20}, {0, 7}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(strips[0].vertices[i].x, expected[i][0]);
        EXPECT_EQ(strips[0].vertices[i].y, expected[i][1]);
    }

    // The recorder accumulates calls, so without this at(0) would still find the first shape's
    // strip.
    gl.calls.clear();
    shape points;
    points.primitive = GL_POINTS;
    // Converting NaN or a value beyond int's range is undefined in C++, so both need handling
    // before the cast: NaN becomes 0 and 1e20 the largest int.
    points.addPoint(Vec2d(NAN, 1e20f));  // still a defined vertex
    points.draw();
    ASSERT_EQ(gl.strips().at(0).mode, unsigned(GL_POINTS));
    EXPECT_EQ(gl.strips()[0].vertices.at(0).x, 0);
    EXPECT_EQ(gl.strips()[0].vertices[0].y, 2147483647);
}

// Weights 1, 1, 1, 1 and ten vertices from u = 0 to 0.9.
TEST_F(toolkit, BezierHelper) {
    drawBezier(Vec2d(10, 10), Vec2d(10, 10), Vec2d(10, 10), Vec2d(10, 10));
    auto strips = gl.strips();
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].mode, unsigned(GL_LINE_STRIP));
    ASSERT_EQ(strips[0].vertices.size(), 10u);
    EXPECT_EQ(strips[0].vertices[0].x, 10);
    EXPECT_EQ(strips[0].vertices[0].y, 10);
    // At u = 0.5 each of the four weights is 0.125. They add up to 0.5, so four equal points at 10
    // give 5 here and not 10.
    EXPECT_NEAR(strips[0].vertices[5].x, 5, 1e-5);
    EXPECT_NEAR(strips[0].vertices[5].y, 5, 1e-5);

    gl.calls.clear();
    // With three points at the origin only the last weight, u cubed, shows in the result.
    drawBezier(Vec2d(0, 0), Vec2d(0, 0), Vec2d(0, 0), Vec2d(100, -200));
    strips = gl.strips();
    EXPECT_NEAR(strips[0].vertices[9].x, 72.9, 1e-3);  // 100 * 0.9^3: short of p3
    EXPECT_NEAR(strips[0].vertices[9].y, -145.8, 1e-3);
}
