# OpenGL for the browser build: Emscripten's legacy-GL emulation on WebGL,
# which takes the meadow's immediate-mode calls (glBegin, glVertex2f, ...).
# Nothing to find; the targets carry the link options.
set(OPENGL_FOUND TRUE)
set(OpenGL_OpenGL_FOUND TRUE)
set(OPENGL_GLU_FOUND TRUE)
if(NOT TARGET OpenGL::GL)
  add_library(OpenGL::GL INTERFACE IMPORTED)
  set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_OPTIONS "-sLEGACY_GL_EMULATION=1")
  add_library(OpenGL::GLU INTERFACE IMPORTED)
  add_library(OpenGL::OpenGL ALIAS OpenGL::GL)
endif()
