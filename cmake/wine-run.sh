#!/bin/sh
# Runs a Windows program under Wine, in the prefix WINEPREFIX names. The prefix is made first, once and
# under a lock: Wine processes started side by side in a prefix that does not exist yet race each other in
# making it, and one of them then fails to reach its wineserver ("chdir to /tmp/wine-…/server-…").
set -eu
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -e "$WINEPREFIX/.made" ]; then
    wine wineboot --init
    touch "$WINEPREFIX/.made"
fi
exec 9>&-
exec wine "$@"
