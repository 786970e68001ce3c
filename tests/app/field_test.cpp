// Seeding, the GL state of init, the frame and the pointer callbacks.
#include <GL/freeglut.h>

#include <cmath>
#include <string>
#include <vector>

#include "meadow_fixture.hpp"

using field = meadow_test;

namespace {

// Counts the entries before the first zero height. That equals the number seeded because init
// fills the arrays from the front and a seeded height is 90 or more.
int seededCount() {
    int n = 0;
    while (n < bladeCount && randomHeight[n] != 0) ++n;
    return n;
}

}  // namespace

TEST_F(field, InitSetsGlStateAndReadsTheScreen) {
    init();
    const std::vector<std::string> expected = {"glShadeModel", "glClearColor", "glEnable", "glEnable",
                                               "glBlendFunc",  "glutGet",      "glutGet"};
    // The whole list is compared, so one more GL or GLUT call in init fails here. ASSERT stops the
    // test before the indexing below could run past a shorter list.
    ASSERT_EQ(gl.names(), expected);
    EXPECT_EQ(gl.calls[0].args(), std::vector<double>{GL_SMOOTH});
    EXPECT_EQ(gl.calls[1].args(), (std::vector<double>{1, 1, 1, 1}));
    EXPECT_EQ(gl.calls[2].args(), std::vector<double>{GL_COLOR_MATERIAL});
    EXPECT_EQ(gl.calls[3].args(), std::vector<double>{GL_BLEND});
    EXPECT_EQ(gl.calls[4].args(), (std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(gl.calls[5].args(), std::vector<double>{GLUT_SCREEN_WIDTH});
    EXPECT_EQ(gl.calls[6].args(), std::vector<double>{GLUT_SCREEN_HEIGHT});
    EXPECT_EQ(windowW, 1024);
    EXPECT_EQ(windowH, 768);
}

// Rows from height + 25 down to -24; floor(10000 / width) + 1 blades a row
// unless that overflows the arrays, when every row gets an equal smaller share.
TEST_F(field, SeedingCountsAndCoverage) {
    struct row {
        int w, h, perRow, seeded, lastRow;
    };
    // A picture of height h has h + 50 rows. 1024x950 gives 1000 rows of 10, which just fits the
    // 10000 entries; 1024x951 would need 10010, so each row gets 10000 / 1001 = 9. At 600x20000
    // the share would round to 0 but stays 1, and the entries run out at row 20025 - 9999 = 10026.
    const row cases[] = {
        {800, 600, 13, 8450, -24},   {1024, 768, 10, 8180, -24},  {1280, 800, 8, 6800, -24},
        {1440, 900, 7, 6650, -24},   {1920, 1080, 6, 6780, -24},  {1024, 950, 10, 10000, -24},
        {1024, 951, 9, 9009, -24},   {1024, 1280, 7, 9310, -24},  {768, 1024, 9, 9666, -24},
        {1, 1, 196, 9996, -24},     {600, 20000, 1, 10000, 10026},
    };
    for (const row& c : cases) {
        // Starts each size afresh, since one that seeds fewer blades can follow one that seeds
        // more (9009 after 10000).
        SetUp();
        gl.screenWidth = c.w;
        gl.screenHeight = c.h;
        init();
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(seededCount(), c.seeded);
        EXPECT_EQ(rows[0], c.h + 25);
        EXPECT_EQ(rows[c.seeded - 1], c.lastRow);
        // The last blade of the first row and the first of the next pin the number per row
        // exactly.
        if (c.perRow <= c.seeded) {
            EXPECT_EQ(rows[c.perRow - 1], c.h + 25);
            if (c.perRow < c.seeded) {
                EXPECT_EQ(rows[c.perRow], c.h + 24);
            }
        }
        for (int i = c.seeded; i < bladeCount; ++i)
            ASSERT_TRUE(randomX[i] == 0 && rows[i] == 0 && randomHeight[i] == 0 && tt[i] == 0 &&
                        randomWindVelocity[i] == 0)
                << i;
    }
}

TEST_F(field, SeedingDrawsXHeightLeanInThatOrder) {
    init();
    // Replays the generator from seed 1, so init must start there too and draw exactly three
    // numbers a blade; an extra or swapped draw shifts every later value.
    std::srand(1);
    for (int i = 0; i < 8180; ++i) {
        // 1074 is the width 1024 + 50, so roots may lie up to 49 pixels past the right edge.
        const int x = std::rand() % 1074;
        const int height = std::rand() % 50 + 90;
        const float lean = static_cast<float>(10 - std::rand() % 10);
        ASSERT_EQ(randomX[i], x) << i;
        ASSERT_EQ(randomHeight[i], height) << i;
        ASSERT_EQ(randomWindVelocity[i], lean) << i;
        ASSERT_EQ(tt[i], 0.1f) << i;
        // 793 is 768 + 25 and ten blades share a row: i = 8179 gives 793 - 817 = -24.
        ASSERT_EQ(rows[i], 793 - i / 10) << i;
        ASSERT_TRUE(x >= 0 && x <= 1073 && height >= 90 && height <= 139 && lean >= 1 && lean <= 10);
    }
}

TEST_F(field, NoScreenSeedsNothing) {
    // The blades per row come from a division by the width, so zero and negative widths must be
    // caught before it.
    for (int w : {0, -5}) {
        SetUp();
        gl.screenWidth = w;
        init();
        EXPECT_EQ(seededCount(), 0);
    }
}

TEST_F(field, PointerCallbacks) {
    // The callbacks store y as windowH - y, hence 768 - 50 = 718. A move first copies the current
    // position to the previous one, so after two moves pmouse holds the first.
    windowH = 768;
    mouseMoveFunc(100, 50);
    mouseMoveFunc(130, 90);
    EXPECT_EQ(pmouseX, 100);
    EXPECT_EQ(pmouseY, 718);
    EXPECT_EQ(mouseX, 130);
    EXPECT_EQ(mouseY, 678);
    EXPECT_FALSE(bladeReset);

    // Presses, releases and drags move only the current position.
    bladeReset = true;
    mouseDownFunc(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 0);
    EXPECT_EQ(mouseX, 300);
    EXPECT_EQ(mouseY, 768);  // GLUT row 0 is the top of the window
    mouseDragFunc(310, 700);
    EXPECT_EQ(mouseX, 310);
    EXPECT_EQ(mouseY, 68);
    mouseDownFunc(GLUT_RIGHT_BUTTON, GLUT_UP, 5, 6);
    EXPECT_EQ(mouseX, 5);
    EXPECT_EQ(mouseY, 762);
    EXPECT_EQ(pmouseX, 100);
    EXPECT_EQ(pmouseY, 718);
    EXPECT_TRUE(bladeReset);

    // The flip uses the height current at the moment of the event.
    reshapeFunc(640, 480);
    // The new y is 480 - 2 = 478, while the previous one keeps 762 from the old height: stored
    // positions are not converted on a reshape.
    mouseMoveFunc(1, 2);
    EXPECT_EQ(pmouseX, 5);
    EXPECT_EQ(pmouseY, 762);
    EXPECT_EQ(mouseY, 478);
    EXPECT_FALSE(bladeReset);
    EXPECT_TRUE(gl.calls.size() == 6u);  // only the reshape touched GL
}

TEST_F(field, SpecialKeysChangeNothing) {
    // Cleared first so that a handler setting it, as keyboardFunc does, would show.
    bladeReset = false;
    arrowKeyFunc(GLUT_KEY_LEFT, 1, 2);
    arrowKeyFunc(GLUT_KEY_F1, 1, 2);
    EXPECT_EQ(tCount, 3);
    EXPECT_FALSE(bladeReset);
    EXPECT_EQ(grassKey, 'A');
    EXPECT_TRUE(gl.calls.empty());
}

TEST_F(field, ReshapeSetsAPixelProjection) {
    reshapeFunc(800, 600);
    EXPECT_EQ(windowW, 800);
    EXPECT_EQ(windowH, 600);
    const std::vector<std::string> expected = {"glViewport",   "glMatrixMode", "glLoadIdentity",
                                               "gluOrtho2D",   "glMatrixMode", "glLoadIdentity"};
    ASSERT_EQ(gl.names(), expected);
    EXPECT_EQ(gl.calls[0].args(), (std::vector<double>{0, 0, 800, 600}));
    EXPECT_EQ(gl.calls[1].args(), std::vector<double>{GL_PROJECTION});
    // One unit per pixel with the origin at the bottom left, which is why the pointer callbacks
    // flip y.
    EXPECT_EQ(gl.calls[3].args(), (std::vector<double>{0, 800, 0, 600}));
    EXPECT_EQ(gl.calls[4].args(), std::vector<double>{GL_MODELVIEW});
}

// The first frame already draws every entry, seeded or not, and takes the
// first start-up step.
TEST_F(field, OneFrameDrawsAllBladesInOrder) {
    init();
    // Drops the calls of init, so index 0 is the frame's own first call.
    gl.calls.clear();
    displayFunc();

    ASSERT_GE(gl.calls.size(), 4u);
    EXPECT_EQ(gl.calls[0].name, "glClearColor");
    // The float literals matter: the recorded doubles are compared exactly, and 0.07f widened to
    // double differs from 0.07.
    EXPECT_EQ(gl.calls[0].args(), (std::vector<double>{0.07f, 0.2f, 0.05f, 0}));
    EXPECT_EQ(gl.calls[1].name, "glClear");
    EXPECT_EQ(gl.calls[1].args(), std::vector<double>{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
    EXPECT_EQ(gl.calls[gl.calls.size() - 2].name, "glutPostRedisplay");
    EXPECT_EQ(gl.calls.back().name, "glutSwapBuffers");

    const auto strips = gl.strips();
    std::size_t expected = 0;
    // Height 120 gives 5 strips; an unseeded entry of height 0 still gives 1.
    for (int i = 0; i < bladeCount; ++i) expected += randomHeight[i] / 30 + 1;
    ASSERT_EQ(strips.size(), expected);
    // Blade by blade: each strip starts at its blade's tip, rows top first.
    std::size_t s = 0;
    for (int i = 0; i < bladeCount; ++i) {
        for (int k = 0; k <= randomHeight[i] / 30; ++k, ++s) {
            ASSERT_EQ(strips[s].mode, unsigned(GL_LINE_STRIP));
            ASSERT_EQ(strips[s].vertices.size(), 9u);
            // Only x follows the wind and pointer here; a blade of height 120 in row 793 has its
            // tip at 838 and its root at 718.
            ASSERT_EQ(strips[s].vertices[0].y, randomHeight[i] + rows[i] - 75) << i;
            ASSERT_EQ(strips[s].vertices[8].y, rows[i] - 75) << i;
        }
    }
    EXPECT_EQ(tCount, 2);
}
