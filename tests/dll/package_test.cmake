# SPDX-License-Identifier: MIT
# Makes the Windows release zip with CPack into a folder of its own, unpacks
# it and checks it as a host programmer would get it:
#
# - the zip's name and its files, exactly: the module with its debug
#   information, import library, .def and header; libkx9.dll with its debug
#   information, import library and kx9.h; bin/kx9.exe when the build makes
#   the tool; LICENSE and the README, in one folder;
# - each DLL is the very file that the tests ran on, stripped of debug
#   information, and its .gnu_debuglink names the debug file with a matching
#   CRC (objdump follows the link and checks it);
# - the module's export table holds exactly its four names, libkx9.dll's
#   exactly the functions kx9.h declares; neither imports anything beyond
#   KERNEL32.dll and msvcrt.dll; the module carries the version resource;
# - the headers, the .def and LICENSE are those of the source tree, and each
#   import library defines the import symbols of its DLL's entries;
# - the README's heading names the version and the platform, and it says
#   that calls to the module from several threads are safe;
# - a host built with the cross compiler against the zip's kx9_cmp.h and
#   import library alone, and the C and C++ consumers of tests/consumer built
#   against its kx9.h and libkx9.dll.a alone, run under Wine beside the zip's
#   DLLs; so does the zip's kx9.exe, which round-trips a file.
#
# Run as: cmake -DBINARY_DIR=... -DWORK_DIR=... -DSYSTEM=win32|win64
#   -DVERSION=... -DMODULE=... -DLIBRARY=... -DDEF=... -DSOURCE_DIR=...
#   -DNAMES=a,b,c,d -DOBJDUMP=... -DNM=... -DCXX=... -DHOST_SOURCE=...
#   [-DTOOL=<built kx9.exe>] [-DEMULATOR=...] -P package_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/header_functions.cmake)

set(problems "")
macro(problem text)
  list(APPEND problems "${text}")
endmacro()

# Runs a command; its output goes to `out`, and a failure ends the test.
function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${output}${errors}")
  endif()
  set(${out} "${output}${errors}" PARENT_SCOPE)
endfunction()

# --- Make and unpack the zip ------------------------------------------------

