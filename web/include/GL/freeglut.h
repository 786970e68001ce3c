// The meadow includes freeglut's header; in the browser the same standard
// GLUT calls are served by Emscripten's GLUT layer.
#pragma once
#include <GL/freeglut_std.h>
