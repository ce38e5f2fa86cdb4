# Helpers shared by the benchmark scripts (sourced, not run): a private desktop (tests/e2e/desktop.sh)
# showing the realistic desktop, timing a fresh process, medians.

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$BENCH_DIR/../tests/e2e/desktop.sh"
# The desktops are deterministic, so they are made once per machine and kept.
DESKTOP_CACHE=${DESKTOP_CACHE:-${TMPDIR:-/tmp}/lumicrop-bench-desktops}

# Runs the calling script again in a session of its own and gives that session's scheduling group the
# highest priority this user may: the X server and every measured tool share it, so other work on the
# machine (the scheduler shares the processors between sessions, whatever their nice values) disturbs
# the figures less, and the same for all tools. Call first thing with the script's arguments.
own_prioritised_session() {
    if [ -z "${LUMICROP_BENCH_SESSION:-}" ]; then
        LUMICROP_BENCH_SESSION=1 setsid "$0" "$@" &
        local session=$!
        trap 'kill -TERM -- "-$session" 2>/dev/null' INT TERM
        wait "$session"
        exit
    fi
    trap 'exit 143' INT TERM  # so that the EXIT trap cleans up
    if ! echo -20 2>/dev/null >/proc/self/autogroup; then
        echo "note: could not raise this session's priority; other work on the machine will show in the figures" >&2
    fi
}

# require_tools TOOL...: ends the script, naming the first one missing, unless every tool is there.
require_tools() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || {
            echo "missing: $tool (scripts/install-deps.sh installs the tools; cmake --preset linux && cmake --build --preset linux builds ours)" >&2
            exit 1
        }
    done
}

# bench_options DEFAULT_RUNS "$@": the common options, -n RUNS and -s WIDTHxHEIGHT (both sizes unless
# given). Sets runs, sizes, and args to the operands after the options.
bench_options() {
    runs=$1
    shift
    sizes=(1920x1080 3840x2160)
    local opt OPTIND=1
    while getopts "n:s:" opt; do
        case $opt in
            n) runs=$OPTARG ;;
            s) sizes=("$OPTARG") ;;
            *) exit 2 ;;
        esac
    done
    shift $((OPTIND - 1))
    args=("$@")
}

# desktop_file SCALE: the realistic desktop's file, made once and cached.
desktop_file() {
    local file=$DESKTOP_CACHE/desktop-$1.png
    if [ ! -s "$file" ]; then
        mkdir -p "$DESKTOP_CACHE"
        "$BENCH_DIR/make_desktop.sh" "$1" "$file.tmp.png" >&2
        mv "$file.tmp.png" "$file"
    fi
    echo "$file"
}

# show_desktop_at SIZE [OPTIONS...]: starts a private desktop of SIZE (WIDTHxHEIGHT) showing the realistic
# desktop at its scale (1 for 1920x1080, 2 for 3840x2160), with start_desktop's further OPTIONS; sets width,
# height and scale. stop_desktop ends it.
show_desktop_at() {
    width=${1%x*}
    height=${1#*x}
    scale=$((width / 1920))
    start_desktop --size "$1" --show "$(desktop_file "$scale")" "${@:2}"
}

# timed OUT_RSS_FILE COMMAND...: runs the command as a fresh process under /usr/bin/time; prints the wall
# time in seconds; the peak resident set (KiB) goes to OUT_RSS_FILE.
timed() {
    local rss_file=$1
    shift
    local t0=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$rss_file" "$@" >/dev/null 2>&1 || return 1
    local t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}

# median of the numbers on standard input
# rounds RUNS COUNT FUNCTION [ARGS...]: `FUNCTION INDEX ARGS...` for each of COUNT tools, in one warm-up
# round and RUNS measured ones, each round starting with the next tool so that none always goes first.
# The tools append their figures to $work/results-INDEX; after the warm-up every results file goes, so
# neither the warm-up's figures nor an earlier call's remain.
rounds() {
    local runs=$1 count=$2 round k
    shift 2
    for ((round = 0; round <= runs; round++)); do
        for ((k = 0; k < count; k++)); do "$1" $(((k + round) % count)) "${@:2}"; done
        if [ "$round" = 0 ]; then rm -f "$work"/results-*; fi
    done
}

# retried FUNCTION ARGS...: FUNCTION ARGS, tried again up to twice when it fails (on a shared machine
# other people's captures can hold the capture lock or end ours); each retry adds a line to $work/retries.
# FUNCTION must return its failures itself: errexit does not hold inside it here.
retried() {
    local try
    for ((try = 0; try < 3; try++)); do
        "$@" && return 0
        echo "$*" >>"$work/retries"
    done
    return 1
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; printf "%s\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
