#!/usr/bin/env bash
# The start-up benchmark's own figures: `lumicrop --bench` as fresh processes on a private Xvfb showing the
# realistic desktop, at 1920x1080 (100 %) and 3840x2160 (200 %, QT_SCALE_FACTOR=2), N runs after one
# discarded warm-up; per size the median (and the spread) of each interval the benchmark prints:
#   import  from the executable's start of the mode, before the GUI module is loaded, to the module, the
#           toolkit's libraries and the screen grabber being ready
#   grab    the application object, one grab of the whole virtual screen, the image built from it
#   total   both
#
#   bench/startup_bench.sh [-n RUNS] [-s 1920x1080|3840x2160] [PATH/TO/lumicrop]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"

bench_options 21 "$@"
lumicrop=${args[0]:-$BENCH_DIR/../build/linux/bin/lumicrop}
require_tools "$lumicrop" Xvfb display import compare
work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT
mkdir -p "$work"/{home,config,runtime}
chmod 700 "$work/runtime"

# run_once INDEX SCALE: one fresh `lumicrop --bench`; appends "import grab total" to results-0.
run_once() {
    local line
    line=$(env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" \
        QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$2" "$lumicrop" --bench) ||
        { echo "lumicrop --bench failed" >&2; return 1; }
    echo "$line" | sed -E 's/^import=([0-9.]+)s grab=([0-9.]+)s total=([0-9.]+)s\r?$/\1 \2 \3/' >>"$work/results-0"
}

for size in "${sizes[@]}"; do
    show_desktop_at "$size"
    rounds "$runs" 1 run_once "$scale"
    stop_desktop
    echo
    echo "== $size at $((scale * 100)) %: $runs runs after a warm-up, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%-8s %10s %10s %10s\n' interval "median s" "min s" "max s"
    for column in 1 2 3; do
        name=$(echo "import grab total" | cut -d' ' -f"$column")
        med=$(cut -d' ' -f"$column" "$work/results-0" | median)
        lo=$(cut -d' ' -f"$column" "$work/results-0" | sort -g | head -n1)
        hi=$(cut -d' ' -f"$column" "$work/results-0" | sort -g | tail -n1)
        printf '%-8s %10.3f %10.3f %10.3f\n' "$name" "$med" "$lo" "$hi"
    done
    rm -f "$work"/results-*
done
