// The blade field: its global state, its seeding, and one blade's frame.
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "meadow.hpp"

int randomX[bladeCount];
int rows[bladeCount];
int randomHeight[bladeCount];
float randomWindVelocity[bladeCount];
float tt[bladeCount];
float pixel[bladeCount];
float t[bladeCount];
float sway[bladeCount];
float angle[bladeCount];
float distance[bladeCount];

int windowW = 0;
int windowH = 0;
// Half the window size, taken before anything has set it: the pointer starts at (0, 0).
float mouseX = windowW / 2;
float mouseY = windowH / 2;
float pmouseX = windowW / 2;
float pmouseY = windowH / 2;
bool bladeReset = false;

namespace {

// Rows run from 25 pixels above the top edge to 24 below the bottom edge.
// Each row normally holds floor(bladeCount / width) + 1 blades; a screen that is
// tall for its width would need more than the arrays hold, so there every row
// gets an equal smaller share and the field still covers the whole screen.
// Only screens more than 9,950 pixels high still run out, and there seeding
// stops at the last entry.
void seed() {
    if (windowW <= 0) return;  // no screen to lay out
    const long long rowCount = static_cast<long long>(windowH) + 50;
    if (rowCount <= 0) return;
    long long perRow = bladeCount / windowW + 1;
    if (rowCount * perRow > bladeCount) perRow = std::max(1LL, bladeCount / rowCount);
    const long long span = static_cast<long long>(windowW) + 50;

    int blade = 0;
    for (long long y = static_cast<long long>(windowH) + 25; y >= -24 && blade < bladeCount; --y) {
        for (long long i = 0; i < perRow && blade < bladeCount; ++i) {
            randomX[blade] = static_cast<int>(std::rand() % span);
            rows[blade] = static_cast<int>(y);
            randomHeight[blade] = std::rand() % 50 + 90;
            tt[blade] = 0.1f;
            randomWindVelocity[blade] = static_cast<float>(10 - std::rand() % 10);
            ++blade;
        }
    }
}

}  // namespace

void init(int width, int height) {
    glShadeModel(GL_SMOOTH);
    glClearColor(1, 1, 1, 1);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const bool windowed = width > 0 && height > 0;
    windowW = windowed ? width : glutGet(GLUT_SCREEN_WIDTH);
    windowH = windowed ? height : glutGet(GLUT_SCREEN_HEIGHT);
    seed();
}

void drawField(float rootX, float rootY, int blade) {
    const float dx = mouseX - rootX;
    const float dy = mouseY - rootY;
    angle[blade] = static_cast<float>(std::atan2(static_cast<double>(dx), static_cast<double>(dy)));
    distance[blade] = dist(rootX, rootY, mouseX, mouseY);

    const double windRadius = 2.5 * dist(pmouseX, pmouseY, mouseX, mouseY) + 25;

    letterSample(rootX, rootY, blade);

    if (pixel[blade] > tt[blade]) tt[blade] = static_cast<float>(tt[blade] + 0.15);
    if (tt[blade] > pixel[blade]) tt[blade] = static_cast<float>(tt[blade] - 0.11);

    if (bladeReset) t[blade] = static_cast<float>(t[blade] * 0.94);

    if (windRadius > distance[blade]) {
        // With the pointer exactly on the root the push would be 0 * infinity.
        // The angle there is 0, as for a pointer straight above the root,
        // where the push is 0 at every distance: so is it here.
        float push = 0;
        if (distance[blade] != 0) {
            push = static_cast<float>(((50 / static_cast<double>(distance[blade])) * angle[blade] * windRadius) / 250);
            push = constrain(push, -40, 40);
        }
        sway[blade] = push;
    }

    t[blade] = static_cast<float>(t[blade] + sway[blade] * 11.0);
    t[blade] = static_cast<float>(t[blade] * 0.98);
    tt[blade] = static_cast<float>(tt[blade] * 0.9);

    const float lean = static_cast<float>(randomWindVelocity[blade] * 1.5 +
                                          (tt[blade] * 10.0 + std::sin(static_cast<double>(radians(t[blade]))) * randomHeight[blade] / 5.0));
    drawBlade(lean + rootX, rootX, rootX, rootX, blade, truncateToInt(lean));

    sway[blade] = static_cast<float>(sway[blade] * 0.95);
}
