#!/usr/bin/env bash
# How long a screenshot takes to appear: from starting `lumicrop --capture` to its dimmed overlay on the
# screen, beside the floor (first_frame_floor: the frozen desktop dimmed in the X server and shown by a
# program without a toolkit) and `flameshot gui` when it is installed, at 1920x1080 (100 %) and at
# 3840x2160 (200 %, QT_SCALE_FACTOR=2 for the toolkit programs). A private Xvfb shows the realistic desktop
# (bench/make_desktop.sh); first_paint_probe starts each program itself and reports when it mapped a
# full-screen window and when four bright probe pixels first showed the desktop dimmed (see
# first_paint_probe.cpp), then ends it and reports its peak resident memory. N runs per program after one
# discarded warm-up round, alternating which program goes first, all on one X server per size.
# Per size: the medians, the ratios to the floor and to flameshot, and whether the targets hold: our
# first dimmed frame within 3x the floor and at most 0.15x flameshot.
#
#   bench/capture_first_paint.sh [-n RUNS] [-s 1920x1080|3840x2160] [PATH/TO/lumicrop [PATH/TO/first_paint_probe]]
#
# With BASELINE=PATH/TO/other/lumicrop (another build, its GUI module beside it) that build runs too, as
# "baseline", in the same rounds: a change's before and after on one X server under one load.
#
# The programs share a private D-Bus session bus, as on a desktop (flameshot needs one), ended after each
# size; each has a home, configuration and runtime folder of its own.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"

bench_options 7 "$@"
lumicrop=${args[0]:-$BENCH_DIR/../build/linux/bin/lumicrop}
probe=${args[1]:-$(dirname "$lumicrop")/first_paint_probe}
floor=$(dirname "$probe")/first_frame_floor
require_tools "$lumicrop" "$probe" "$floor" dbus-daemon display import compare Xvfb

# Bright, flat places of the desktop at 1920x1080, clear of both tools' own labels and panels.
PROBES=("132,462" "1860,310" "923,857" "700,450")
names=(floor lumicrop)
if [ -n "${BASELINE:-}" ]; then
    require_tools "$BASELINE"
    names+=(baseline)
fi
if command -v flameshot >/dev/null; then
    names+=(flameshot)
else
    echo "note: flameshot is not installed; no peer in the comparison" >&2
fi
work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT

# private_folders NAME: sets FOLDERS to the variables that give one program a home, configuration, cache and
# runtime folder of its own.
private_folders() {
    local root=$work/folders/$1
    mkdir -p "$root"/{home,config,cache,runtime}
    chmod 700 "$root/runtime"
    FOLDERS=(HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime")
}

# run_tool INDEX SCALE: one fresh start; appends "mapped_ms painted_ms maxrss_kib" to the tool's results.
run_tool() {
    local name=${names[$1]} scale=$2 line
    local -a points=() cmd
    for p in "${PROBES[@]}"; do points+=("$((${p%,*} * scale)),$((${p#*,} * scale))"); done
    case $name in
        floor) cmd=("$floor") ;;
        lumicrop) cmd=("$lumicrop" --capture) ;;
        baseline) cmd=("$BASELINE" --capture) ;;
        flameshot) cmd=(flameshot gui) ;;
    esac
    private_folders "$name"
    cmd=(env "${FOLDERS[@]}" "${cmd[@]}")
    line=$(QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale NO_AT_BRIDGE=1 "$probe" "${points[@]}" -- "${cmd[@]}") ||
        { echo "no dimmed overlay from: ${cmd[*]} ($line)" >&2; return 1; }
    echo "$line" | sed -E 's/mapped_ms=([^ ]+) painted_ms=([^ ]+) .* maxrss_kib=([^ ]+).*/\1 \2 \3/' >>"$work/results-$1"
    sleep 0.3  # the next start finds the desktop shown again, and the X server idle
}

all_met=yes
for size in "${sizes[@]}"; do
    # The desktop's session bus (DBUS_SESSION_BUS_ADDRESS) is the tools' too.
    show_desktop_at "$size" --session "$work/folders/session"

    count=${#names[@]}
    rounds "$runs" "$count" run_tool "$scale"
    stop_desktop

    declare -A mapped painted rss all_painted
    for ((i = 0; i < count; i++)); do
        f=$work/results-$i
        name=${names[$i]}
        mapped[$name]=$(cut -d' ' -f1 "$f" | median)
        painted[$name]=$(cut -d' ' -f2 "$f" | median)
        rss[$name]=$(cut -d' ' -f3 "$f" | median)
        all_painted[$name]=$(cut -d' ' -f2 "$f" | sort -g | tr '\n' ' ')
    done
    echo
    echo "== $size at $((scale * 100)) %: $runs runs each after a warm-up round, $(nproc) cores, load average" \
        "$(cut -d' ' -f1-3 /proc/loadavg); medians"
    printf '%-10s %10s %11s %9s %9s %10s   %s\n' program "mapped ms" "painted ms" "peak MiB" "/ floor" "/ peer" \
        "every painted ms, sorted"
    peer=${painted[flameshot]:-}
    for name in "${names[@]}"; do
        awk -v n="$name" -v m="${mapped[$name]}" -v p="${painted[$name]}" -v r="${rss[$name]}" \
            -v f="${painted[floor]}" -v pf="$peer" -v all="${all_painted[$name]}" 'BEGIN {
            printf "%-10s %10.1f %11.1f %9.1f %8.2fx %10s   %s\n", n, m, p, r / 1024, p / f,
                pf == "" ? "-" : sprintf("%.2fx", p / pf), all }'
    done
    verdict=$(awk -v p="${painted[lumicrop]}" -v f="${painted[floor]}" -v pf="$peer" 'BEGIN {
        ok = p <= 3 * f
        printf "target: first dimmed frame <= 3x the floor (%.1f ms): %.1f ms, %s\n", 3 * f, p, ok ? "met" : "NOT MET"
        if (pf != "") {
            peer_ok = p <= 0.15 * pf
            printf "target: first dimmed frame <= 0.15x flameshot (%.1f ms): %.1f ms, %s\n", 0.15 * pf, p,
                peer_ok ? "met" : "NOT MET"
            ok = ok && peer_ok
        }
        exit !ok }') || all_met=no
    echo "$verdict"
    unset mapped painted rss all_painted
done
echo
echo "all targets met: $all_met"
