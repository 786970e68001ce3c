// The reference loop for the frame-rate benchmark: a GLUT window set up like
// the meadow's that draws, every frame, the strips read from a file (one
// frame of the meadow's own vertices) in immediate mode, and nothing else.
//   meadow_reference <strips file>
// File: per strip a uint32 vertex count, then per vertex six floats
// r, g, b, a, x, y.
#include <GL/freeglut.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "meadow.hpp"

namespace {

struct vertex {
    float r, g, b, a, x, y;
};
std::vector<std::uint32_t> counts;
std::vector<vertex> vertices;

void display() {
    glClearColor(0.07f, 0.2f, 0.05f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const vertex* v = vertices.data();
    for (std::uint32_t n : counts) {
        glBegin(GL_LINE_STRIP);
        for (const vertex* end = v + n; v != end; ++v) {
            glColor4f(v->r, v->g, v->b, v->a);
            glVertex2f(v->x, v->y);
        }
        glEnd();
    }
    glutPostRedisplay();
    glutSwapBuffers();
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: meadow_reference <strips file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::uint32_t n;
    while (in.read(reinterpret_cast<char*>(&n), sizeof n)) {
        if (n > 1000) return 2;
        counts.push_back(n);
        const std::size_t at = vertices.size();
        vertices.resize(at + n);
        in.read(reinterpret_cast<char*>(vertices.data() + at), static_cast<std::streamsize>(n * sizeof(vertex)));
    }
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow("Verdanta reference");
    glutDisplayFunc(display);
    glutReshapeFunc(reshapeFunc);  // the meadow's own projection
    glShadeModel(GL_SMOOTH);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glutFullScreen();
    glutMainLoop();
    return 0;
}
