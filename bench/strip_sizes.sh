#!/usr/bin/env bash
# Times `lumicrop --cli full` built with different strip sizes (STRIP_BYTES in the X11 grabber: the size
# of the shared segment each grab uses), through encoder_shootout.sh. The sources are copied to a scratch
# directory and built there once per size; the work tree is not touched.
#
#   bench/strip_sizes.sh [-n RUNS] [KIB ...]      (default sizes: 64 128 256 512 1024)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

runs=11
while getopts "n:" opt; do
    case $opt in
        n) runs=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(64 128 256 512 1024)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$root" && git ls-files -z CMakeLists.txt CMakePresets.json cmake src bench | xargs -0 cp --parents -t "$scratch")
grabber=$scratch/src/platform/x11/screen_grabber.cpp
grep -q '^constexpr std::size_t STRIP_BYTES = ' "$grabber" || { echo "STRIP_BYTES not found in $grabber" >&2; exit 1; }
cmake -S "$scratch" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMICROP_TESTS=OFF >/dev/null
candidates=()
for kib in "${sizes[@]}"; do
    sed -i "s/^constexpr std::size_t STRIP_BYTES = .*/constexpr std::size_t STRIP_BYTES = $kib * 1024;/" "$grabber"
    ninja -C "$scratch/build" -j 2 lumicrop encoder_shootout >/dev/null
    mkdir -p "$scratch/strip-$kib"
    cp "$scratch/build/bin/lumicrop" "$scratch/strip-$kib/"
    candidates+=(-c "lumicrop, strips of $kib KiB|$scratch/strip-$kib/lumicrop --cli full")
done
"$here/encoder_shootout.sh" -n "$runs" "${candidates[@]}" -c "scrot (reference)|scrot" "$scratch/build/bin"