include(${BINARY_DIR}/CPackConfig.cmake)
set(name kx9_cmp-${VERSION}-${SYSTEM})
if(NOT CPACK_PACKAGE_FILE_NAME STREQUAL name)
  message(FATAL_ERROR "the package is called ${CPACK_PACKAGE_FILE_NAME}, expected ${name}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(ignored ${CMAKE_CPACK_COMMAND} -G ZIP --config ${BINARY_DIR}/CPackConfig.cmake -B ${WORK_DIR})
set(zip ${WORK_DIR}/${name}.zip)
if(NOT EXISTS ${zip})
  message(FATAL_ERROR "CPack made no ${name}.zip in ${WORK_DIR}")
endif()
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK_DIR}/unpacked)
set(dir ${WORK_DIR}/unpacked/${name})

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/unpacked
  ${WORK_DIR}/unpacked/*)
list(SORT found)
set(expected LICENSE README.txt
  kx9_cmp.def kx9_cmp.dll kx9_cmp.dll.debug kx9_cmp.h libkx9_cmp.dll.a
  kx9.h libkx9.dll libkx9.dll.debug libkx9.dll.a)
if(TOOL)
  list(APPEND expected bin/kx9.exe)
  if(EXISTS ${TOOL}.debug)
    list(APPEND expected bin/kx9.exe.debug)
  endif()
endif()
list(TRANSFORM expected PREPEND ${name}/)
list(SORT expected)
if(NOT found STREQUAL expected)
  list(JOIN found "\n  " found_text)
  list(JOIN expected "\n  " expected_text)
  message(FATAL_ERROR "${name}.zip holds\n  ${found_text}\nexpected\n  ${expected_text}")
endif()

# Each packed file and its original, as "PACKED|ORIGINAL".
set(same_files
  "kx9_cmp.dll|${MODULE}" "libkx9.dll|${LIBRARY}" "kx9_cmp.def|${DEF}"
  "kx9_cmp.h|${SOURCE_DIR}/include/kx9_cmp.h" "kx9.h|${SOURCE_DIR}/include/kx9.h"
  "LICENSE|${SOURCE_DIR}/LICENSE")
if(TOOL)
  list(APPEND same_files "bin/kx9.exe|${TOOL}")
endif()
foreach(pair IN LISTS same_files)
  string(REGEX MATCH "^([^|]+)\\|(.+)$" ignored "${pair}")
  set(packed ${CMAKE_MATCH_1})
  set(original ${CMAKE_MATCH_2})
  file(SHA256 ${dir}/${packed} packed_hash)
  file(SHA256 ${original} original_hash)
  if(NOT packed_hash STREQUAL original_hash)
    problem("${packed} differs from ${original}")
  endif()
endforeach()

# --- Stripping and debug information ------------------------------------------

# check_split(FILE): FILE carries no debug sections, and its .gnu_debuglink
# leads to FILE.debug beside it with a matching CRC (objdump looks for the
# linked file beside it and checks the CRC).
function(check_split file)
  get_filename_component(file_name ${file} NAME)
  run(sections ${OBJDUMP} -h ${file})
  if(sections MATCHES "[ \t](\\.debug_[a-z_]+)")
    problem("${file_name} still has the debug section ${CMAKE_MATCH_1}")
  endif()
  if(NOT sections MATCHES "[ \t]\\.gnu_debuglink[ \t]")
    problem("${file_name} has no .gnu_debuglink section")
  endif()
  run(debug_sections ${OBJDUMP} -h ${file}.debug)
  if(NOT debug_sections MATCHES "[ \t]\\.debug_info[ \t]")
    problem("${file_name}.debug has no .debug_info section")
  endif()
  run(links ${OBJDUMP} --dwarf=links --dwarf=follow-links ${file})
  string(REPLACE "." "\\." escaped ${file_name})
  if(links MATCHES "CRC does not match" OR
     NOT links MATCHES "Found separate debug info file: [^\n]*${escaped}\\.debug")
    problem("the .gnu_debuglink of ${file_name} does not lead to ${file_name}.debug:\n${links}")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

check_split(${dir}/kx9_cmp.dll)
check_split(${dir}/libkx9.dll)
if(EXISTS ${dir}/bin/kx9.exe.debug)
  check_split(${dir}/bin/kx9.exe)
endif()
set(sizes "")
foreach(file kx9_cmp.dll kx9_cmp.dll.debug libkx9.dll libkx9.dll.debug bin/kx9.exe)
  if(EXISTS ${dir}/${file})
    file(SIZE ${dir}/${file} size)
    string(APPEND sizes " ${file} ${size} bytes;")
  endif()
endforeach()

# --- Export tables, imports and version resource, as objdump reads them ------

# check_dll(FILE WANTED OUT): the export table of FILE holds exactly the names
# WANTED, and its imports are KERNEL32.dll and msvcrt.dll alone. OUT gets
# objdump's reading of the headers.
function(check_dll file wanted out)
  get_filename_component(file_name ${file} NAME)
  run(headers ${OBJDUMP} -p ${file})
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${headers}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  list(TRANSFORM entries REPLACE "^\\[ *[0-9]+\\] " "")
  list(SORT entries)
  list(SORT wanted)
  if(NOT entries STREQUAL wanted)
    problem("${file_name} exports '${entries}', expected exactly '${wanted}'")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  list(TRANSFORM imports REPLACE "DLL Name: " "")
  list(TRANSFORM imports TOLOWER)
  list(SORT imports)
  if(NOT imports STREQUAL "kernel32.dll;msvcrt.dll")
    problem("${file_name} imports '${imports}', expected KERNEL32.dll and msvcrt.dll only")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
  set(${out} "${headers}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" module_names "${NAMES}")
kx9_header_functions(${SOURCE_DIR}/include/kx9.h library_names)
check_dll(${dir}/kx9_cmp.dll "${module_names}" headers)
check_dll(${dir}/libkx9.dll "${library_names}" ignored)

# Entries of the type table are the least indented: "010   Entry: ID: ...".
if(NOT headers MATCHES "\n[0-9a-f]+   Entry: ID: 0x000010,")
  problem("kx9_cmp.dll has no version resource (RT_VERSION) in its resource directory")
endif()
# The resource's strings, as UTF-16 in the file: each key, its terminator and
# padding to four bytes, then the value.
function(utf16_hex text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()
file(READ ${dir}/kx9_cmp.dll module_hex HEX)
foreach(pair "OriginalFilename;kx9_cmp.dll" "FileVersion;${VERSION}" "ProductVersion;${VERSION}")
  list(GET pair 0 key)
  list(GET pair 1 value)
  utf16_hex("${key}" key_hex)
  utf16_hex("${value}" value_hex)
  if(NOT module_hex MATCHES "${key_hex}0000(0000)?${value_hex}0000")
    problem("the version resource of kx9_cmp.dll has no ${key} \"${value}\"")
  endif()
endforeach()

# --- Import libraries -----------------------------------------------------------

# check_import_library(FILE NAMES...): FILE defines, for each exported name,
# the symbol a caller's code refers to and its __imp_ pointer. On x86 that is
# the C name with its leading underscore (and, for the module's __stdcall
# entries, the argument bytes, as exported); on x64 the name itself.
function(check_import_library file)
  get_filename_component(file_name ${file} NAME)
  run(symbols ${NM} ${file})
  foreach(entry IN LISTS ARGN)
    if(SYSTEM STREQUAL win32 AND NOT entry MATCHES "^_")
      set(symbol "_${entry}")
    else()
      set(symbol "${entry}")
    endif()
    if(NOT symbols MATCHES "[ \t]T ${symbol}\n" OR NOT symbols MATCHES "[ \t]I __imp_${symbol}\n")
      problem("${file_name} does not define ${symbol} and __imp_${symbol}")
    endif()
  endforeach()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

check_import_library(${dir}/libkx9_cmp.dll.a ${module_names})
check_import_library(${dir}/libkx9.dll.a ${library_names})

# --- README ----------------------------------------------------------------------

file(STRINGS ${dir}/README.txt heading LIMIT_COUNT 1)
if(SYSTEM STREQUAL win32)
  set(platform "32-bit Windows")
else()
  set(platform "64-bit Windows")
endif()
if(NOT heading STREQUAL "kx9_cmp ${VERSION} for ${platform}")
  problem("README.txt begins '${heading}', expected 'kx9_cmp ${VERSION} for ${platform}'")
endif()
file(READ ${dir}/README.txt readme)
string(REGEX REPLACE "[ \n]+" " " readme_text "${readme}")
set(needed "kx9_cmp.dll.debug" "libkx9_cmp.dll.a" "libkx9.dll.debug" "libkx9.dll.a" "kx9.h"
  "LICENSE" "MIT" "Calls from several threads are therefore safe" ${module_names})
if(TOOL)
  list(APPEND needed "bin\\kx9.exe")
endif()
foreach(text IN LISTS needed)
  string(FIND "${readme_text}" "${text}" at)
  if(at EQUAL -1)
    problem("README.txt does not mention ${text}")
  endif()
endforeach()
if(readme_text MATCHES "must not overlap in time")
  problem("README.txt still says that calls must not overlap in time")
endif()

# --- Programs built from the zip alone -----------------------------------------

# build_and_run(NAME EXPECTED COMPILER-ARGS...) builds NAME.exe in the zip's
# folder, beside its DLLs, with the cross compiler and the arguments given,
# runs it there under Wine (where there is one) and checks that its output
# matches EXPECTED; the program is removed again.
function(build_and_run program expected)
  run(ignored ${CXX} ${ARGN} -static-libgcc -static-libstdc++ -o ${dir}/${program}.exe)
  if(EMULATOR)
    execute_process(COMMAND ${EMULATOR} ${dir}/${program}.exe WORKING_DIRECTORY ${dir}
      OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT output MATCHES "${expected}")
      problem("${program}.exe, built against the zip, exits with ${status} and says:\n${output}${errors}")
    endif()
  endif()
  file(REMOVE ${dir}/${program}.exe)
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

set(warnings -Wall -Wextra -Wpedantic -Werror)
build_and_run(zip_host "linked_host: passed"
  -std=c++20 ${warnings} -I${dir} ${HOST_SOURCE} -L${dir} -lkx9_cmp)
build_and_run(consumer_c "kx9 ${VERSION}: 20000 bytes -> [0-9]+ bytes and back"
  -x c -std=c99 ${warnings} -DKX9_SHARED -I${dir} ${SOURCE_DIR}/tests/consumer/consumer.c -x none
  -L${dir} -lkx9)
build_and_run(consumer_cxx "kx9 ${VERSION}: 100000 bytes -> [0-9]+ bytes and back"
  -std=c++17 ${warnings} -DKX9_SHARED -I${dir} ${SOURCE_DIR}/tests/consumer/consumer.cpp
  -L${dir} -lkx9)

# The zip's tool, from its own folder, on a file of the test's own.
if(TOOL AND EMULATOR)
  set(tool ${dir}/bin/kx9.exe)
  execute_process(COMMAND ${EMULATOR} ${tool} --version OUTPUT_VARIABLE version
    ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT version MATCHES "kx9 ${VERSION}")
    # Most likely a DLL that it imports is not on a bare system.
    run(headers ${OBJDUMP} -p ${tool})
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
    list(TRANSFORM imports REPLACE "DLL Name: " "")
    message(FATAL_ERROR "bin/kx9.exe --version, run from the zip, exits with ${status} and says "
      "'${version}${errors}'; it imports ${imports}")
  endif()
  set(text "")
  foreach(i RANGE 1 3000)
    string(APPEND text "line ${i} of the zip's tool test\n")
  endforeach()
  file(WRITE ${WORK_DIR}/tool/input.txt "${text}")
  foreach(step "-c;input.txt;input.kx9" "-d;-c;input.kx9;output.txt")
    list(POP_BACK step output_file)
    execute_process(COMMAND ${EMULATOR} ${tool} ${step} WORKING_DIRECTORY ${WORK_DIR}/tool
      OUTPUT_FILE ${WORK_DIR}/tool/${output_file} ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      problem("bin/kx9.exe ${step} exits with ${status}: ${errors}")
    endif()
  endforeach()
  file(SHA256 ${WORK_DIR}/tool/input.txt input_hash)
  file(SHA256 ${WORK_DIR}/tool/output.txt output_hash)
  if(NOT input_hash STREQUAL output_hash)
    problem("bin/kx9.exe -c then -d -c does not give the file back")
  endif()
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${name}.zip:\n  ${text}")
endif()
message(STATUS "${name}.zip:${sizes} kx9_cmp.dll exports ${module_names}; "
  "libkx9.dll exports ${library_names}")
