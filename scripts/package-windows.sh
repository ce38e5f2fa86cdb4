#!/usr/bin/env bash
# Builds the Windows program and makes its deliverable: build/windows/package/Grablet/ holds what it needs
# to run (lumicrop.exe, lumicrop-gui.dll, the toolkit's DLLs and plugins, the MinGW runtime; stripped), and
# build/windows/Grablet-<version>-windows-x64.zip is that folder zipped.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset windows
cmake --build --preset windows --parallel "$(nproc)"
out=build/windows/package
rm -rf "$out"
cmake --install build/windows --prefix "$out/Grablet"
# The toolkit and the MinGW runtime come with their debugging sections (62 MB in all); the shipped folder
# does without them (26 MB).
find "$out/Grablet" \( -name '*.dll' -o -name '*.exe' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
zip=build/windows/Grablet-$version-windows-x64.zip
rm -f "$zip"
(cd "$out" && cmake -E tar cf "../$(basename "$zip")" --format=zip Grablet)
echo "$zip: $(du -k "$zip" | cut -f1) KiB"
