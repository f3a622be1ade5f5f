# SPDX-License-Identifier: MIT
# Installation: the module kx9_cmp and the library kx9, their headers, a
# CMake package for each (find_package(kx9_cmp), find_package(kx9)), a
# pkg-config file for each (kx9_cmp.pc, kx9.pc), and the tool kx9 with its
# manual page.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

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

# kx9_install_pkgconfig(NAME DESCRIPTION) installs NAME.pc for -lNAME. The
# prefix in it is the one the tree is installed under (CMAKE_INSTALL_PREFIX as
# `cmake --install --prefix` or CPack sets it, without DESTDIR), written when
# the file is installed: pkg-config then sees that an install under /usr puts
# the headers and the library in system folders, and prints plain -lNAME.
function(kx9_install_pkgconfig name description)
  foreach(kind LIB INCLUDE)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}DIR}")
      set(${kind}_path "${CMAKE_INSTALL_${kind}DIR}")
    else()
      set(${kind}_path "\${prefix}/${CMAKE_INSTALL_${kind}DIR}")
    endif()
  endforeach()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  else()
    set(destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  endif()
  set(template ${PROJECT_BINARY_DIR}/${name}.pc.in)
  file(WRITE ${template}
"prefix=@KX9_PC_PREFIX@
libdir=${LIB_path}
includedir=${INCLUDE_path}

Name: ${name}
Description: ${description}
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -l${name}
Cflags: -I\${includedir}
")
  # Each install fills the template in a folder of its own, so that two
  # installs of one build tree to different prefixes at once cannot mix.
  install(CODE "
    string(RANDOM LENGTH 12 kx9_pc_tag)
    set(kx9_pc_dir \"${PROJECT_BINARY_DIR}/pkgconfig-\${kx9_pc_tag}\")
    set(KX9_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${template}\" \"\${kx9_pc_dir}/${name}.pc\" @ONLY)
    file(INSTALL DESTINATION \"${destination}\" TYPE FILE FILES \"\${kx9_pc_dir}/${name}.pc\")
    file(REMOVE_RECURSE \"\${kx9_pc_dir}\")")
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
