# What makes the installed tree a package: the meadow's desktop entry and
# icon, manual pages, the package documents, and CPack (cpack -G DEB).
set(pkg ${PROJECT_SOURCE_DIR}/packaging)
set(gen ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${gen})
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/verdanta)
set(letters_dir ${CMAKE_INSTALL_DATADIR}/verdanta/letters)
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
  install(FILES ${gen}/imagetool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()
if(TARGET verdanta AND VERDANTA_MANUALS)
  add_custom_command(OUTPUT ${gen}/verdanta.6.gz
    COMMAND ${HELP2MAN} --no-info --section=6 --manual=Games --include=${pkg}/verdanta.h2m --output=${gen}/verdanta.6
            "--name=a full-screen meadow of grass that bends in the wind and writes letters" $<TARGET_FILE:verdanta>
    COMMAND ${GZIP} -9nf ${gen}/verdanta.6
    DEPENDS verdanta ${pkg}/verdanta.h2m VERBATIM)
  list(APPEND manuals ${gen}/verdanta.6.gz)
  install(FILES ${gen}/verdanta.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT runtime)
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
    " COMPONENT runtime)
  install(FILES ${pkg}/verdanta.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT runtime)
endif()

set(version ${PROJECT_VERSION})
configure_file(${pkg}/changelog.in ${gen}/changelog @ONLY)
add_custom_command(OUTPUT ${gen}/changelog.gz
  COMMAND ${GZIP} -9nkf ${gen}/changelog
  DEPENDS ${gen}/changelog VERBATIM)
add_custom_target(verdanta_package_files ALL DEPENDS ${manuals} ${gen}/changelog.gz)
install(FILES ${pkg}/copyright ${gen}/changelog.gz DESTINATION ${doc_dir} COMPONENT runtime)

# cpack -G DEB (run in the build folder) makes verdanta_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME verdanta)
set(CPACK_PACKAGE_VENDOR "Verdanta developers")
set(CPACK_PACKAGE_CONTACT "Verdanta developers <verdanta@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "grass meadow that writes letters, with its image library")
set(CPACK_PACKAGE_DESCRIPTION "Verdanta is a full-screen OpenGL meadow of up to 10,000 grass blades that
bend in the wind of the mouse pointer and write letters: a key loads a
picture of that letter, and the blades of one third of the screen lean and
brighten where it is bright.
.
The package also holds Verdanta's raster image library (TIFF, BMP and PGM
files, pixel operations, drawing, border tracing, labelling, correlation
search) with its headers, CMake package and pkg-config file, and imagetool,
which runs the library's operations on picture files from the shell.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
