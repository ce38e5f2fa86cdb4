#!/usr/bin/env bash
# The peak resident memory of `lumicrop --capture` on the realistic desktop, held open long enough for
# the toolkit's overlay to be up and settled (first_paint_probe --hold-ms 8000, then SIGTERM; the peak is
# the process's maxrss from wait4). Several builds side by side, taking turns run by run, so that they
# are measured under the same load; each build with its frozen screen and without
# (LUMICROP_NO_EARLY_FRAME=1, the overlay grabbing the screen itself). Beside the peak, what the process
# held at the end of the hold, by kind: anonymous (its own memory), file-backed (the pages of its
# executable, module and libraries, shared with the page cache) and shared memory (the overlay's
# MIT-SHM backing store).
#
#   bench/capture_memory.sh [-n RUNS] [-s 1920x1080|3840x2160] [LUMICROP...]    (default: 5 runs, 3840x2160,
#                                                                                this tree's build)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"

bench_options 5 "$@"
[ "${#sizes[@]}" = 1 ] || sizes=(3840x2160)
builds=("${args[@]}")
[ "${#builds[@]}" -gt 0 ] || builds=("$BENCH_DIR/../build/linux/bin/lumicrop")
probe=$BENCH_DIR/../build/linux/bin/first_paint_probe
require_tools "$probe" "${builds[@]}" display import compare Xvfb

PROBES=("132,462" "1860,310" "923,857" "700,450")
work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT

# run_tool INDEX: build INDEX / 2, with the frozen screen when INDEX is even; appends "PEAK ANON FILE SHMEM"
# (KiB).
run_tool() {
    local lumicrop=${builds[$(($1 / 2))]} line
    local -a points=() cmd=(env XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime")
    for p in "${PROBES[@]}"; do points+=("$((${p%,*} * scale)),$((${p#*,} * scale))"); done
    (($1 % 2 == 0)) || cmd+=(LUMICROP_NO_EARLY_FRAME=1)
    cmd+=("$lumicrop" --capture)
    line=$(QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale NO_AT_BRIDGE=1 "$probe" --hold-ms 8000 "${points[@]}" -- \
        "${cmd[@]}" </dev/null) || { echo "no dimmed overlay from: ${cmd[*]} ($line)" >&2; return 1; }
    [[ $line =~ maxrss_kib=([0-9]+).*rss=([0-9]+)/([0-9]+)/([0-9]+) ]] ||
        { echo "no figures from: ${cmd[*]} ($line)" >&2; return 1; }
    echo "${BASH_REMATCH[@]:1}" >>"$work/results-$1"
    sleep 0.3
}

mkdir -m 700 "$work/runtime"  # a capture lock of its own
show_desktop_at "${sizes[0]}"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
retried_run_tool() { retried run_tool "$@"; }
rounds "$runs" $((2 * ${#builds[@]})) retried_run_tool
echo "== ${sizes[0]} at ${scale}x: peak resident MiB, $runs runs each, taking turns, after a warm-up round;" \
    "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
mib() { cut -d' ' -f"$1" "$2" | median | awk '{ printf "%.2f", $1 / 1024 }'; }
printf '%s\n%-16s %8s %8s %8s %8s   %s\n' "medians, MiB:" variant peak anon file shmem "every peak"
for ((k = 0; k < 2 * ${#builds[@]}; k++)); do
    f=$work/results-$k
    echo "${builds[$((k / 2))]}"
    printf '%-16s %8s %8s %8s %8s   %s\n' "$( ((k % 2 == 0)) && echo "frozen screen" || echo "no early frame")" \
        "$(mib 1 "$f")" "$(mib 2 "$f")" "$(mib 3 "$f")" "$(mib 4 "$f")" "$(awk '{ printf "%.2f ", $1 / 1024 }' "$f")"
done
[ ! -s "$work/retries" ] || echo "runs tried again after a failure: $(wc -l <"$work/retries")"
