#!/usr/bin/env bash
# Builds the Linux executable and shows its main jobs in this build: the command-line capture writes a
# PNG of the primary monitor and one of a region of it, a screenshot is taken with the capture overlay and
# copied to the clipboard, and the resident shell runs with its tray icon and hotkey.
# With a display ($DISPLAY reachable) it captures that display and then starts the shell there; without
# one it starts a private desktop (tests/e2e/desktop.py: Xvfb showing a small made-up desktop, a session bus
# of its own with a real tray host, xfce4-panel, and notification server, dunst), captures it, drives a
# capture there with xdotool (reading the copied image back from the clipboard after the capture process
# has ended), and then runs the shell: screenshots of the icon with its ready balloon, of its menu, and of
# a capture started by the hotkey.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
exe=$repo/build/linux/bin/lumicrop
out=$repo/build/screenshots
source tests/e2e/desktop.sh

# Two windows on a gradient: something to see in the screenshots.
make_desktop_picture() {
    convert -size 1920x1080 gradient:'#1d3557-#a8dadc' -stroke '#1b1b1b' \
        -fill '#fdfdfd' -draw 'rectangle 140,110 980,640' -fill '#2a9d8f' -draw 'rectangle 140,110 980,146' \
        -fill '#101820' -draw 'rectangle 760,380 1700,900' -fill '#e76f51' -draw 'rectangle 760,380 1700,416' \
        -stroke none -font DejaVu-Sans -pointsize 20 -fill white -annotate +156+135 'Notes' \
        -annotate +776+405 'Terminal' -font DejaVu-Sans-Mono -pointsize 18 -fill '#333333' \
        -annotate +160+190 'Grablet demo desktop' -fill '#9be564' -annotate +780+450 '$ lumicrop --cli full' \
        -depth 8 "PNG24:$1"
}

cli() {
    echo "\$ lumicrop --cli $*"
    "$exe" --cli "$@" | tr -d '\r'
}

capture() {
    echo "Capturing display $DISPLAY:"
    cli full -o "$out/full.png"
    cli region 700,350,1100,600 -o "$out/region.png"
    echo "The PNGs are in $out; the log is in ${XDG_CONFIG_HOME:-$HOME/.config}/Lumicrop/lumicrop.log"
}

gone() { ! kill -0 "$1" 2>/dev/null; }

# A capture driven like a user: drag a region, press Return, then read the clipboard.
scripted_capture() {
    echo "\$ lumicrop --capture   (driven by xdotool: drag 300,200 -> 1300,800, then Return)"
    local log=${XDG_CONFIG_HOME:-$HOME/.config}/Lumicrop/lumicrop.log
    mkdir -p "$(dirname "$log")"
    : >>"$log"
    local marker="run.sh capture $$ $RANDOM"
    echo "$marker" >>"$log"  # the lines below it are this capture's
    "$exe" --capture &
    local pid=$!
    poll_until 30 xdotool search --onlyvisible --classname lumicrop
    xdotool mousemove 300 200 mousedown 1 mousemove 800 500 mousemove 1300 800 mouseup 1
    poll_until 10 sh -c "sed -n '/$marker/,\$p' '$log' | grep -q 'drag end: '"
    sleep 0.5  # the toolbar comes with the finished selection
    import -window root "$out/capture-overlay.png"
    xdotool key Return
    poll_until 30 gone "$pid" || { kill "$pid" 2>/dev/null; return 1; }
    wait "$pid"
    timeout 30 xclip -selection clipboard -t image/png -o >"$out/capture.png"
    echo "The overlay with the selection and its toolbar: $out/capture-overlay.png"
    echo "The capture process has ended; the clipboard holds $(identify -format '%wx%h' "$out/capture.png"):" \
        "saved to $out/capture.png"
}

# The shell on the private desktop, with its tray and notifications, driven with xdotool.
shell_session() {
    local shell_pid
    echo "\$ lumicrop   (the resident shell)"
    "$exe" &
    shell_pid=$!
    poll_until 30 sh -c "busctl --user list | grep -q StatusNotifierItem-$shell_pid-"
    sleep 2  # the ready balloon comes 1.2 s after start
    import -window root "$out/shell-tray.png"
    xdotool mousemove 11 15 click 3  # right click on the tray icon
    sleep 1
    import -window root "$out/shell-menu.png"
    xdotool key Escape
    sleep 0.5
    xdotool key ctrl+alt+a  # the hotkey starts a capture process
    poll_until 30 xdotool search --onlyvisible --classname lumicrop
    sleep 1
    import -window root "$out/shell-hotkey-capture.png"
    xdotool key Escape
    xdotool mousemove 11 15 click 3
    sleep 1
    xdotool key Up Return  # the last entry: exit
    poll_until 30 gone "$shell_pid"
    echo "Screenshots of the shell: $out/shell-tray.png, shell-menu.png, shell-hotkey-capture.png"
}

bash scripts/install-deps.sh
cmake --preset linux
cmake --build --preset linux --parallel "$(nproc)"
mkdir -p "$out"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    capture
    echo "Starting the shell: its icon is in the tray; Ctrl+Alt+A starts a capture (drag a region, then Return"
    echo "copies it, Ctrl+S saves it, Esc quits); right click on the icon for the menu, whose last entry exits."
    "$exe"
else
    echo "No display: starting a private desktop (1920x1080) with a made-up picture, a tray and notifications."
    # Home, configuration (with the log) and runtime folders of the desktop's own.
    session=$(mktemp -d)
    trap 'stop_desktop' EXIT
    make_desktop_picture "$out/desktop.png"
    start_desktop --size 1920x1080 --show "$out/desktop.png" --session "$session" --tray --notifications
    capture
    scripted_capture
    shell_session
    echo "The log: $session/config/Lumicrop/lumicrop.log"
fi
