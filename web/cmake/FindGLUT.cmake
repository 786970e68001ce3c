# GLUT for the browser build: Emscripten's GLUT layer, linked in by the
# compiler itself; web/include/GL/freeglut.h gives it freeglut's header name.
set(GLUT_FOUND TRUE)
if(NOT TARGET GLUT::GLUT)
  add_library(GLUT::GLUT INTERFACE IMPORTED)
endif()
