# SPDX-License-Identifier: MIT
# The Windows release package, made by CPack's ZIP generator:
# kx9_cmp-VERSION-win32.zip from the mingw preset, kx9_cmp-VERSION-win64.zip
# from mingw64, one folder named like the zip. It holds
#
# - the module: the stripped kx9_cmp.dll with its debug information as a
#   separate file, the import library, the .def and kx9_cmp.h;
# - the library: the stripped libkx9.dll with its debug information, the
#   import library libkx9.dll.a and kx9.h;
# - the tool, bin/kx9.exe (with bin/kx9.exe.debug when its build splits one
#   off), whenever the build makes the target kx9;
# - LICENSE and a README.txt for host programmers.
#
#   cmake --build --preset mingw --target package     (or cpack --preset mingw)
#
# The files are installed as the component windows_zip, which a plain
# `cmake --install` leaves out; the package holds that component alone.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KX9_PACKAGE_SYSTEM win64)
  set(KX9_README_CALLING "the x64 calling convention; the names are exported as they are")
  set(KX9_README_COMPRESS_NAME "QAV_Compress")
  set(KX9_README_NAMES
    "QAV_CompressOpen, QAV_Compress, QAV_CompressGetExpandTable, QAV_CompressClose")
  set(KX9_README_POINTER "int32_t (*)(int32_t, const void*, uint32_t, void*, uint32_t)")
else()
  set(KX9_PACKAGE_SYSTEM win32)
  set(KX9_README_CALLING "__stdcall, exported under the decorated names _Name@N")
  set(KX9_README_COMPRESS_NAME "_QAV_Compress@20")
  set(KX9_README_NAMES
    "_QAV_CompressOpen@4, _QAV_Compress@20, _QAV_CompressGetExpandTable@12, _QAV_CompressClose@4")
  set(KX9_README_POINTER "int32_t (__stdcall*)(int32_t, const void*, uint32_t, void*, uint32_t)")
endif()
set(KX9_PACKAGE_NAME kx9_cmp-${PROJECT_VERSION}-${KX9_PACKAGE_SYSTEM})
# The tool's lines in the README, when the build makes it.
set(KX9_README_TOOL "")
set(KX9_README_TOOL_FILES "")
if(TARGET kx9)
  set(KX9_README_TOOL
"- bin\\kx9.exe, the tool: it compresses files or standard input into kx9
  streams at levels 0 to 9, and expands, tests and lists them (kx9 --help).
")
  set(KX9_README_TOOL_FILES "  bin\\kx9.exe        the tool\n")
  get_target_property(kx9_tool_debug kx9 KX9_DEBUG_FILE)
  if(kx9_tool_debug)
    string(APPEND KX9_README_TOOL_FILES "  bin\\kx9.exe.debug  its debug information\n")
  endif()
endif()
# The heading and its rule, as long as each other.
set(KX9_README_HEADING "kx9_cmp ${PROJECT_VERSION} for ${KX9_DLL_PLATFORM}")
string(LENGTH "${KX9_README_HEADING}" heading_length)
string(REPEAT "=" ${heading_length} KX9_README_RULE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows_readme.txt.in ${PROJECT_BINARY_DIR}/README.txt
  @ONLY)

# kx9_zip_binary(TARGET DESTINATION) puts the target's file into the zip, and
# its debug file beside it when kx9_windows_binary split one off.
function(kx9_zip_binary target destination)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${destination}
    COMPONENT windows_zip EXCLUDE_FROM_ALL)
  get_target_property(debug_file ${target} KX9_DEBUG_FILE)
  if(debug_file)
    install(FILES ${debug_file} DESTINATION ${destination} COMPONENT windows_zip EXCLUDE_FROM_ALL)
  endif()
endfunction()

kx9_zip_binary(kx9_cmp .)
kx9_zip_binary(kx9_shared .)
if(TARGET kx9)
  kx9_zip_binary(kx9 bin)
endif()
install(FILES
  $<TARGET_LINKER_FILE:kx9_cmp>
  $<TARGET_LINKER_FILE:kx9_shared>
  ${PROJECT_SOURCE_DIR}/include/kx9_cmp.h
  ${PROJECT_SOURCE_DIR}/include/kx9.h
  ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_BINARY_DIR}/README.txt
  DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
install(FILES ${KX9_DEF_FILE} DESTINATION . RENAME kx9_cmp.def
  COMPONENT windows_zip EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kx9_cmp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${KX9_DLL_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME ${KX9_PACKAGE_NAME})
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};windows_zip;/")
set(CPACK_SOURCE_GENERATOR ZIP)
include(CPack)
