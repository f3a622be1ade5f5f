# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with MinGW-w64 (x86_64-w64-mingw32).
#
# The same build as mingw-i686.cmake for x64: the host tests run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR), which starts 64-bit programs when wine64 is
# installed. The packages on Debian: g++-mingw-w64-x86-64, wine, wine64
# (scripts/test.sh installs them when they are missing).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(KX9_MINGW_TRIPLE x86_64-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
