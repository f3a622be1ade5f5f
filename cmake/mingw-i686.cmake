# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with MinGW-w64 (i686-w64-mingw32).
#
# The Windows programs that the build makes (the host tests) run under Wine:
# CMAKE_CROSSCOMPILING_EMULATOR makes ctest start them as `wine program.exe`.
# The packages on Debian: g++-mingw-w64-i686, wine, wine32:i386 (scripts/test.sh
# installs them when they are missing).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KX9_MINGW_TRIPLE i686-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
