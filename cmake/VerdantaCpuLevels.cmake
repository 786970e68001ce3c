# Kernel sources (NAME.kernels.cpp) built once more for each wider CPU level.
# A kernel source is an ordinary source of its target: that is its baseline
# level. With GCC on x86-64 this adds, per kernel source and wider level, one
# generated source that names the level and includes the kernel source,
# compiled with that level's instruction set on top of the target's own
# options. Other compilers and processors build the baseline only. How a
# kernel is written: image/src/core/accel.hpp.
function(verdanta_cpu_levels target)
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$"))
    return()
  endif()
  set(arch_avx2 x86-64-v3)
  set(arch_avx512 x86-64-v4)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.kernels\\.cpp$")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    string(REGEX REPLACE "\\.kernels\\.cpp$" "" name "${name}")
    string(REPLACE "/" "_" name "${name}")
    foreach(level avx2 avx512)
      set(out ${CMAKE_CURRENT_BINARY_DIR}/kernels/${name}.${level}.cpp)
      file(CONFIGURE OUTPUT ${out} CONTENT
        "// Generated: ${source} at the ${level} level.\n#define VERDANTA_LEVEL ${level}\n#include \"${source}\"\n")
      set_source_files_properties(${out} PROPERTIES COMPILE_OPTIONS -march=${arch_${level}})
      target_sources(${target} PRIVATE ${out})
    endforeach()
  endforeach()
  target_compile_definitions(${target} PRIVATE VERDANTA_CPU_LEVELS)
endfunction()
