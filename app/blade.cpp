// One grass blade: a fan of cubic Bezier line strips from a shared tip down to
// roots 0.8 pixels apart, dark at the root and lighter toward the tip.
#include "meadow.hpp"

namespace {

constexpr int stripVertices = 9;

// The nine curve parameters u = 0, 0.125, ..., 1 (u gains 0.125 in single
// precision) with v = 1 - u and the Bernstein weights v^3, 3uv^2, 3u^2v, u^3,
// all in single precision. They are the same for every strip of every blade.
struct curveWeights {
    float v[stripVertices], tip[stripVertices], upper[stripVertices], lower[stripVertices], root[stripVertices];
};

constexpr curveWeights makeWeights() {
    curveWeights w{};
    float u = 0.0f;
    for (int i = 0; i < stripVertices; ++i) {
        const float v = 1 - u;
        w.v[i] = v;
        w.tip[i] = v * v * v;
        w.upper[i] = 3 * u * v * v;
        w.lower[i] = 3 * u * u * v;
        w.root[i] = u * u * u;
        u += 0.125f;
    }
    return w;
}

constexpr curveWeights weights = makeWeights();

}  // namespace

// Every point and colour is worked out before the strip's GL calls: the
// arithmetic then runs without calls in between, which the fan's 45 vertices
// a blade, 10,000 blades a frame, need. The sums keep their order (tip term
// first, then upper, lower and root), so the points are those of the curve
// evaluated one vertex at a time.
void drawBlade(float tipX, float upperX, float lowerX, float rootX, int blade, int tint) {
    const int H = randomHeight[blade];
    const int R = rows[blade];
    const float h = static_cast<float>(H / 30.0);
    const float half = h * 0.5f;
    const double tintShare = tint / 100.0;

    const float tipY = static_cast<float>(H + R);
    const float upperY = static_cast<float>(H * 0.5 + R);
    const float lowerY = static_cast<float>(H * 0.25 + R);
    const float rootY = static_cast<float>(R);

    // What all strips of the blade share: the heights of the vertices and the
    // two colour terms J = v * tint / 100 and K = h * v.
    float ys[stripVertices], J[stripVertices], K[stripVertices];
    for (int i = 0; i < stripVertices; ++i) {
        ys[i] = weights.tip[i] * tipY + weights.upper[i] * upperY + weights.lower[i] * lowerY +
                weights.root[i] * rootY - 75;
        J[i] = static_cast<float>(weights.v[i] * tintShare);
        K[i] = h * weights.v[i];
    }

    for (int k = 0; h >= static_cast<float>(k); ++k) {
        const float upper = k + upperX;
        const float lower = k + lowerX;
        const float root = static_cast<float>(rootX + k * 0.8);
        // The middle of the fan is lightest: the factor grows with k up to
        // half the strips and with h - k after.
        const bool low = static_cast<float>(k) < half;
        const double factor = low ? k : static_cast<double>(h - k);
        const double red = 0.04 * factor;
        const double green = 0.08 * factor;
        const double blue = (low ? 0.03 : 0.008) * factor;
        const double base = low ? 0.1 : 0.2;

        float xs[stripVertices], r[stripVertices], g[stripVertices], b[stripVertices];
        for (int i = 0; i < stripVertices; ++i) {
            xs[i] = weights.tip[i] * tipX + weights.upper[i] * upper + weights.lower[i] * lower + weights.root[i] * root;
            r[i] = static_cast<float>(J[i] + K[i] * red);
            g[i] = static_cast<float>(green * K[i] + base + J[i]);
            b[i] = static_cast<float>(blue * K[i]);
        }

        glBegin(GL_LINE_STRIP);
        for (int i = 0; i < stripVertices; ++i) {
            glColor4f(r[i], g[i], b[i], 0.7f);
            glVertex2f(xs[i], ys[i]);
        }
        glEnd();
    }
}
