# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests of the Windows build run under Wine, unattended, in a Wine prefix of the build tree's own. Its home
# folder is in the build tree too, so Wine links none of the user's real folders (Desktop, Documents) into
# the prefix. The first run creates the prefix (once, wine-run.sh), which takes a while. No Mono or Gecko
# installer is offered (mscoree, mshtml off), no menu entries are made (winemenubuilder off), and Wine's
# diagnostics stay quiet.
set(LUMICROP_WINE_DIR "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix and home folder for running the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR
  env
  "WINEPREFIX=${LUMICROP_WINE_DIR}/prefix"
  "HOME=${LUMICROP_WINE_DIR}/home"
  WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe="
  sh "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
