#!/usr/bin/env bash
# The recipe of qt6-mingw.tar.xz (too slow for CI, so the archive is kept in the repository): cross-builds
# Debian's own Qt 6 base sources for Windows with MinGW-w64, so that the whole Windows program (Qt modes
# included) can be built and run under Wine. Takes 1.5-2.5 h on 2 cores. Installs into /opt/qt6-mingw;
# the archive is that folder, renamed qt6-mingw/ (the prefix is relocatable).
set -euo pipefail
W=${1:-/tmp/qtsrc}
apt-get update >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  qt6-base-dev qt6-base-dev-tools ninja-build cmake g++-mingw-w64-x86-64-posix wine64 wine >/dev/null
mkdir -p "$W" && cd "$W"
sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > src.sources
apt-get -o Dir::Etc::SourceList="$W/src.sources" -o Dir::Etc::SourceParts=/dev/null \
  -o Dir::State::Lists="$W/lists" update >/dev/null 2>&1 || true
mkdir -p lists/partial
apt-get -o Dir::Etc::SourceList="$W/src.sources" -o Dir::Etc::SourceParts=/dev/null \
  -o Dir::State::Lists="$W/lists" update >/dev/null
apt-get -o Dir::Etc::SourceList="$W/src.sources" -o Dir::Etc::SourceParts=/dev/null \
  -o Dir::State::Lists="$W/lists" source --download-only qt6-base
tar xf qt6-base_*.orig.tar.xz
cat > mingw.cmake <<'T'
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
T
mkdir -p build && cd build
# The dfsg source lacks wintab.h (tablet events off); dynamic GL must be off when OpenGL is off.
cmake -G Ninja -S ../qtbase-everywhere-src-6.4.2 -B . -DCMAKE_TOOLCHAIN_FILE="$W/mingw.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX=/opt/qt6-mingw -DCMAKE_BUILD_TYPE=Release \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
  -DFEATURE_system_doubleconversion=OFF
nice -n 19 ninja -j2
ninja install
