#!/usr/bin/env bash
# Times PNG encoders the way the command-line capture uses one: each run is a fresh process that grabs the
# whole screen of a private Xvfb showing the realistic desktop and writes the file. Candidates run in turn,
# round after round (the first round is a discarded warm-up); the table gives per candidate the median
# wall time, the peak resident memory and the PNG size, relative to scrot's on the same screen.
#
#   bench/encoder_shootout.sh [-n RUNS] [-s 1920x1080|3840x2160] [-c 'LABEL|ARGS' ...] [BIN_DIR]
#
# BIN_DIR holds lumicrop and encoder_shootout (default: build/linux/bin). -c replaces the candidate list;
# ARGS are encoder_shootout's arguments (starting with --encoder), "lumicrop" for the shipped command-line
# capture, "scrot", or any other command line that writes the file named by a final "-o FILE".
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"

runs=11
sizes=(1920x1080 3840x2160)
custom=()
while getopts "n:s:c:" opt; do
    case $opt in
        n) runs=$OPTARG ;;
        s) sizes=("$OPTARG") ;;
        c) custom+=("$OPTARG") ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
bin=${1:-$BENCH_DIR/../build/linux/bin}
require_tools "$bin/lumicrop" "$bin/encoder_shootout" scrot Xvfb import display /usr/bin/time

candidates=(
    "lumicrop --cli full (shipped)|lumicrop"
    "scrot (reference)|scrot"
    # The product's streaming encoder; unless a row says otherwise: level 2, adaptive filter, memLevel 9,
    # one thread per core, two bands per thread.
    "stream L1 adaptive|--encoder stream --level 1"
    "stream L2 adaptive|--encoder stream --level 2"
    "stream L3 adaptive|--encoder stream --level 3"
    "stream L4 adaptive|--encoder stream --level 4"
    "stream L2 none|--encoder stream --filter none"
    "stream L2 sub|--encoder stream --filter sub"
    "stream L2 up|--encoder stream --filter up"
    "stream L2 average|--encoder stream --filter average"
    "stream L2 paeth|--encoder stream --filter paeth"
    "stream L1 up|--encoder stream --level 1 --filter up"
    "stream L1 paeth|--encoder stream --level 1 --filter paeth"
    "stream L2 1 thread|--encoder stream --threads 1"
    "stream L2 2 bands|--encoder stream --bands 2"
    "stream L2 8 bands|--encoder stream --bands 8"
    "stream L2 3 threads, 6 bands|--encoder stream --threads 3"
    "stream L2 memLevel 8|--encoder stream --mem-level 8"
    "stream L2 memLevel 8, 8 bands|--encoder stream --mem-level 8 --bands 8"
    "stream L2 Z_FILTERED|--encoder stream --strategy filtered"
    "stream L2 Z_RLE|--encoder stream --strategy rle"
    # Whole libraries, single-threaded, with their own defaults for what is not given.
    "libpng L1 adaptive|--encoder libpng --level 1"
    "libpng L2 adaptive|--encoder libpng --level 2"
    "libpng L2 up|--encoder libpng --level 2 --filter up"
    "spng L1 adaptive|--encoder spng --level 1"
    "spng L2 adaptive|--encoder spng --level 2"
    # The whole frame filtered as the streaming encoder does, then one libdeflate call.
    "libdeflate L1 adaptive|--encoder libdeflate --level 1"
    "libdeflate L2 adaptive|--encoder libdeflate --level 2"
    "libdeflate L3 adaptive|--encoder libdeflate --level 3"
    "libdeflate L4 adaptive|--encoder libdeflate --level 4"
    "libdeflate L5 adaptive|--encoder libdeflate --level 5"
    "libdeflate L6 adaptive|--encoder libdeflate --level 6"
    "libdeflate L1 up|--encoder libdeflate --level 1 --filter up"
    "libdeflate L1 paeth|--encoder libdeflate --level 1 --filter paeth"
)
[ ${#custom[@]} -gt 0 ] && candidates=("${custom[@]}")

work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT

# run_candidate INDEX: one fresh run; appends "seconds rss_kib bytes" to its results file.
run_candidate() {
    local i=$1 args=${candidates[$1]#*|} out=$work/out-$1.png seconds
    local -a cmd
    case $args in
        lumicrop) cmd=("$bin/lumicrop" --cli full -o "$out") ;;
        scrot) cmd=(scrot -o "$out") ;;
        --encoder*) read -r -a cmd <<<"$args" && cmd=("$bin/encoder_shootout" "${cmd[@]}" -o "$out") ;;
        *) read -r -a cmd <<<"$args" && cmd+=(-o "$out") ;;
    esac
    rm -f "$out"
    seconds=$(timed "$work/rss" "${cmd[@]}") || { echo "failed: ${cmd[*]}" >&2; return 1; }
    echo "$seconds $(cat "$work/rss") $(stat -c %s "$out")" >>"$work/results-$i"
}

for size in "${sizes[@]}"; do
    show_desktop_at "$size"
    count=${#candidates[@]}
    rounds "$runs" "$count" run_candidate
    stop_desktop

    scrot_bytes=
    scrot_seconds=
    for ((i = 0; i < count; i++)); do
        if [ "${candidates[$i]#*|}" = scrot ]; then
            scrot_seconds=$(cut -d' ' -f1 "$work/results-$i" | median)
            scrot_bytes=$(tail -n1 "$work/results-$i" | cut -d' ' -f3)
        fi
    done
    echo
    echo "== $size: $runs runs each, $(nproc) cores; ratios are to scrot"
    printf '%-34s %9s %9s %9s %11s %7s %7s\n' candidate "median s" "min s" "peak MiB" bytes "time" size
    for ((i = 0; i < count; i++)); do
        f=$work/results-$i
        med=$(cut -d' ' -f1 "$f" | median)
        min=$(cut -d' ' -f1 "$f" | sort -g | head -n1)
        rss=$(cut -d' ' -f2 "$f" | median)
        bytes=$(tail -n1 "$f" | cut -d' ' -f3)
        awk -v name="${candidates[$i]%%|*}" -v med="$med" -v min="$min" -v rss="$rss" -v bytes="$bytes" \
            -v ss="$scrot_seconds" -v sb="$scrot_bytes" 'BEGIN {
                t = ss ? sprintf("%.2fx", med / ss) : "-"; s = sb ? sprintf("%.3fx", bytes / sb) : "-"
                printf "%-34s %9.3f %9.3f %9.1f %11d %7s %7s\n", name, med, min, rss / 1024, bytes, t, s }'
    done
done
