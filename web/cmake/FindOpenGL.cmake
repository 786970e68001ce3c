# OpenGL for the browser build. VERDANTA_WEB_GL chooses the layer that takes
# the meadow's immediate-mode calls (glBegin, glVertex2f, ...):
#   batched    (default) web/immediate_gl.cpp: a frame's vertices drawn with
#              one WebGL 2 call per run of one primitive kind;
#   emulation  Emscripten's legacy-GL emulation: one WebGL call per glEnd
#              (kept for comparison, see docs/performance.md).
# Nothing to find: the targets carry the layer and its link options.
set(VERDANTA_WEB_GL batched CACHE STRING "Immediate-mode GL layer: batched or emulation")
set_property(CACHE VERDANTA_WEB_GL PROPERTY STRINGS batched emulation)
set(OPENGL_FOUND TRUE)
set(OpenGL_OpenGL_FOUND TRUE)
set(OPENGL_GLU_FOUND TRUE)
if(NOT TARGET OpenGL::GL)
  add_library(OpenGL::GL INTERFACE IMPORTED)
  if(VERDANTA_WEB_GL STREQUAL "emulation")
    set_target_properties(OpenGL::GL PROPERTIES INTERFACE_LINK_OPTIONS "-sLEGACY_GL_EMULATION=1")
  elseif(VERDANTA_WEB_GL STREQUAL "batched")
    set_target_properties(OpenGL::GL PROPERTIES
      INTERFACE_SOURCES "${CMAKE_CURRENT_LIST_DIR}/../immediate_gl.cpp"
      INTERFACE_LINK_OPTIONS "-sMIN_WEBGL_VERSION=2;-sMAX_WEBGL_VERSION=2")
  else()
    message(FATAL_ERROR "VERDANTA_WEB_GL is batched or emulation, not ${VERDANTA_WEB_GL}")
  endif()
  add_library(OpenGL::GLU INTERFACE IMPORTED)  # gluOrtho2D comes with the GL layer
endif()
