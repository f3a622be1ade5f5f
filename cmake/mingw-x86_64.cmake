# Cross build for 64-bit Windows with MinGW-w64 (x86_64-w64-mingw32).
#
# The same build as mingw-i686.cmake for x64: the host tests run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR), which starts 64-bit programs when wine64 is
# installed. The packages on Debian: g++-mingw-w64-x86-64, wine, wine64
# (scripts/test.sh installs them when they are missing).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(KX9_MINGW_TRIPLE x86_64-w64-mingw32)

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
