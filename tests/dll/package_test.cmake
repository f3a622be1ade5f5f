# SPDX-License-Identifier: MIT
# Makes the Windows release zip with CPack into a folder of its own, unpacks
# it and checks it as a host programmer would get it:
#
# - the zip's name and its files, exactly: the module, its debug information,
#   the import library, the .def, the header and the README, in one folder;
# - the module is the very file that the host tests ran on, stripped of debug
#   information, and its .gnu_debuglink names the debug file with a matching
#   CRC (objdump follows the link and checks it);
# - the export table holds exactly the four names, the module imports nothing
#   beyond KERNEL32.dll and msvcrt.dll, and it carries the version resource;
# - the header and the .def are those of the source tree, and the import
#   library defines the four entries' import symbols;
# - a host built with the cross compiler against the zip's header and import
#   library alone runs under Wine beside the zip's module.
#
# Run as: cmake -DBINARY_DIR=... -DWORK_DIR=... -DSYSTEM=win32|win64
#   -DVERSION=... -DMODULE=... -DDEF=... -DHEADER=... -DNAMES=a,b,c,d
#   -DOBJDUMP=... -DNM=... -DCXX=... -DHOST_SOURCE=... [-DEMULATOR=...]
#   -P package_test.cmake
cmake_minimum_required(VERSION 3.25)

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
set(expected README.txt kx9_cmp.def kx9_cmp.dll kx9_cmp.dll.debug kx9_cmp.h libkx9_cmp.dll.a)
list(TRANSFORM expected PREPEND ${name}/)
list(SORT expected)
if(NOT found STREQUAL expected)
  list(JOIN found "\n  " found_text)
  list(JOIN expected "\n  " expected_text)
  message(FATAL_ERROR "${name}.zip holds\n  ${found_text}\nexpected\n  ${expected_text}")
endif()

# --- The module and its debug information ------------------------------------

foreach(pair "kx9_cmp.dll;${MODULE}" "kx9_cmp.def;${DEF}" "kx9_cmp.h;${HEADER}")
  list(GET pair 0 packed)
  list(GET pair 1 original)
  file(SHA256 ${dir}/${packed} packed_hash)
  file(SHA256 ${original} original_hash)
  if(NOT packed_hash STREQUAL original_hash)
    problem("${packed} differs from ${original}")
  endif()
endforeach()

run(sections ${OBJDUMP} -h ${dir}/kx9_cmp.dll)
if(sections MATCHES "[ \t](\\.debug_[a-z_]+)")
  problem("kx9_cmp.dll still has the debug section ${CMAKE_MATCH_1}")
endif()
if(NOT sections MATCHES "[ \t]\\.gnu_debuglink[ \t]")
  problem("kx9_cmp.dll has no .gnu_debuglink section")
endif()
run(debug_sections ${OBJDUMP} -h ${dir}/kx9_cmp.dll.debug)
if(NOT debug_sections MATCHES "[ \t]\\.debug_info[ \t]")
  problem("kx9_cmp.dll.debug has no .debug_info section")
endif()
# objdump looks for the linked file beside the module and checks its CRC.
run(links ${OBJDUMP} --dwarf=links --dwarf=follow-links ${dir}/kx9_cmp.dll)
if(links MATCHES "CRC does not match" OR
   NOT links MATCHES "Found separate debug info file: [^\n]*kx9_cmp\\.dll\\.debug")
  problem("the .gnu_debuglink of kx9_cmp.dll does not lead to kx9_cmp.dll.debug:\n${links}")
endif()
file(SIZE ${dir}/kx9_cmp.dll module_size)
file(SIZE ${dir}/kx9_cmp.dll.debug debug_size)

# --- Export table, imports and version resource, as objdump reads them --------

run(headers ${OBJDUMP} -p ${dir}/kx9_cmp.dll)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
list(TRANSFORM entries REPLACE "^\\[ *[0-9]+\\] " "")
list(SORT entries)
string(REPLACE "," ";" wanted "${NAMES}")
list(SORT wanted)
if(NOT entries STREQUAL wanted)
  problem("kx9_cmp.dll exports '${entries}', expected exactly '${wanted}'")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(TRANSFORM imports TOLOWER)
list(SORT imports)
if(NOT imports STREQUAL "kernel32.dll;msvcrt.dll")
  problem("kx9_cmp.dll imports '${imports}', expected KERNEL32.dll and msvcrt.dll only")
endif()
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

# --- Import library, header and README ---------------------------------------

run(symbols ${NM} ${dir}/libkx9_cmp.dll.a)
foreach(entry IN LISTS wanted)
  # The symbol that a caller's code refers to: on x86 the C name of the
  # __stdcall function (leading underscore, argument bytes), on x64 the name.
  if(SYSTEM STREQUAL win32)
    string(REGEX REPLACE "^_?([A-Za-z_]+)(@[0-9]+)$" "_\\1\\2" symbol "${entry}")
  else()
    set(symbol "${entry}")
  endif()
  if(NOT symbols MATCHES "[ \t]T ${symbol}\n" OR NOT symbols MATCHES "[ \t]I __imp_${symbol}\n")
    problem("libkx9_cmp.dll.a does not define ${symbol} and __imp_${symbol}")
  endif()
endforeach()

file(READ ${dir}/README.txt readme)
foreach(needed "kx9_cmp ${VERSION}" "kx9_cmp.dll.debug" "libkx9_cmp.dll.a" ${wanted})
  string(FIND "${readme}" "${needed}" at)
  if(at EQUAL -1)
    problem("README.txt does not mention ${needed}")
  endif()
endforeach()

# --- A host built from the zip alone ------------------------------------------

run(ignored ${CXX} -std=c++20 -Wall -Wextra -Werror -I${dir} ${HOST_SOURCE}
  -L${dir} -lkx9_cmp -static-libgcc -static-libstdc++ -o ${dir}/zip_host.exe)
if(EMULATOR)
  run(host_output ${EMULATOR} ${dir}/zip_host.exe)
  if(NOT host_output MATCHES "linked_host: passed")
    problem("the host built against the zip says:\n${host_output}")
  endif()
endif()
file(REMOVE ${dir}/zip_host.exe)

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${name}.zip:\n  ${text}")
endif()
message(STATUS "${name}.zip: kx9_cmp.dll ${module_size} bytes, kx9_cmp.dll.debug ${debug_size} bytes; "
  "exports ${entries}; imports ${imports}")
