# Installation: the shared module, its header, a CMake package and a
# pkg-config file, so hosts can use find_package(kx9_cmp) or pkg-config.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kx9_cmp EXPORT kx9_cmpTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kx9_cmp.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT kx9_cmpTargets NAMESPACE kx9_cmp:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kx9_cmp)
file(WRITE ${PROJECT_BINARY_DIR}/kx9_cmpConfig.cmake.in
  "@PACKAGE_INIT@\ninclude(\"\${CMAKE_CURRENT_LIST_DIR}/kx9_cmpTargets.cmake\")\n")
configure_package_config_file(${PROJECT_BINARY_DIR}/kx9_cmpConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kx9_cmpConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kx9_cmp)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kx9_cmpConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kx9_cmpConfig.cmake ${PROJECT_BINARY_DIR}/kx9_cmpConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kx9_cmp)

file(WRITE ${PROJECT_BINARY_DIR}/kx9_cmp.pc
"prefix=${CMAKE_INSTALL_PREFIX}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: kx9_cmp
Description: ${PROJECT_DESCRIPTION}
Version: ${PROJECT_VERSION}
Libs: -L\${libdir} -lkx9_cmp
Cflags: -I\${includedir}
")
install(FILES ${PROJECT_BINARY_DIR}/kx9_cmp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
