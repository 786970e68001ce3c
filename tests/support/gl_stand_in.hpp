// A stand-in for the few GL, GLU and GLUT entry points that the meadow's logic
// calls. While a recorder is installed every call is appended to it with its
// arguments; without one the calls are discarded.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace gl_stand_in {

struct call {
    std::string_view name;   // "glVertex2f", "glutGet", ...
    std::array<double, 4> a;  // the arguments, widened exactly to double
    int n;                    // how many of them there are

    std::vector<double> args() const { return {a.begin(), a.begin() + n}; }
};

struct vertex {
    float r, g, b, a;  // the colour current when the vertex was given
    double x, y;
};

// One glBegin ... glEnd with its vertices.
struct strip {
    unsigned mode;
    std::vector<vertex> vertices;
};

struct recorder {
    std::vector<call> calls;
    int screenWidth = 1024;   // what glutGet reports for the screen
    int screenHeight = 768;

    std::vector<strip> strips() const;
    // Names of the calls in order, for checks of call sequences.
    std::vector<std::string> names() const;
};

// Installs r (or nothing, for discarding) and returns the previous one.
recorder* install(recorder* r);

}  // namespace gl_stand_in
