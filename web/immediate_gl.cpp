// Immediate-mode OpenGL for the meadow in the browser, on WebGL 2.
//
// The meadow draws each frame as some 45,000 glBegin/glEnd line strips. A
// WebGL draw call per strip costs far more than the strip itself (the
// compiler's legacy-GL emulation does exactly that and manages a third of a
// frame a second here), so this layer records the vertices of a whole frame
// and draws them with one call per run of primitives of one kind: GL draws
// primitives in the order given, so the picture is the same. Pending
// vertices are drawn before anything that could change how they look (clear,
// viewport, blending, matrices) and at glutSwapBuffers, the end of a frame.
//
// It offers the calls that the meadow and its toolkit make: glBegin/glEnd
// with every primitive of GL 1 (lines, strips and loops as lines; triangles,
// strips, fans, quads and polygons as triangles; points), glVertex2f/2i,
// glColor4f, glShadeModel, glEnable/glDisable, glBlendFunc, glClearColor,
// glClear, glViewport, glMatrixMode, glLoadIdentity and gluOrtho2D. A call
// outside that set fails at link time rather than drawing something else.
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "primitives.hpp"

// WebGL's own entry points: the gl* names below are this layer's.
extern "C" {
void emscripten_glEnable(GLenum cap);
void emscripten_glDisable(GLenum cap);
void emscripten_glBlendFunc(GLenum sfactor, GLenum dfactor);
void emscripten_glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void emscripten_glClear(GLbitfield mask);
void emscripten_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
}

namespace {

// Desktop GL values that WebGL 2's header does not define.
constexpr GLenum modelviewMode = 0x1700, projectionMode = 0x1701;
constexpr GLenum flatShading = 0x1D00;

struct Vertex {
    float x, y;
    float r, g, b, a;
};

struct Matrix {
    float m[16];  // column-major, as GL keeps it
    static Matrix identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }
    Matrix operator*(const Matrix& o) const {
        Matrix p{};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k) p.m[c * 4 + r] += m[k * 4 + r] * o.m[c * 4 + k];
        return p;
    }
};

struct State {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    GLenum batchKind = GL_LINES;  // GL_POINTS, GL_LINES or GL_TRIANGLES: immediate::kindOf
    GLenum mode = 0;
    std::uint32_t first = 0;  // the current primitive's first vertex
    bool inside = false;      // between glBegin and glEnd
    float colour[4] = {1, 1, 1, 1};
    bool flat = false;
    Matrix projection = Matrix::identity(), modelview = Matrix::identity();
    GLenum matrixMode = modelviewMode;

    bool ready = false;
    GLuint programs[2] = {};  // smooth, flat
    GLint transform[2] = {};
    GLuint vertexArray = 0, vertexBuffer = 0, indexBuffer = 0;
    std::size_t vertexCapacity = 0, indexCapacity = 0;
};

State& state() {
    static State s;
    return s;
}

GLuint compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[512] = {};
        glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        std::fprintf(stderr, "[immediate_gl] shader: %s\n", text);
    }
    return shader;
}

GLuint link(const char* qualifier) {
    char vertexSource[512], fragmentSource[256];
    std::snprintf(vertexSource, sizeof vertexSource,
                  "#version 300 es\n"
                  "uniform mat4 transform;\n"
                  "layout(location = 0) in vec2 position;\n"
                  "layout(location = 1) in vec4 colour;\n"
                  "%s out vec4 shade;\n"
                  "void main() {\n"
                  "  gl_Position = transform * vec4(position, 0.0, 1.0);\n"
                  "  gl_PointSize = 1.0;\n"
                  "  shade = colour;\n"
                  "}\n",
                  qualifier);
    std::snprintf(fragmentSource, sizeof fragmentSource,
                  "#version 300 es\n"
                  "precision highp float;\n"
                  "%s in vec4 shade;\n"
                  "out vec4 fragment;\n"
                  "void main() { fragment = shade; }\n",
                  qualifier);
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertexSource));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragmentSource));
    glLinkProgram(program);
    return program;
}

