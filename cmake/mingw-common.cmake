# SPDX-License-Identifier: MIT
# The part of the MinGW-w64 toolchain files that both share: the compilers and
# tools of KX9_MINGW_TRIPLE, the sysroot, and Wine to run the Windows programs.
# Included by mingw-i686.cmake and mingw-x86_64.cmake after they set the
# system and the triple.
# Prefer the win32 thread model: the library starts no threads, and this model
# needs no winpthread runtime beside the module.
find_program(CMAKE_CXX_COMPILER NAMES ${KX9_MINGW_TRIPLE}-g++-win32 ${KX9_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KX9_MINGW_TRIPLE}-windres)
find_program(KX9_MINGW_OBJDUMP NAMES ${KX9_MINGW_TRIPLE}-objdump)

# Headers and libraries come from the MinGW sysroot only; build tools from the
# host.
set(CMAKE_FIND_ROOT_PATH /usr/${KX9_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KX9_WINE NAMES wine)
if(KX9_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KX9_WINE})
endif()
