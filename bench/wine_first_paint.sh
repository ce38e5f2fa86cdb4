#!/usr/bin/env bash
# How long the Windows program's capture takes to appear under Wine, beside the Linux program on the same
# X server: from the start of `lumicrop.exe --capture` to its first dimmed frame on the screen, at
# 1920x1080, with the frozen screen it shows before loading the toolkit and without it
# (LUMICROP_NO_EARLY_FRAME=1: the toolkit's overlay is the first frame).
# A private Xvfb shows the realistic desktop; the Windows program runs in a private Wine prefix whose
# wineserver is started first and kept running, with a Wine process of its own kept alive throughout, so
# that Wine's system processes (services, the desktop's explorer) stay up between runs: on Windows the
# system is already running when the hotkey is pressed. first_paint_probe starts each program and reports
# when it mapped a full-screen window and when four bright probe pixels first showed the desktop dimmed.
# Each program also stamps the moment its own code begins (LUMICROP_ENTRY_STAMP), so the start of a Windows
# process by Wine, which dominates and scatters the time from the launch, is also left out: "from entry".
# The programs take turns run by run; N runs each after one warm-up round; medians and quartiles.
#
#   bench/wine_first_paint.sh [-n RUNS] [PATH/TO/lumicrop.exe [PATH/TO/lumicrop [PATH/TO/first_paint_probe]]]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"

bench_options 15 "$@"
exe=${args[0]:-$BENCH_DIR/../build/windows/bin/lumicrop.exe}
lumicrop=${args[1]:-$BENCH_DIR/../build/linux/bin/lumicrop}
probe=${args[2]:-$(dirname "$lumicrop")/first_paint_probe}
require_tools "$exe" "$lumicrop" "$probe" wine wineserver display import compare Xvfb
CJK_FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

PROBES=("132,462" "1860,310" "923,857" "700,450")
names=(windows-frozen-screen windows-no-early-frame linux)
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
trap 'exec 9>&- 2>/dev/null; wineserver -k 2>/dev/null || true; stop_desktop; rm -rf "$work"' EXIT

# run_tool INDEX: one fresh start; appends "launch-to-painted launch-to-entry entry-to-painted" (ms) to the
# program's results.
run_tool() {
    local line stamp
    local -a cmd
    case $1 in
        0) cmd=(wine "$exe" --capture) ;;
        1) cmd=(env LUMICROP_NO_EARLY_FRAME=1 wine "$exe" --capture) ;;
        2) cmd=(env XDG_CONFIG_HOME="$work/linux-config" XDG_RUNTIME_DIR="$work/runtime" "$lumicrop" --capture) ;;
    esac
    # Into files, not pipes: a Wine process's helpers would inherit a pipe and keep it open.
    QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 LUMICROP_ENTRY_STAMP=1 "$probe" "${PROBES[@]}" -- "${cmd[@]}" \
        >"$work/line" 2>"$work/stderr" </dev/null ||
        { echo "no dimmed overlay from: ${cmd[*]} ($(cat "$work/line" "$work/stderr"))" >&2; return 1; }
    line=$(cat "$work/line")
    stamp=$(sed -nE 's/.*lumicrop entry_unix_us=([0-9]+).*/\1/p' "$work/stderr" | head -1)
    [[ $line =~ painted_ms=([0-9.]+).*started_unix_us=([0-9]+) && -n $stamp ]] ||
        { echo "no figures from: ${cmd[*]} ($line; $(cat "$work/stderr"))" >&2; return 1; }
    awk -v painted="${BASH_REMATCH[1]}" -v started="${BASH_REMATCH[2]}" -v entry="$stamp" \
        'BEGIN { e = (entry - started) / 1000; printf "%.1f %.1f %.1f\n", painted, e, painted - e }' >>"$work/results-$1"
    sleep 0.5  # the next start finds the desktop shown again and the previous program gone
}

# quartiles: "first quartile, median, third quartile" of the numbers on standard input (linear between
# neighbours).
quartiles() {
    sort -g | awk '{ v[NR] = $1 }
        function q(p,   h, i) { h = (NR - 1) * p + 1; i = int(h); return v[i] + (h - i) * (v[i + 1] - v[i]) }
        END { if (NR == 0) exit 1; v[NR + 1] = v[NR]; printf "%.0f / %.0f / %.0f\n", q(0.25), q(0.5), q(0.75) }'
}

mkdir -m 700 "$work/runtime"  # the Linux capture's lock, apart from other captures on the machine
show_desktop_at 1920x1080
echo "making the Wine prefix (about a minute)" >&2
mkdir -p "$WINEPREFIX"
wineserver -p  # persistent: it stays until the end of the script
wineboot --init >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
ln -sf "$CJK_FONT" "$WINEPREFIX/drive_c/windows/Fonts/"
# A Wine process that waits for input that never comes, until the script ends: while one runs, Wine's
# system processes stay up, as they would on Windows.
mkfifo "$work/hold"
wine cmd <"$work/hold" >/dev/null 2>&1 &
exec 9>"$work/hold"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
retried_run_tool() { retried run_tool "$@"; }
rounds "$runs" ${#names[@]} retried_run_tool
echo "== 1920x1080: $runs runs each, taking turns, after a warm-up round; $(nproc) cores;" \
    "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ms, first quartile / median / third quartile"
printf '%-24s %20s %20s %20s\n' program "launch to painted" "launch to entry" "entry to painted"
for k in "${!names[@]}"; do
    printf '%-24s %20s %20s %20s\n' "${names[$k]}" "$(cut -d' ' -f1 "$work/results-$k" | quartiles)" \
        "$(cut -d' ' -f2 "$work/results-$k" | quartiles)" "$(cut -d' ' -f3 "$work/results-$k" | quartiles)"
done
for k in "${!names[@]}"; do
    echo "${names[$k]}, every entry to painted ms, in run order: $(cut -d' ' -f3 "$work/results-$k" | tr '\n' ' ')"
done
[ ! -s "$work/retries" ] || echo "runs tried again after a failure: $(wc -l <"$work/retries")"
