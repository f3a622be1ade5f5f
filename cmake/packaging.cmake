# SPDX-License-Identifier: MIT
# Release packages. On Linux, `cmake --build --preset release --target package`
# makes a .deb of everything `cmake --install` puts in place: the module and
# the library (shared and static), their headers, CMake packages and
# pkg-config files, and the tool with its manual page (kx9.1).
set(CPACK_PACKAGE_NAME kx9)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kx9 developers")
set(CPACK_PACKAGE_CONTACT "kx9 developers <kx9@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "fixed-code LZ77 compression: the kx9_cmp module, the kx9 library and tool")
set(CPACK_PACKAGE_DESCRIPTION
  "kx9 writes and reads kx9 streams, a fixed-code LZ77 format with a 1024-, 2048- or\n\
4096-byte dictionary. This package holds the module kx9_cmp (the host interface\n\
QAV_Compress), the native library libkx9 (kx9.h: one-shot and streaming\n\
compression at levels 0 to 9, and a strict decoder), their headers, CMake and\n\
pkg-config files, and the command-line tool kx9.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://localhost/kx9")

if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies come from the binaries' own needs where dpkg-shlibdeps
  # is there to read them.
  find_program(KX9_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KX9_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1")
  endif()
endif()

include(CPack)
