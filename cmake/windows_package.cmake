# SPDX-License-Identifier: MIT
# The Windows release package, made by CPack's ZIP generator:
# kx9_cmp-VERSION-win32.zip from the mingw preset, kx9_cmp-VERSION-win64.zip
# from mingw64. It holds the stripped kx9_cmp.dll and its debug information
# as a separate file, the import library, the .def, kx9_cmp.h and a README
# for host programmers, in one folder named like the zip.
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
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows_readme.txt.in ${PROJECT_BINARY_DIR}/README.txt
  @ONLY)

install(PROGRAMS $<TARGET_FILE:kx9_cmp> DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
set(kx9_package_files
  $<TARGET_LINKER_FILE:kx9_cmp>
  ${PROJECT_SOURCE_DIR}/include/kx9_cmp.h
  ${PROJECT_BINARY_DIR}/README.txt)
if(CMAKE_OBJCOPY)
  list(APPEND kx9_package_files $<TARGET_FILE_DIR:kx9_cmp>/kx9_cmp.dll.debug)
endif()
install(FILES ${kx9_package_files} DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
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
