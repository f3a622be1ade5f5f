# SPDX-License-Identifier: MIT
# kx9_header_functions(HEADER OUT) sets OUT to the names of the functions
# that the public header HEADER declares for export (its KX9_LIB_API lines),
# the names libkx9's export table must hold, and no others. It works in a
# project and in a script (cmake -P).
function(kx9_header_functions header out)
  file(STRINGS ${header} declarations REGEX "^KX9_LIB_API .*\\(")
  set(names "")
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "(kx9_[a-z0-9_]+)\\(" name "${declaration}")
    list(APPEND names "${CMAKE_MATCH_1}")
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${header} declares no KX9_LIB_API function")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
