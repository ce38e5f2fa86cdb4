#!/usr/bin/env bash
# Builds the Windows program and makes its deliverable: build/windows/package/Grablet/ holds what it needs
# to run (lumicrop.exe, lumicrop-gui.dll, the toolkit's DLLs and plugins, the MinGW runtime; stripped), and
# build/windows/Grablet-<version>-windows-x64.zip is that folder zipped, with its SHA-256 in a .sha256 file
# beside it.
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
# The version the executable's resources carry (with "+dirty" for a tree with uncommitted changes).
version=$(sed -n 's/^#define LUMICROP_VERSION_TEXT "\(.*\)"$/\1/p' build/windows/src/resources/version_info.h)
[ -n "$version" ] || { echo "package-windows.sh: no version in build/windows/src/resources/version_info.h" >&2; exit 1; }
name=Grablet-$version-windows-x64.zip
rm -f build/windows/Grablet-*-windows-x64.zip build/windows/Grablet-*-windows-x64.zip.sha256
(cd "$out" && cmake -E tar cf "../$name" --format=zip Grablet)
# Beside it, its checksum in the form `sha256sum -c` reads (run in the zip's folder).
(cd build/windows && sha256sum "$name" >"$name.sha256")
echo "build/windows/$name: $(du -k "build/windows/$name" | cut -f1) KiB"
cat "build/windows/$name.sha256"
