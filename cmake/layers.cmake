# SPDX-License-Identifier: MIT
# kx9_add_layer(NAME [SOURCES file...] [DEPENDS target...])
#
# One layer of the library: a static library of position-independent code
# with hidden symbols and no exception tables (nothing on the compression or
# expansion path throws, so the shipped modules need no C++ exception
# runtime), whose users get the source tree's include folder and the layers
# it depends on. A layer without sources is an interface of headers alone. A
# test links the layer it tests; the shipped libraries are made of the
# layers' objects.
function(kx9_add_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${name} PRIVATE -fno-exceptions)
  endif()
endfunction()
