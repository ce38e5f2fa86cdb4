#!/usr/bin/env bash
# The command-line capture against the usual screenshot tools, as users run them: at 1920x1080 and at
# 3840x2160, a private Xvfb shows the realistic desktop (bench/make_desktop.sh), and `lumicrop --cli full`,
# scrot, maim and ImageMagick's `import -window root` each write a full-screen PNG, in turn, N times after
# one discarded warm-up round, starting each round with a different tool. Per tool: the median wall time,
# the median peak resident memory (/usr/bin/time's %M), the PNG's size, each as a ratio to ours, and how
# many pixels of its PNG differ from the desktop shown. Then whether the targets hold: at most 0.5x
# scrot's time at 1920x1080 and 0.4x at 3840x2160, a file no larger than scrot's, less memory than any.
#
#   bench/cli_vs_peers.sh [-n RUNS] [-s 1920x1080|3840x2160] [PATH/TO/lumicrop]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"

bench_options 11 "$@"
lumicrop=${args[0]:-$BENCH_DIR/../build/linux/bin/lumicrop}
require_tools "$lumicrop" scrot maim import display compare Xvfb /usr/bin/time

names=(lumicrop scrot maim import)
work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT

# run_tool INDEX: one fresh run; appends "seconds rss_kib bytes" to the tool's results file.
run_tool() {
    local out=$work/${names[$1]}.png seconds
    local -a cmd
    case ${names[$1]} in
        lumicrop) cmd=("$lumicrop" --cli full -o "$out") ;;
        scrot) cmd=(scrot -o "$out") ;;
        maim) cmd=(maim -u "$out") ;;  # -u: no pointer, like the others
        import) cmd=(import -window root "$out") ;;
    esac
    rm -f "$out"
    seconds=$(timed "$work/rss" "${cmd[@]}") || { echo "failed: ${cmd[*]}" >&2; return 1; }
    echo "$seconds $(cat "$work/rss") $(stat -c %s "$out")" >>"$work/results-$1"
}

all_met=yes
for size in "${sizes[@]}"; do
    show_desktop_at "$size"
    count=${#names[@]}
    rounds "$runs" "$count" run_tool
    stop_desktop

    declare -A med rss bytes differing
    for ((i = 0; i < count; i++)); do
        f=$work/results-$i
        name=${names[$i]}
        med[$name]=$(cut -d' ' -f1 "$f" | median)
        rss[$name]=$(cut -d' ' -f2 "$f" | median)
        bytes[$name]=$(tail -n1 "$f" | cut -d' ' -f3)
        differing[$name]=$(compare -metric AE "$work/$name.png" "$(desktop_file "$scale")" null: 2>&1 || true)
    done
    echo
    echo "== $size: $runs runs each after a warm-up round, $(nproc) cores; ratios are tool / lumicrop"
    printf '%-10s %9s %9s %11s %8s %8s %8s %10s\n' tool "median s" "peak MiB" "PNG bytes" "time" memory size "px differ"
    for name in "${names[@]}"; do
        awk -v n="$name" -v t="${med[$name]}" -v m="${rss[$name]}" -v b="${bytes[$name]}" -v d="${differing[$name]}" \
            -v t0="${med[lumicrop]}" -v m0="${rss[lumicrop]}" -v b0="${bytes[lumicrop]}" 'BEGIN {
            printf "%-10s %9.3f %9.1f %11d %7.2fx %7.2fx %7.3fx %10s\n", n, t, m / 1024, b, t / t0, m / m0, b / b0, d }'
    done
    limit=$([ "$scale" = 1 ] && echo 0.5 || echo 0.4)
    verdict=$(awk -v t="${med[lumicrop]}" -v ts="${med[scrot]}" -v b="${bytes[lumicrop]}" -v bs="${bytes[scrot]}" \
        -v m="${rss[lumicrop]}" -v ms="${rss[scrot]}" -v mm="${rss[maim]}" -v mi="${rss[import]}" -v limit="$limit" 'BEGIN {
        time_ok = t <= limit * ts; size_ok = b <= bs; memory_ok = m < ms && m < mm && m < mi
        printf "time %.2fx scrot (target <= %sx): %s; size %.3fx scrot (target <= 1): %s; lowest memory: %s\n",
            t / ts, limit, time_ok ? "met" : "NOT MET", b / bs, size_ok ? "met" : "NOT MET", memory_ok ? "met" : "NOT MET"
        exit !(time_ok && size_ok && memory_ok) }') || all_met=no
    echo "targets: $verdict"
    unset med rss bytes differing
done
echo
echo "all targets met: $all_met"
