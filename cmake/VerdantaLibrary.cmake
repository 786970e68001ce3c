# The one definition of the image library. Every build of it (the installed
# library, the sanitized one of the tests, the fuzz build, the browser build)
# comes from this function, so all of them shape results the same way.
#
#   verdanta_image_library(<target> [STATIC|SHARED] [EXCLUDE_FROM_ALL]
#                          [MAX_PIXELS <n>])
#
# MAX_PIXELS lowers the readers' pixel ceiling; the definition is public, so
# the target's users see the same verdanta::max_pixels as its readers.
# A shared build gets a versioned SONAME and exports only the public classes.

set(VERDANTA_IMAGE_DIR "${CMAKE_CURRENT_LIST_DIR}/../image")
cmake_path(NORMAL_PATH VERDANTA_IMAGE_DIR)
file(GLOB VERDANTA_IMAGE_SOURCES CONFIGURE_DEPENDS
     "${VERDANTA_IMAGE_DIR}/src/core/*.cpp"
     "${VERDANTA_IMAGE_DIR}/src/files/*.cpp"
     "${VERDANTA_IMAGE_DIR}/src/analysis/*.cpp")
find_package(Threads REQUIRED)

# PNG's compressed data through libdeflate (and zlib for its best level) and
# JPEG through libjpeg-turbo, from the system. The
# browser build leaves both out: Emscripten's own ports of the libraries
# would be downloaded while building, which this project never does.
if(EMSCRIPTEN)
  set(verdanta_codec_default OFF)
else()
  set(verdanta_codec_default ON)
endif()
option(VERDANTA_WITH_PNG "Read and write PNG files (libdeflate)" ${verdanta_codec_default})
option(VERDANTA_WITH_JPEG "Read and write JPEG files (libjpeg-turbo)" ${verdanta_codec_default})
if(VERDANTA_WITH_PNG AND NOT TARGET verdanta::deflate)
  find_path(VERDANTA_DEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(VERDANTA_DEFLATE_LIBRARY deflate REQUIRED)
  add_library(verdanta::deflate UNKNOWN IMPORTED)
  set_target_properties(verdanta::deflate PROPERTIES IMPORTED_LOCATION "${VERDANTA_DEFLATE_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${VERDANTA_DEFLATE_INCLUDE_DIR}")
endif()
if(VERDANTA_WITH_PNG)
  find_package(ZLIB REQUIRED)
endif()
if(VERDANTA_WITH_JPEG)
  find_package(JPEG REQUIRED)
endif()

function(verdanta_image_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAX_PIXELS" "")
  add_library(${target} ${arg_UNPARSED_ARGUMENTS} ${VERDANTA_IMAGE_SOURCES})
  target_include_directories(${target}
    PUBLIC $<BUILD_INTERFACE:${VERDANTA_IMAGE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE ${VERDANTA_IMAGE_DIR}/src)
  target_compile_features(${target} PUBLIC cxx_std_20)
  # Floating-point traps are never enabled, which lets comparisons of
  # doubles vectorise, and nothing reads errno after a square root, which
  # lets square roots vectorise; values are unaffected.
  verdanta_exact_arithmetic(${target})
  target_compile_options(${target} PRIVATE -fno-trapping-math -fno-math-errno)
  target_link_libraries(${target} PUBLIC Threads::Threads)  # large analyses use all cores
  # The codecs are the library's own business: linked privately, and the
  # sources that use them say by these definitions whether they are there.
  # An installed static library names them by their system names, for its
  # users' link.
  if(VERDANTA_WITH_PNG)
    target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:verdanta::deflate> $<INSTALL_INTERFACE:deflate>
                          $<BUILD_INTERFACE:ZLIB::ZLIB> $<INSTALL_INTERFACE:z>)
  endif()
  if(VERDANTA_WITH_JPEG)
    target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:JPEG::JPEG> $<INSTALL_INTERFACE:jpeg>)
  endif()
  target_compile_definitions(${target} PRIVATE VERDANTA_WITH_PNG=$<BOOL:${VERDANTA_WITH_PNG}>
                             VERDANTA_WITH_JPEG=$<BOOL:${VERDANTA_WITH_JPEG}>)
  if(arg_MAX_PIXELS)
    target_compile_definitions(${target} PUBLIC VERDANTA_MAX_PIXELS=${arg_MAX_PIXELS})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      VISIBILITY_INLINES_HIDDEN ON)
    # The version script keeps the library's internals (and the standard
    # templates it instantiates) out of its dynamic symbol table.
    set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/verdanta_image.map)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--no-undefined")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  verdanta_warnings(${target})
endfunction()
