# SPDX-License-Identifier: MIT
# Installation: the module kx9_cmp and the library kx9, their headers, a
# CMake package for each (find_package(kx9_cmp), find_package(kx9)), a
# pkg-config file for each (kx9_cmp.pc, kx9.pc), and the tool kx9 with its
# manual page.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The pkg-config files find their prefix from where they lie, so a tree
# installed with --prefix or DESTDIR, or moved later, stays right.
file(RELATIVE_PATH KX9_PC_TO_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
set(KX9_PC_PREFIX "\${pcfiledir}/${KX9_PC_TO_PREFIX}")

# kx9_install_package(NAME TARGETS...) installs the targets under the export
# set NAMEtargets with namespace NAME::, and NAMEConfig.cmake with its
# version file.
function(kx9_install_package name)
  install(TARGETS ${ARGN} EXPORT ${name}Targets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT ${name}Targets NAMESPACE ${name}:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  file(WRITE ${PROJECT_BINARY_DIR}/${name}Config.cmake.in
    "@PACKAGE_INIT@\ninclude(\"\${CMAKE_CURRENT_LIST_DIR}/${name}Targets.cmake\")\n")
  configure_package_config_file(${PROJECT_BINARY_DIR}/${name}Config.cmake.in
    ${PROJECT_BINARY_DIR}/${name}Config.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/${name}ConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/${name}Config.cmake ${PROJECT_BINARY_DIR}/${name}ConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
endfunction()

# kx9_install_pkgconfig(NAME DESCRIPTION) writes and installs NAME.pc for
# -lNAME.
function(kx9_install_pkgconfig name description)
  file(WRITE ${PROJECT_BINARY_DIR}/${name}.pc
"prefix=${KX9_PC_PREFIX}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${name}
Description: ${description}
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -l${name}
Cflags: -I\${includedir}
")
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

kx9_install_package(kx9_cmp kx9_cmp)
install(FILES ${PROJECT_SOURCE_DIR}/include/kx9_cmp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
kx9_install_pkgconfig(kx9_cmp "${PROJECT_DESCRIPTION}")

kx9_install_package(kx9 kx9_shared kx9_static)
install(FILES ${PROJECT_SOURCE_DIR}/include/kx9.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
kx9_install_pkgconfig(kx9 "Compression and expansion of kx9 streams, one-shot and streaming")

# The tool and its manual page, where it is built.
if(TARGET kx9)
  install(TARGETS kx9 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/cli/kx9.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
