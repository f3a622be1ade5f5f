# SPDX-License-Identifier: MIT
# Checks that the library needs no C++ runtime, so that a C program links it
# with the C compiler alone: every symbol that libkx9.a refers to and does
# not define itself is a C name (the C library's and the compiler's own
# support routines), never a C++ one (a mangled name, or the exception and
# RTTI support of the C++ runtime); libkx9.so asks the dynamic linker for no
# C++ symbol; and libkx9.so needs no C++ library. A build with sanitizers
# skips the last check: their link puts libstdc++ among the needs of every
# shared object (a C program would need the sanitizers' flags anyway), while
# the symbols the library's own code needs are checked all the same.
#
# Run as: cmake -DARCHIVE=<libkx9.a> -DSHARED=<libkx9.so> -DNM=<nm>
#           -DREADELF=<readelf> [-DSANITIZED=ON] -P c_runtime_test.cmake

cmake_minimum_required(VERSION 3.25)

foreach(file IN ITEMS "${ARCHIVE}" "${SHARED}")
  if(NOT file OR NOT EXISTS "${file}")
    message(FATAL_ERROR "no library to check: '${file}'")
  endif()
endforeach()

function(symbols out)
  execute_process(
    COMMAND "${NM}" ${ARGN} --format=posix "${ARCHIVE}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${ARCHIVE}: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    # posix format: "name type [value size]"; member headers end in ":".
    if(line MATCHES "^([^ ]+) [A-Za-z]")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

symbols(defined --defined-only)
symbols(undefined --undefined-only)
set(outside "")
set(cxx "")
foreach(name IN LISTS undefined)
  list(FIND defined "${name}" index)
  if(NOT index EQUAL -1)
    continue()
  endif()
  list(APPEND outside "${name}")
  if(name MATCHES "^_Z" OR name MATCHES "^__cxa_" OR name MATCHES "^__gxx_"
     OR name MATCHES "^_Unwind_")
    list(APPEND cxx "${name}")
  endif()
endforeach()
if(cxx)
  list(JOIN cxx "\n  " listed)
  message(FATAL_ERROR "libkx9.a refers to the C++ runtime:\n  ${listed}")
endif()

# The shared library's undefined dynamic symbols, with their versions.
execute_process(
  COMMAND "${NM}" -D --undefined-only --format=posix "${SHARED}"
  OUTPUT_VARIABLE imports
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${SHARED}: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${imports}")
set(cxx_imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) [A-Za-z]")
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "^_Z" OR name MATCHES "^__cxa_" OR name MATCHES "^__gxx_"
       OR name MATCHES "@(GLIBCXX|CXXABI)_")
      # __cxa_finalize is the C library's (its version says GLIBC).
      if(NOT name MATCHES "^__cxa_finalize(@|$)")
        list(APPEND cxx_imports "${name}")
      endif()
    endif()
  endif()
endforeach()
if(cxx_imports)
  list(JOIN cxx_imports "\n  " listed)
  message(FATAL_ERROR "libkx9.so asks for C++ symbols:\n  ${listed}")
endif()

if(NOT SANITIZED)
  execute_process(
    COMMAND "${READELF}" -d "${SHARED}"
    OUTPUT_VARIABLE dynamic
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${SHARED}")
  endif()
  if(dynamic MATCHES "NEEDED[^\n]*lib(std)?c\\+\\+")
    message(FATAL_ERROR "libkx9.so needs a C++ library:\n${dynamic}")
  endif()
endif()
list(JOIN outside " " listed)
message(STATUS "libkx9.a refers outside itself only to: ${listed}")
