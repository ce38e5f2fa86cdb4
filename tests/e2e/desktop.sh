# The shell side of tests/e2e/desktop.py (sourced, not run): a private desktop for a script, and waiting.
# Needs bash (a coprocess holds the desktop).

DESKTOP_PY=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/desktop.py
DESKTOP_PID=

# start_desktop [OPTIONS...]: `desktop.py start` with OPTIONS (--size, --show, --session, --tray,
# --notifications); exports the desktop's DISPLAY and, with a session, its folders and bus address.
start_desktop() {
    coproc DESKTOP { exec /usr/bin/python3 "$DESKTOP_PY" start "$@"; }
    DESKTOP_PID=$DESKTOP_PID
    local out=${DESKTOP[0]} line=
    while read -r line <&"$out" && [ "$line" != ready ]; do
        export "${line?}"
    done
    if [ "$line" != ready ]; then
        wait "$DESKTOP_PID" 2>/dev/null || true
        DESKTOP_PID=
        echo "the private desktop did not start" >&2
        return 1
    fi
}

# stop_desktop: ends the desktop start_desktop started, with all it started.
stop_desktop() {
    if [ -n "$DESKTOP_PID" ]; then
        kill "$DESKTOP_PID" 2>/dev/null || true
        wait "$DESKTOP_PID" 2>/dev/null || true
        DESKTOP_PID=
    fi
}

# show_picture FILE: paints FILE (the screen's size) on the root window of $DISPLAY and checks it is there.
show_picture() {
    /usr/bin/python3 "$DESKTOP_PY" show "$1"
}

# poll_until SECONDS COMMAND...: runs COMMAND (a function too) every 0.05 s until it succeeds; fails, naming
# it, after SECONDS. Written here rather than in desktop.py so that a benchmark timing the wait measures
# the command and not a Python start.
poll_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "timed out waiting for: $*" >&2
            return 1
        fi
        sleep 0.05
    done
}
