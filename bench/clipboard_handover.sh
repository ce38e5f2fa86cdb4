#!/usr/bin/env bash
# How long a copy's clipboard hand-over blocks the capture's overlay on X11: the whole hand-over (the PNG
# encoded once, then up to six attempts with their 50 ms pauses) as clipboard_driver runs it, the same code
# as a capture's copy, for the realistic desktop at 1920x1080 and at 3840x2160. Three owners: the real one;
# one that never answers (the worst case: every attempt waits in full); one that ends at once (every attempt
# starts another). Per owner: the median and the longest of N runs after a discarded warm-up round. No
# target: the figure to compare is the Windows bound of six flush calls and 300 ms of pauses.
#
#   bench/clipboard_handover.sh [-n RUNS] [-s 1920x1080|3840x2160] [PATH/TO/clipboard_driver]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"

bench_options 11 "$@"
driver=${args[0]:-$BENCH_DIR/../build/linux/bin/clipboard_driver}
require_tools "$driver" convert Xvfb

owners=(real mute fail)
work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT
# The hand-over logs to the configuration folder: a scratch one, never the user's.
export HOME=$work XDG_CONFIG_HOME=$work/config

# hand_over INDEX: one hand-over by a fresh driver; appends its milliseconds to the owner's results file.
hand_over() {
    local owner=${owners[$1]} line
    line=$(if [ "$owner" = real ]; then
        "$driver" flush "$width" "$height" "$work/desktop.rgb"
    else
        CLIPBOARD_DRIVER_OWNER=$owner "$driver" flush "$width" "$height" "$work/desktop.rgb"
    fi)
    local want=done
    [ "$owner" = real ] || want=failed
    case $line in
        "flush outcome=$want "*) ;;
        *) echo "unexpected with the $owner owner: $line" >&2; return 1 ;;
    esac
    line=${line#*ms=}
    echo "${line%% *}" >>"$work/results-$1"
}

for size in "${sizes[@]}"; do
    width=${size%x*}
    height=${size#*x}
    convert "$(desktop_file $((width / 1920)))" -depth 8 "rgb:$work/desktop.rgb"
    start_desktop --size 1024x768
    rounds "$runs" "${#owners[@]}" hand_over
    stop_desktop
    echo
    echo "== $size desktop: $runs hand-overs per owner after a warm-up round, $(nproc) cores"
    printf '%-6s %12s %12s\n' owner "median ms" "longest ms"
    for ((i = 0; i < ${#owners[@]}; i++)); do
        printf '%-6s %12.1f %12.1f\n' "${owners[$i]}" "$(median <"$work/results-$i")" "$(sort -g "$work/results-$i" | tail -n1)"
    done
done
