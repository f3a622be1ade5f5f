# SPDX-License-Identifier: MIT
# kx9_windows_binary(TARGET)
#
# Makes a Windows DLL or program as it ships in the Windows zip: in bin/ of
# the build, where programs and tests find the DLLs beside them, and with
# MinGW-w64
#
# - the GCC runtime linked in (libgcc, libstdc++, and winpthread where the
#   toolchain uses it), so that the file imports nothing beyond the system's
#   DLLs and needs nothing beside it;
# - its debug information (most of it of the static runtime) moved right after
#   linking into NAME.debug beside it, and the stripped file naming that one
#   in a .gnu_debuglink section, where gdb finds it. The tests then run on the
#   very file that ships.
#
# The target's property KX9_DEBUG_FILE names the debug file when there is one
# (there is none without objcopy); windows_package.cmake puts it into the zip.
# Call it in the folder that makes the target (add_custom_command(TARGET)
# works there alone).
function(kx9_windows_binary target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  if(NOT MINGW)
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static)
  if(CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
              $<TARGET_FILE_NAME:${target}>.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE_NAME:${target}>
      COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
              $<TARGET_FILE_NAME:${target}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      COMMENT "Moving the debug information of $<TARGET_FILE_NAME:${target}> to $<TARGET_FILE_NAME:${target}>.debug"
      VERBATIM)
    set_target_properties(${target} PROPERTIES
      KX9_DEBUG_FILE $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${target}>.debug)
  endif()
endfunction()
