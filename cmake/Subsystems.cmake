# One static library per subsystem folder under src/. Sources are picked up by
# glob so that adding a file needs no edit here.
#
#   tolvark_subsystem(<name> [DEPS <lib>...])
#
# Libraries may depend on each other in cycles (the script engine calls into
# the campaign and the campaign runs scripts); CMake resolves cycles between
# static libraries by repeating them on the link line.
function(tolvark_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp
       ${CMAKE_SOURCE_DIR}/src/${name}/*.c)
  if(NOT srcs)
    # A subsystem not built yet still gets a (empty) library.
    set(empty ${CMAKE_BINARY_DIR}/empty/${name}_empty.cpp)
    file(WRITE ${empty} "")
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Every subsystem library, in link order; executables link this.
set(TOLVARK_LIBS core lua net mission campaign scene script module settings base platform
    CACHE INTERNAL "")
