#!/usr/bin/env bash
# How long the Windows program's capture takes to appear under Wine, beside the Linux program on the same
# X server: from the start of `lumicrop.exe --capture` to its first dimmed frame on the screen, at
# 1920x1080, with the frozen screen it shows before loading the toolkit and without it
# (LUMICROP_NO_EARLY_FRAME=1: the toolkit's overlay is the first frame).
# A private Xvfb shows the realistic desktop; the Windows program runs in a private Wine prefix whose
# wineserver is started first and kept running, as Windows itself is already running when the hotkey is
# pressed. first_paint_probe starts each program and reports when it mapped a full-screen window and when
# four bright probe pixels first showed the desktop dimmed. N runs each after one warm-up round.
#
#   bench/wine_first_paint.sh [-n RUNS] [PATH/TO/lumicrop.exe [PATH/TO/lumicrop [PATH/TO/first_paint_probe]]]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"

bench_options 7 "$@"
exe=${args[0]:-$BENCH_DIR/../build/windows/bin/lumicrop.exe}
lumicrop=${args[1]:-$BENCH_DIR/../build/linux/bin/lumicrop}
probe=${args[2]:-$(dirname "$lumicrop")/first_paint_probe}
require_tools "$exe" "$lumicrop" "$probe" wine wineserver display import compare Xvfb
CJK_FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

PROBES=("132,462" "1860,310" "923,857" "700,450")
names=(windows-under-wine windows-no-early-frame linux)
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
trap 'wineserver -k 2>/dev/null || true; stop_desktop; rm -rf "$work"' EXIT

run_tool() {
    local line
    local -a cmd
    case $1 in
        0) cmd=(wine "$exe" --capture) ;;
        1) cmd=(env LUMICROP_NO_EARLY_FRAME=1 wine "$exe" --capture) ;;
        2) cmd=(env XDG_CONFIG_HOME="$work/linux-config" "$lumicrop" --capture) ;;
    esac
    line=$(QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 "$probe" "${PROBES[@]}" -- "${cmd[@]}") ||
        { echo "no dimmed overlay from: ${cmd[*]} ($line)" >&2; return 1; }
    echo "$line" | sed -E 's/mapped_ms=([^ ]+) painted_ms=([^ ]+) .*/\1 \2/' >>"$work/results-$1"
    sleep 0.5  # the next start finds the desktop shown again and the previous program gone
}

show_desktop_at 1920x1080
echo "making the Wine prefix (about a minute)" >&2
mkdir -p "$WINEPREFIX"
wineserver -p  # persistent: it stays until the end of the script
wineboot --init >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
ln -sf "$CJK_FONT" "$WINEPREFIX/drive_c/windows/Fonts/"
rounds "$runs" ${#names[@]} run_tool
echo "== 1920x1080: $runs runs each after a warm-up round, $(nproc) cores; load average now $(cut -d' ' -f1 /proc/loadavg)"
printf '%-20s %10s %11s   %s\n' program "mapped ms" "painted ms" "every painted ms, sorted"
for k in "${!names[@]}"; do
    printf '%-20s %10.1f %11.1f   %s\n' "${names[$k]}" "$(cut -d' ' -f1 "$work/results-$k" | median)" \
        "$(cut -d' ' -f2 "$work/results-$k" | median)" "$(cut -d' ' -f2 "$work/results-$k" | sort -g | tr '\n' ' ')"
done
