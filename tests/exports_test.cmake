# SPDX-License-Identifier: MIT
# Checks the dynamic symbol table of a shared library: exactly the wanted
# functions are defined and exported, each a global function under its plain C
# name, and nothing else is. The wanted names are the module's four entry
# points unless WANTED lists others.
#
# Run as: cmake -DLIBRARY=<library> -DNM=<nm> [-DWANTED=a,b,c] -P exports_test.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT LIBRARY OR NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "no module to check: '${LIBRARY}'")
endif()
if(NOT NM)
  set(NM nm)
endif()

execute_process(
  COMMAND "${NM}" -D --defined-only --format=posix "${LIBRARY}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

if(WANTED)
  string(REPLACE "," ";" wanted "${WANTED}")
else()
  set(wanted QAV_CompressOpen QAV_Compress QAV_CompressGetExpandTable QAV_CompressClose)
endif()
set(found "")
set(problems "")

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # posix format: "name type value size"
  if(NOT line MATCHES "^([^ ]+) ([A-Za-z]) ")
    list(APPEND problems "unreadable line '${line}'")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(type "${CMAKE_MATCH_2}")
  # A version script would add @VERSION or @@VERSION; the name is what counts.
  string(REGEX REPLACE "@.*$" "" name "${name}")
  if(name IN_LIST wanted)
    if(NOT type STREQUAL "T")
      list(APPEND problems "${name} is exported with type '${type}', not as a global function")
    endif()
    if(name IN_LIST found)
      list(APPEND problems "${name} is exported twice")
    endif()
    list(APPEND found "${name}")
  else()
    list(APPEND problems "the module also exports ${name} (type '${type}')")
  endif()
endforeach()

foreach(name IN LISTS wanted)
  if(NOT name IN_LIST found)
    list(APPEND problems "${name} is not exported under its C name")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "export table of ${LIBRARY}:\n  ${text}")
endif()
message(STATUS "${LIBRARY} exports exactly: ${found}")
