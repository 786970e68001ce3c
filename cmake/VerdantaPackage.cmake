# What makes the installed tree packages: the meadow's desktop entry and
# icon, manual pages, each package's documents, and CPack (cpack -G DEB).
#
# What is installed falls into components, one Debian package each:
#   library      the shared image library alone      libverdanta-image<SONAME version>
#   development  headers, pkg-config file, CMake package, and the library's
#                link (or, built static, the library)  libverdanta-dev
#   programs     the meadow with its letter pictures, desktop entry and icon,
#                imagetool, their manual pages          verdanta
#   python       the Python module, when it is built   python3-verdanta
set(pkg ${PROJECT_SOURCE_DIR}/packaging)
set(gen ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${gen})
set(letters_dir ${CMAKE_INSTALL_DATADIR}/verdanta/letters)
set(VERDANTA_PACKAGE_library libverdanta-image${PROJECT_VERSION_MAJOR})
set(VERDANTA_PACKAGE_development libverdanta-dev)
set(VERDANTA_PACKAGE_programs verdanta)
set(VERDANTA_PACKAGE_python python3-verdanta)
find_program(GZIP gzip REQUIRED)

# Manual pages, each from one source: the programs' --help and --version
# (help2man), with imagetool's section per command from that command's
# --help and the meadow's further sections from packaging/verdanta.h2m.
# Compressed as Debian installs them. scripts/run, which only shows the
# meadow, goes without them.
option(VERDANTA_MANUALS "Make and install the manual pages (needs help2man)" ON)
set(manuals)
if(VERDANTA_MANUALS AND (TARGET imagetool OR TARGET verdanta))
  find_program(HELP2MAN help2man REQUIRED)
endif()
if(TARGET imagetool AND VERDANTA_MANUALS)
  add_custom_command(OUTPUT ${gen}/imagetool.1.gz
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:imagetool> -DOUTPUT=${gen}/imagetool.h2m
            -P ${PROJECT_SOURCE_DIR}/cmake/VerdantaCommandSections.cmake
    COMMAND ${HELP2MAN} --no-info --section=1 --include=${gen}/imagetool.h2m --output=${gen}/imagetool.1
            "--name=run the Verdanta image library's operations on picture files" $<TARGET_FILE:imagetool>
    COMMAND ${GZIP} -9nf ${gen}/imagetool.1
    DEPENDS imagetool ${PROJECT_SOURCE_DIR}/cmake/VerdantaCommandSections.cmake VERBATIM)
  list(APPEND manuals ${gen}/imagetool.1.gz)
  install(FILES ${gen}/imagetool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endif()
if(TARGET verdanta AND VERDANTA_MANUALS)
  add_custom_command(OUTPUT ${gen}/verdanta.6.gz
    COMMAND ${HELP2MAN} --no-info --section=6 --manual=Games --include=${pkg}/verdanta.h2m --output=${gen}/verdanta.6
            "--name=a full-screen meadow of grass that bends in the wind and writes letters" $<TARGET_FILE:verdanta>
    COMMAND ${GZIP} -9nf ${gen}/verdanta.6
    DEPENDS verdanta ${pkg}/verdanta.h2m VERBATIM)
  list(APPEND manuals ${gen}/verdanta.6.gz)
  install(FILES ${gen}/verdanta.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT programs)
endif()
if(TARGET verdanta)
  # The desktop entry names the installed program and letters' folder, so it
  # is written when the prefix is known: at install time.
  install(CODE "
    set(root \"\${CMAKE_INSTALL_PREFIX}\")
    set(exec \"\${root}/${CMAKE_INSTALL_BINDIR}/verdanta\")
    set(letters \"\${root}/${letters_dir}\")
    configure_file(\"${pkg}/verdanta.desktop.in\" \"${gen}/verdanta.desktop\" @ONLY)
    file(INSTALL \"${gen}/verdanta.desktop\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
    " COMPONENT programs)
  install(FILES ${pkg}/verdanta.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT programs)
endif()

set(version ${PROJECT_VERSION})
configure_file(${pkg}/changelog.in ${gen}/changelog @ONLY)
add_custom_command(OUTPUT ${gen}/changelog.gz
  COMMAND ${GZIP} -9nkf ${gen}/changelog
  DEPENDS ${gen}/changelog VERBATIM)
add_custom_target(verdanta_package_files ALL DEPENDS ${manuals} ${gen}/changelog.gz)
# Each package carries the documents in a folder of its own name.
get_cmake_property(components COMPONENTS)
foreach(component ${components})
  install(FILES ${pkg}/copyright ${gen}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VERDANTA_PACKAGE_${component}} COMPONENT ${component})
endforeach()

# cpack -G DEB (run in the build folder) makes one package per component, as
# <package>_<version>_<arch>.deb. Their dependencies on libraries come from
# dpkg-shlibdeps; on each other, from the components': exactly this version.
set(CPACK_PACKAGE_NAME verdanta)
set(CPACK_PACKAGE_VENDOR "Verdanta developers")
set(CPACK_PACKAGE_CONTACT "Verdanta developers <verdanta@example.org>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE verdanta)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The programs link the library built here, which no installed package
# describes yet: dpkg-shlibdeps finds it here and leaves it to the
# components' dependency.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/image)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(component library development programs python)
  string(TOUPPER ${component} c)
  set(CPACK_DEBIAN_${c}_PACKAGE_NAME ${VERDANTA_PACKAGE_${component}})
endforeach()

set(library_text "Verdanta's raster image library: TIFF, BMP, PGM, PNG and JPEG
files, pixel operations, drawing, border tracing, labelling and correlation
search on integer pictures (image_basic).")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "raster image library of Verdanta
${library_text}
.
This package holds the shared library.")
# The library's shlibs file, and the trigger that updates the loader's cache.
# CPack would add maintainer scripts that call ldconfig, which Debian has
# replaced by the trigger, unless scripts of those names are given: naming
# ones that do not exist leaves the package without any.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${pkg}/triggers ${gen}/none/postinst ${gen}/none/postrm)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "raster image library of Verdanta (development files)
${library_text}
.
This package holds the headers, the pkg-config file (verdanta) and the CMake
package (find_package(Verdanta), target Verdanta::image).")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "grass meadow that writes letters, and imagetool
Verdanta is a full-screen OpenGL meadow of up to 10,000 grass blades that
bend in the wind of the mouse pointer and write letters: a key loads a
picture of that letter, and the blades of one third of the screen lean and
brighten where it is bright.
.
The package also holds imagetool, which runs Verdanta's image library's
operations on picture files from the shell.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "raster image library of Verdanta (Python 3 module)
${library_text}
.
This package holds the module verdanta for Python 3, on NumPy arrays.")
if(TARGET verdanta_python)
  # The module is built for one Python version, the one its file name tells.
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), \
python3 (<< ${Python3_VERSION_MAJOR}.${next_minor}), python3-numpy")
endif()

if(BUILD_SHARED_LIBS)
  set(CPACK_COMPONENT_PROGRAMS_DEPENDS library)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
  set(CPACK_COMPONENT_PYTHON_DEPENDS library)
endif()
include(CPack)
