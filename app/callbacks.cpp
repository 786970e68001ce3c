// The GLUT callbacks: one frame per display call; pointer callbacks only
// record positions (GLUT's y runs down, ours up).
#include <GL/freeglut.h>
#include <GL/glu.h>

#include "meadow.hpp"

void displayFunc() {
    glClearColor(0.07f, 0.2f, 0.05f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Top rows were seeded first, so nearer rows are drawn over farther ones.
    for (int blade = 0; blade < bladeCount; ++blade)
        drawField(static_cast<float>(randomX[blade]), static_cast<float>(rows[blade]), blade);
    if (startup) startupStep();
    glutPostRedisplay();
    glutSwapBuffers();
}

void reshapeFunc(int width, int height) {
    windowW = width;
    windowH = height;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, 0, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void mouseDownFunc(int, int, int x, int y) {
    mouseX = static_cast<float>(x);
    mouseY = static_cast<float>(windowH - y);
}

void mouseDragFunc(int x, int y) {
    mouseX = static_cast<float>(x);
    mouseY = static_cast<float>(windowH - y);
}

void mouseMoveFunc(int x, int y) {
    pmouseX = mouseX;
    pmouseY = mouseY;
    bladeReset = false;
    mouseX = static_cast<float>(x);
    mouseY = static_cast<float>(windowH - y);
}

void arrowKeyFunc(int, int, int) {}
