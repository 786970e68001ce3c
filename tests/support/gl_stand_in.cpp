/*
 * Defines GL, GLU and GLUT functions that draw nothing: each hands its name and arguments to
 * record, which appends them to the recorder in current or drops them when there is none. install
 * picks that recorder, and strips and names later read its flat list back as primitives or as a
 * plain sequence.
 */
#include "support/gl_stand_in.hpp"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <algorithm>
#include <initializer_list>

namespace gl_stand_in {
namespace {

// Borrowed, not owned: an installed recorder has to stay alive until another install call replaces
// it.
recorder* current = nullptr;

// Out of line, so that a discarded call costs only the test of current.
[[gnu::noinline]] void record(std::string_view name, std::initializer_list<double> args) {
    if (!current) return;
    // The name is kept as a view, so callers pass string literals, which outlive every recorder.
    call c{name, {}, static_cast<int>(args.size())};
    // The array has four places, so no entry point may pass more arguments; places left over stay
    // zero.
    std::copy(args.begin(), args.end(), c.a.begin());
    current->calls.push_back(c);
}

}  // namespace

recorder* install(recorder* r) {
    recorder* old = current;
    current = r;
    return old;
}

std::vector<strip> recorder::strips() const {
    std::vector<strip> out;
    // White until the first glColor4f. The colour carries over glBegin and glEnd, so a strip can
    // start with one set before it.
    float c[4] = {1, 1, 1, 1};
    bool open = false;
    for (const call& k : calls) {
        if (k.name == "glBegin") {
            out.push_back({static_cast<unsigned>(k.a[0]), {}});
            open = true;
        } else if (k.name == "glEnd") {
            open = false;
        } else if (k.name == "glColor4f") {
            for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(k.a[i]);
        } else if (open && (k.name == "glVertex2f" || k.name == "glVertex2i")) {
            // A vertex outside glBegin and glEnd is skipped, and open guarantees that out has a
            // last strip.
            out.back().vertices.push_back({c[0], c[1], c[2], c[3], k.a[0], k.a[1]});
        }
    }
    return out;
}

std::vector<std::string> recorder::names() const {
    std::vector<std::string> out;
    out.reserve(calls.size());
    for (const call& k : calls) out.emplace_back(k.name);
    return out;
}

}  // namespace gl_stand_in

using gl_stand_in::current;
using gl_stand_in::record;

// The entry points, with the signatures of the system headers. Vertices and
// colours are discarded as cheaply as possible when nothing records.
void glBegin(GLenum mode) { if (current) record("glBegin", {double(mode)}); }
void glEnd() { if (current) record("glEnd", {}); }
void glVertex2f(GLfloat x, GLfloat y) { if (current) record("glVertex2f", {x, y}); }
// Integers need the explicit cast, because braces refuse an int to double conversion as narrowing;
// floats widen without one.
void glVertex2i(GLint x, GLint y) { if (current) record("glVertex2i", {double(x), double(y)}); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (current) record("glColor4f", {r, g, b, a});
}
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) { record("glClearColor", {r, g, b, a}); }
void glClear(GLbitfield mask) { record("glClear", {double(mask)}); }
void glShadeModel(GLenum mode) { record("glShadeModel", {double(mode)}); }
void glEnable(GLenum cap) { record("glEnable", {double(cap)}); }
void glBlendFunc(GLenum s, GLenum d) { record("glBlendFunc", {double(s), double(d)}); }
void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) { record("glViewport", {double(x), double(y), double(w), double(h)}); }
void glMatrixMode(GLenum mode) { record("glMatrixMode", {double(mode)}); }
void glLoadIdentity() { record("glLoadIdentity", {}); }
void gluOrtho2D(GLdouble l, GLdouble r, GLdouble b, GLdouble t) { record("gluOrtho2D", {l, r, b, t}); }
int glutGet(GLenum query) {
    record("glutGet", {double(query)});
    if (!current) return 0;
    if (query == GLUT_SCREEN_WIDTH) return current->screenWidth;
    if (query == GLUT_SCREEN_HEIGHT) return current->screenHeight;
    return 0;
}
void glutPostRedisplay() { record("glutPostRedisplay", {}); }
void glutSwapBuffers() { record("glutSwapBuffers", {}); }
