#!/usr/bin/env bash
# How long a grab keeps the X server from serving other clients. Every image is one moment of the screen:
# lumicrop holds the server while it reads the rows and releases it before it encodes. scrot reads the
# screen with one whole-screen GetImage, which the server also serves to the end before anyone else.
# server_stall_probe makes round trips on its own connection while the tool runs; its longest round trip
# is the longest stall another client saw.
#
#   bench/server_stall.sh [-n RUNS] [-s 1920x1080|3840x2160] [PATH/TO/lumicrop [PATH/TO/server_stall_probe]]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"
bench_options 11 "$@"

lumicrop=${args[0]:-$BENCH_DIR/../build/linux/bin/lumicrop}
probe=${args[1]:-$(dirname "$lumicrop")/server_stall_probe}
require_tools "$lumicrop" "$probe" scrot Xvfb display import compare
work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT

# stall INDEX: one run of tool INDEX under the probe; its longest stall goes to results-INDEX.
tools=("lumicrop --cli full" "scrot")
stall() {
    local line
    case $1 in
        0) line=$("$probe" -- "$lumicrop" --cli full -o "$work/ours.png") ;;
        1) line=$("$probe" -- scrot -o "$work/scrot.png") ;;
    esac
    [[ $line =~ longest_stall_ms=([0-9.]+) ]] || { echo "probe: $line" >&2; exit 1; }
    echo "${BASH_REMATCH[1]}" >>"$work/results-$1"
}

echo "load average when the script started: $(cut -d' ' -f1 /proc/loadavg)"
printf '%-10s %-22s %12s %12s %12s\n' size tool "median ms" "min ms" "max ms"
for size in "${sizes[@]}"; do
    show_desktop_at "$size"
    rounds "$runs" ${#tools[@]} stall
    for k in "${!tools[@]}"; do
        printf '%-10s %-22s %12s %12s %12s\n' "$size" "${tools[$k]}" "$(median <"$work/results-$k")" \
            "$(sort -g "$work/results-$k" | head -1)" "$(sort -g "$work/results-$k" | tail -1)"
    done
    rm -f "$work"/results-*
    stop_desktop
done
