# VERDANTA_VERSION ("MAJOR.MINOR.PATCH"), read from the one place the version
# is written, verdanta/version.hpp; included before project(). A change there
# configures the build again.
set(VERDANTA_VERSION_HEADER "${CMAKE_CURRENT_LIST_DIR}/../image/include/verdanta/version.hpp")
cmake_path(NORMAL_PATH VERDANTA_VERSION_HEADER)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VERDANTA_VERSION_HEADER}")
set(VERDANTA_VERSION)
foreach(part MAJOR MINOR PATCH)
  file(STRINGS "${VERDANTA_VERSION_HEADER}" line REGEX "^#define VERDANTA_VERSION_${part} [0-9]+$")
  if(NOT line MATCHES "([0-9]+)$")
    message(FATAL_ERROR "${VERDANTA_VERSION_HEADER} defines no VERDANTA_VERSION_${part}")
  endif()
  list(APPEND VERDANTA_VERSION ${CMAKE_MATCH_1})
endforeach()
list(JOIN VERDANTA_VERSION "." VERDANTA_VERSION)
