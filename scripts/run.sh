#!/usr/bin/env bash
# Builds the Linux executable and shows its main jobs in this build: the command-line capture writes a
# PNG of the primary monitor and one of a region of it, and a screenshot is taken with the capture
# overlay and copied to the clipboard.
# With a display ($DISPLAY reachable) it captures that display and then starts an interactive capture;
# without one it starts a private Xvfb showing a small made-up desktop, and drives a capture there with
# xdotool, reading the copied image back from the clipboard after the capture process has ended.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
exe=$repo/build/linux/bin/lumicrop
out=$repo/build/screenshots

# Two windows on a gradient: something to see in the screenshots.
paint_desktop() {
    local picture=$out/desktop.png
    convert -size 1920x1080 gradient:'#1d3557-#a8dadc' -stroke '#1b1b1b' \
        -fill '#fdfdfd' -draw 'rectangle 140,110 980,640' -fill '#2a9d8f' -draw 'rectangle 140,110 980,146' \
        -fill '#101820' -draw 'rectangle 760,380 1700,900' -fill '#e76f51' -draw 'rectangle 760,380 1700,416' \
        -stroke none -font DejaVu-Sans -pointsize 20 -fill white -annotate +156+135 'Notes' \
        -annotate +776+405 'Terminal' -font DejaVu-Sans-Mono -pointsize 18 -fill '#333333' \
        -annotate +160+190 'Grablet demo desktop' -fill '#9be564' -annotate +780+450 '$ lumicrop --cli full' \
        "$picture"
    display -window root "$picture" || true  # paints the root window; ends with status 1 even when it worked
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

# Runs "$@" every 0.1 s until it succeeds; fails after $1 seconds.
wait_for() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "run.sh: gave up after ${seconds}s waiting for: $*" >&2
            return 1
        fi
        sleep 0.1
    done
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
    wait_for 30 xdotool search --onlyvisible --classname lumicrop
    xdotool mousemove 300 200 mousedown 1 mousemove 800 500 mousemove 1300 800 mouseup 1
    wait_for 10 sh -c "sed -n '/$marker/,\$p' '$log' | grep -q 'drag end: '"
    xdotool key Return
    wait_for 30 gone "$pid" || { kill "$pid" 2>/dev/null; return 1; }
    wait "$pid"
    timeout 30 xclip -selection clipboard -t image/png -o >"$out/capture.png"
    echo "The capture process has ended; the clipboard holds $(identify -format '%wx%h' "$out/capture.png"):" \
        "saved to $out/capture.png"
}

if [ "${1:-}" = --on-private-display ]; then
    paint_desktop
    capture
    scripted_capture
    exit
fi

bash scripts/install-deps.sh
cmake --preset linux
cmake --build --preset linux --parallel "$(nproc)"
mkdir -p "$out"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    capture
    echo "Starting a capture: drag a region, then Return copies it, Ctrl+S saves it, Esc quits."
    "$exe" --capture
else
    echo "No display: starting a private Xvfb (1920x1080) with a made-up desktop."
    xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24 -noreset" "$0" --on-private-display
fi
