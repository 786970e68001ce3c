// One grass blade: a fan of cubic Bezier line strips from a shared tip down to
// roots 0.8 pixels apart, dark at the root and lighter toward the tip.
#include "meadow.hpp"

void drawBlade(float tipX, float upperX, float lowerX, float rootX, int blade, int tint) {
    const int H = randomHeight[blade];
    const int R = rows[blade];
    const float h = static_cast<float>(H / 30.0);
    const float half = h * 0.5f;
    const double tintShare = tint / 100.0;

    const Vec2d tip(tipX, static_cast<float>(H + R));
    const float upperY = static_cast<float>(H * 0.5 + R);
    const float lowerY = static_cast<float>(H * 0.25 + R);
    const float rootY = static_cast<float>(R);

    for (int k = 0; h >= static_cast<float>(k); ++k) {
        const Vec2d upper(k + upperX, upperY);
        const Vec2d lower(k + lowerX, lowerY);
        const Vec2d root(static_cast<float>(rootX + k * 0.8), rootY);
        // The middle of the fan is lightest: the factor grows with k up to
        // half the strips and with h - k after.
        const bool low = static_cast<float>(k) < half;
        const double factor = low ? k : static_cast<double>(h - k);
        const double red = 0.04 * factor;
        const double green = 0.08 * factor;
        const double blue = (low ? 0.03 : 0.008) * factor;
        const double base = low ? 0.1 : 0.2;

        glBegin(GL_LINE_STRIP);
        float u = 0.0f;
        for (int i = 0; i < 9; ++i) {
            const float v = 1 - u;
            const Vec2d p = tip * (v * v * v) + upper * (3 * u * v * v) + lower * (3 * u * u * v) + root * (u * u * u);
            const float J = static_cast<float>(v * tintShare);
            const float K = h * v;
            glColor4f(static_cast<float>(J + K * red), static_cast<float>(green * K + base + J),
                      static_cast<float>(blue * K), 0.7f);
            glVertex2f(p.x, p.y - 75);
            u += 0.125f;
        }
        glEnd();
    }
}
