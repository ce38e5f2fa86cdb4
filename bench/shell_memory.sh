#!/usr/bin/env bash
# The resident shell's memory: PSS and RSS (/proc/PID/smaps_rollup) of `lumicrop` right after start, and
# after N menu opens (what a tray host does for each: AboutToShow, then GetLayout, over the session bus) and
# N hotkey presses (each starts a capture process, ended with Esc before the next), beside flameshot's
# resident tray process (a Qt program) measured the same way after start and after the same menu opens.
# Also the time from each hotkey press to the capture's "capture lock acquired" log line (the shell's part
# of the way to the first paint: catching the key and starting the process), as a median, and the time
# from the press to the capture's first dimmed paint on the realistic desktop (first_paint_probe, which
# starts the key press itself and watches four probe pixels), as a median of 11.
# Private Xvfb, session bus and xfce4-panel's status tray. Target: the shell's PSS at most 2 MiB, no growth.
#
#   bench/shell_memory.sh [-n PRESSES] [PATH/TO/lumicrop]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
own_prioritised_session "$@"

bench_options 100 "$@"
lumicrop=${args[0]:-$BENCH_DIR/../build/linux/bin/lumicrop}
probe=$(dirname "$lumicrop")/first_paint_probe
require_tools "$lumicrop" "$probe" display import compare flameshot dbus-daemon xfce4-panel busctl xdotool Xvfb flock
presses=$runs

work=$(mktemp -d)
SHELL_PID= PEER_PID=
cleanup() {
    for pid in $SHELL_PID $PEER_PID; do kill "$pid" 2>/dev/null || true; done
    stop_desktop
    rm -rf "$work"
}
trap cleanup EXIT

# Home, configuration and runtime folders of the session's own, exported for everything below.
show_desktop_at 1920x1080 --session "$work/session" --tray

item_of() { busctl --user list | awk -v pid="$1" '$1 ~ "^org.kde.StatusNotifierItem-" pid "-" {print $1; exit}'; }
memory() {  # "PSS RSS" in KiB
    awk '/^Pss:/ {pss=$2} /^Rss:/ {rss=$2} END {print pss, rss}' "/proc/$1/smaps_rollup"
}
open_menus() {  # open_menus ITEM: what a host does n times
    local i
    for ((i = 0; i < presses; i++)); do
        busctl --user call "$1" /MenuBar com.canonical.dbusmenu AboutToShow i 0 >/dev/null
        busctl --user call "$1" /MenuBar com.canonical.dbusmenu GetLayout iias -- 0 -1 0 >/dev/null
    done
}
report() { printf '%-34s PSS %6.2f MiB   RSS %6.2f MiB\n' "$1" "$(echo "$2" | awk '{print $1/1024}')" \
    "$(echo "$2" | awk '{print $2/1024}')"; }

"$lumicrop" &
SHELL_PID=$!
poll_until 30 sh -c "[ -n \"\$(busctl --user list | grep StatusNotifierItem-$SHELL_PID-)\" ]"
sleep 2  # past the ready balloon
shell_start=$(memory "$SHELL_PID")
open_menus "$(item_of "$SHELL_PID")"
log=$XDG_CONFIG_HOME/Lumicrop/lumicrop.log
# The capture lock of this display (the private desktop's DISPLAY is ":N", with no screen to drop).
lock=$XDG_RUNTIME_DIR/lumicrop-$(id -u)/Local_Lumicrop_Capture_v1@$DISPLAY.lock
latencies=()
for ((i = 1; i <= presses; i++)); do
    start=$(date +%s%N)
    xdotool key ctrl+alt+a
    poll_until 30 sh -c "[ \$(grep -c 'capture lock acquired' '$log') -ge $i ]"
    latencies+=("$((($(date +%s%N) - start) / 1000000))")
    poll_until 30 xdotool search --onlyvisible --classname lumicrop
    xdotool key Escape
    poll_until 30 flock -n "$lock" true
done
shell_after=$(memory "$SHELL_PID")

# The whole way from the key to the picture: the probe presses the key (through a shell that then waits,
# since the probe gives up when its command ends) and reports the first dimmed paint.
paints=()
for ((i = 1; i <= 11; i++)); do
    line=$("$probe" --hold-ms 100 132,462 1860,310 923,857 700,450 -- sh -c 'xdotool key ctrl+alt+a; exec sleep 60')
    [[ $line =~ painted_ms=([0-9.]+) ]] || { echo "no dimmed overlay after the hotkey: $line" >&2; exit 1; }
    paints+=("${BASH_REMATCH[1]}")
    xdotool key Escape
    poll_until 30 flock -n "$lock" true
    sleep 0.3
done

flameshot >/dev/null 2>&1 &
PEER_PID=$!
poll_until 60 sh -c "[ -n \"\$(busctl --user list | grep StatusNotifierItem-$PEER_PID-)\" ]"
sleep 2
peer_start=$(memory "$PEER_PID")
open_menus "$(item_of "$PEER_PID")"
peer_after=$(memory "$PEER_PID")

echo "Resident tray processes, $presses menu opens (and for lumicrop $presses hotkey presses):"
report "lumicrop shell, after start" "$shell_start"
report "lumicrop shell, after the presses" "$shell_after"
report "flameshot tray, after start" "$peer_start"
report "flameshot tray, after the menu opens" "$peer_after"
echo "hotkey press to \"capture lock acquired\": median $(printf '%s\n' "${latencies[@]}" | median) ms over $presses presses"
echo "hotkey press to the capture's first dimmed paint: median $(printf '%s\n' "${paints[@]}" | median) ms over 11 presses (every one, sorted: $(printf '%s\n' "${paints[@]}" | sort -g | tr '\n' ' '))"
pss=$(echo "$shell_after" | awk '{print $1}')
growth=$(( $(echo "$shell_after" | awk '{print $1}') - $(echo "$shell_start" | awk '{print $1}') ))
echo "target PSS <= 2 MiB: $([ "$pss" -le 2048 ] && echo met || echo NOT met) (${pss} KiB); growth ${growth} KiB"