void prepare(State& s) {
    if (s.ready) return;
    s.ready = true;
    s.programs[0] = link("");
    s.programs[1] = link("flat");  // WebGL's provoking vertex is the last, as GL's
    for (int i = 0; i < 2; ++i) s.transform[i] = glGetUniformLocation(s.programs[i], "transform");
    glGenVertexArrays(1, &s.vertexArray);
    glBindVertexArray(s.vertexArray);
    glGenBuffers(1, &s.vertexBuffer);
    glGenBuffers(1, &s.indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
}

// Uploads into a buffer that only grows, so that a steady frame reallocates nothing.
void upload(GLenum target, std::size_t& capacity, const void* data, std::size_t bytes) {
    if (bytes > capacity) {
        capacity = std::max(bytes, capacity * 2);
        glBufferData(target, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
}

void flush() {
    State& s = state();
    if (s.inside || s.indices.empty()) {
        if (!s.inside) s.vertices.clear();
        return;
    }
    prepare(s);
    const int p = s.flat ? 1 : 0;
    glUseProgram(s.programs[p]);
    const Matrix t = s.projection * s.modelview;
    glUniformMatrix4fv(s.transform[p], 1, GL_FALSE, t.m);
    glBindVertexArray(s.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
    upload(GL_ARRAY_BUFFER, s.vertexCapacity, s.vertices.data(), s.vertices.size() * sizeof(Vertex));
    upload(GL_ELEMENT_ARRAY_BUFFER, s.indexCapacity, s.indices.data(), s.indices.size() * sizeof(std::uint32_t));
    glDrawElements(s.batchKind, static_cast<GLsizei>(s.indices.size()), GL_UNSIGNED_INT, nullptr);
    s.vertices.clear();
    s.indices.clear();
}

Matrix& current() {
    State& s = state();
    return s.matrixMode == projectionMode ? s.projection : s.modelview;
}

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

}  // namespace

extern "C" {

void glBegin(GLenum mode) {
    State& s = state();
    if (s.inside) return;  // GL ignores a nested glBegin
    if (immediate::kindOf(mode) != s.batchKind) {
        flush();
        s.batchKind = immediate::kindOf(mode);
    }
    s.inside = true;
    s.mode = mode;
    s.first = static_cast<std::uint32_t>(s.vertices.size());
}

void glEnd() {
    State& s = state();
    if (!s.inside) return;
    s.inside = false;
    immediate::emit(s.mode, s.first, static_cast<std::uint32_t>(s.vertices.size()) - s.first, s.indices);
}

void glVertex2f(GLfloat x, GLfloat y) {
    State& s = state();
    if (!s.inside) return;  // outside glBegin/glEnd a vertex draws nothing
    s.vertices.push_back({x, y, s.colour[0], s.colour[1], s.colour[2], s.colour[3]});
}

void glVertex2i(GLint x, GLint y) { glVertex2f(static_cast<GLfloat>(x), static_cast<GLfloat>(y)); }

void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    float* c = state().colour;
    c[0] = clamp01(r), c[1] = clamp01(g), c[2] = clamp01(b), c[3] = clamp01(a);
}

void glShadeModel(GLenum mode) {
    State& s = state();
    if ((mode == flatShading) != s.flat) flush();
    s.flat = mode == flatShading;
}

// Capabilities that WebGL has go through; the rest (colour material, line
// smoothing, ...) change nothing that this layer draws.
void glEnable(GLenum cap) {
    if (cap != GL_BLEND && cap != GL_SCISSOR_TEST && cap != GL_DITHER) return;
    flush();
    emscripten_glEnable(cap);
}

void glDisable(GLenum cap) {
    if (cap != GL_BLEND && cap != GL_SCISSOR_TEST && cap != GL_DITHER) return;
    flush();
    emscripten_glDisable(cap);
}

void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    flush();
    emscripten_glBlendFunc(sfactor, dfactor);
}

void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { emscripten_glClearColor(r, g, b, a); }

void glClear(GLbitfield mask) {
    flush();
    emscripten_glClear(mask);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    flush();
    emscripten_glViewport(x, y, width, height);
}

void glMatrixMode(GLenum mode) {
    if (mode == modelviewMode || mode == projectionMode) state().matrixMode = mode;
}

void glLoadIdentity() {
    flush();
    current() = Matrix::identity();
}

void gluOrtho2D(double left, double right, double bottom, double top) {
    flush();
    const double w = right - left, h = top - bottom;
    if (w == 0 || h == 0) return;  // GL refuses an empty box
    Matrix ortho = Matrix::identity();
    ortho.m[0] = static_cast<float>(2 / w);
    ortho.m[5] = static_cast<float>(2 / h);
    ortho.m[10] = -1;
    ortho.m[12] = static_cast<float>(-(right + left) / w);
    ortho.m[13] = static_cast<float>(-(top + bottom) / h);
    current() = current() * ortho;
}

// The end of a frame: the browser shows the canvas when the frame's callback
// returns, so everything recorded must be drawn by then.
void glutSwapBuffers() { flush(); }

}  // extern "C"
