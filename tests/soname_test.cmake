# SPDX-License-Identifier: MIT
# Checks the versioned shared module, in the build tree and installed:
#
# - libkx9_cmp.so.VERSION is the file, with the soname libkx9_cmp.so.MAJOR;
# - libkx9_cmp.so.MAJOR links to it and libkx9_cmp.so to that link, in the
#   build tree and after `cmake --install` into a fresh prefix;
# - a program linked with -lkx9_cmp against the installed tree records the
#   soname, not the file name, and runs with the installed module.
#
# Run as: cmake -DMODULE=<built module> -DBINARY_DIR=... -DWORK_DIR=...
#   -DVERSION=... -DMAJOR=... -DREADELF=... -DCXX=... [-DCXX_FLAGS=...]
#   -P soname_test.cmake
# CXX_FLAGS are the build's own (a sanitized module needs a sanitized program).
cmake_minimum_required(VERSION 3.25)

set(problems "")
macro(problem text)
  list(APPEND problems "${text}")
endmacro()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${output}${errors}")
  endif()
  set(${out} "${output}${errors}" PARENT_SCOPE)
endfunction()

set(file_name libkx9_cmp.so.${VERSION})
set(soname libkx9_cmp.so.${MAJOR})

# The three names in `dir`: the file and the two links, each pointing at the
# next name down.
function(check_names dir where)
  if(NOT EXISTS ${dir}/${file_name} OR IS_SYMLINK ${dir}/${file_name})
    problem("${where}: ${file_name} is missing or not a plain file")
  endif()
  foreach(pair "${soname};${file_name}" "libkx9_cmp.so;${soname}")
    list(GET pair 0 link)
    list(GET pair 1 target)
    if(NOT IS_SYMLINK ${dir}/${link})
      problem("${where}: ${link} is not a symbolic link")
      continue()
    endif()
    file(READ_SYMLINK ${dir}/${link} points_to)
    if(NOT points_to STREQUAL target)
      problem("${where}: ${link} points to ${points_to}, expected ${target}")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

get_filename_component(built_name ${MODULE} NAME)
get_filename_component(built_dir ${MODULE} DIRECTORY)
if(NOT built_name STREQUAL file_name)
  problem("the build makes ${built_name}, expected ${file_name}")
endif()
check_names(${built_dir} "build tree")

run(dynamic ${READELF} -d ${MODULE})
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^]]*)\\]")
  problem("${file_name} has no soname")
elseif(NOT CMAKE_MATCH_1 STREQUAL soname)
  problem("the soname is ${CMAKE_MATCH_1}, expected ${soname}")
endif()

# Installed into a prefix of the test's own.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(ignored ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
file(GLOB_RECURSE installed LIST_DIRECTORIES false ${prefix}/${file_name})
list(LENGTH installed count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${count} copies of ${file_name} installed under ${prefix}: ${installed}")
endif()
get_filename_component(libdir ${installed} DIRECTORY)
check_names(${libdir} "installed")

# A consumer of the installed tree.
file(WRITE ${WORK_DIR}/consumer.cpp
  "#include <kx9_cmp.h>\n"
  "#include <cstdio>\n"
  "int main() {\n"
  "  unsigned char out[4];\n"
  "  const int size = QAV_Compress(KX9_TYPE_DICT_1024, nullptr, 0, out, sizeof out);\n"
  "  std::printf(\"%d %02X%02X%02X%02X\\n\", size, out[0], out[1], out[2], out[3]);\n"
  "  return QAV_CompressOpen(1);\n"
  "}\n")
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
run(ignored ${CXX} ${flags} -std=c++20 -I${prefix}/include ${WORK_DIR}/consumer.cpp -L${libdir} -lkx9_cmp
  -o ${WORK_DIR}/consumer)
run(consumer_dynamic ${READELF} -d ${WORK_DIR}/consumer)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[libkx9_cmp[^]]*\\]" needed "${consumer_dynamic}")
if(NOT needed MATCHES "\\[${soname}\\]")
  problem("a program linked with -lkx9_cmp needs '${needed}', expected ${soname}")
endif()
run(output ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/consumer)
if(NOT output STREQUAL "4 000401FF\n")
  problem("the consumer printed '${output}', expected the empty stream 4 000401FF")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "versioned module:\n  ${text}")
endif()
message(STATUS "${file_name}, soname ${soname}, links in place in ${built_dir} and ${libdir}")
