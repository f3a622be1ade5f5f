# SPDX-License-Identifier: MIT
# Fails when a C or C++ file of the project differs from what clang-format
# makes of it, or when a source, script or build file does not start with
# its SPDX licence line (after a #! line, in a script).
#
#   cmake -DCLANG_FORMAT=... -DSOURCE_DIR=... -P format_check.cmake
#
# The policies of 3.25 keep the recursive globs from following symbolic
# links: a Wine prefix under build/ links its drive z: to the root folder.
cmake_minimum_required(VERSION 3.25)
set(layers format engine levels expand module lib include cli python tests bench fuzz)
set(patterns "")
foreach(layer IN LISTS layers)
  foreach(ext cpp h c)
    list(APPEND patterns ${SOURCE_DIR}/${layer}/*.${ext})
  endforeach()
endforeach()
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${patterns})
set(unformatted "")
foreach(source IN LISTS sources)
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${source}
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    list(APPEND unformatted ${source})
  endif()
endforeach()
list(LENGTH sources count)
if(unformatted)
  list(JOIN unformatted "\n  " listed)
  message(FATAL_ERROR "not formatted (run clang-format -i on them):\n  ${listed}")
endif()
message(STATUS "${count} files formatted")

# The licence line: every source, script and build file, wherever it lies
# outside the build trees.
set(licensed_patterns "")
foreach(pattern *.cpp *.h *.c *.sh *.cmake *.py *.pyi CMakeLists.txt *.def *.rc.in *.1)
  list(APPEND licensed_patterns ${SOURCE_DIR}/${pattern})
endforeach()
file(GLOB_RECURSE licensed RELATIVE ${SOURCE_DIR} ${licensed_patterns})
list(APPEND licensed .ci/run debian/rules debian/control)
set(unlicensed "")
foreach(file IN LISTS licensed)
  if(file MATCHES "^(build[^/]*|out|\\.git)/" OR file MATCHES "/build/")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} head LIMIT_COUNT 2)
  if(NOT head MATCHES "SPDX-License-Identifier: MIT")
    list(APPEND unlicensed ${file})
  endif()
endforeach()
if(unlicensed)
  list(JOIN unlicensed "\n  " listed)
  message(FATAL_ERROR "no SPDX-License-Identifier line at the top:\n  ${listed}")
endif()
list(LENGTH licensed licensed_count)
message(STATUS "${licensed_count} files carry their licence line")
