#!/usr/bin/env bash
# Checks that every encoder the shootout times writes a correct PNG of what is on the screen: on a private
# Xvfb showing the realistic desktop, each rectangle of a table (whole screen, odd sizes, one row, one
# column, one pixel, the last row and column) is encoded by each candidate, then decoded by PIL (8-bit
# RGB, right size) and compared pixel by pixel with ImageMagick's own grab of the same rectangle.
#
#   bench/check_encoders.sh [BIN_DIR]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

bin=${1:-$BENCH_DIR/../build/linux/bin}
require_tools "$bin/lumicrop" "$bin/encoder_shootout" Xvfb import display compare /usr/bin/python3
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "missing: PIL (python3-pil)" >&2; exit 1; }

work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT
show_desktop_at 1920x1080
import -window root "$work/screen.png"

regions=(0,0,1920,1080 0,0,1,1 1919,1079,1,1 5,3,1,37 0,0,1920,1 0,1079,1920,1 1919,0,1,1080 333,77,333,77
    101,211,1001,1 7,9,37,1 17,5,1903,1075)
encoders=(
    "--encoder stream"
    "--encoder stream --bands 1"
    "--encoder stream --bands 2"
    "--encoder stream --bands 3"
    "--encoder stream --threads 3 --bands 7"
    "--encoder stream --level 1 --filter paeth"
    "--encoder stream --level 6 --filter average"
    "--encoder stream --filter sub --strategy rle"
    "--encoder libpng --level 2"
    "--encoder spng --level 2"
    "--encoder libdeflate --level 1"
    "--encoder libdeflate --level 6 --filter up"
)

passed=0
failed=0
# check FILE W H X Y LABEL: decodes FILE and compares it with that rectangle of the screen.
check() {
    local file=$1 w=$2 h=$3 x=$4 y=$5 label=$6 decoded differing
    decoded=$(/usr/bin/python3 -c 'import sys
from PIL import Image
im = Image.open(sys.argv[1]); im.load()
print(im.mode, "%dx%d" % im.size)' "$file" 2>&1) || true
    convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$work/want.png"
    differing=$(compare -metric AE "$file" "$work/want.png" null: 2>&1) || true
    if [ "$decoded" = "RGB ${w}x${h}" ] && [ "$differing" = 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL $label: PIL says '$decoded', $differing pixels differ" >&2
    fi
}

for region in "${regions[@]}"; do
    IFS=, read -r x y w h <<<"$region"
    for encoder in "${encoders[@]}"; do
        read -r -a args <<<"$encoder"
        if "$bin/encoder_shootout" "${args[@]}" --region "$region" -o "$work/out.png" 2>"$work/err"; then
            check "$work/out.png" "$w" "$h" "$x" "$y" "$encoder, region $region"
        else
            failed=$((failed + 1))
            echo "FAIL $encoder, region $region: $(cat "$work/err")" >&2
        fi
    done
done
# The shipped command line, as a user runs it.
for form in "full" "region 333,77,333,77"; do
    read -r -a args <<<"$form"
    rm -f "$work/cli.png"
    line=$("$bin/lumicrop" --cli "${args[@]}" -o "$work/cli.png" | tr -d '\r')
    size=${line##* }
    IFS=, read -r x y w h <<<"${args[1]:-0,0,1920,1080}"
    if [ "$size" = "${w}x${h}" ]; then
        check "$work/cli.png" "$w" "$h" "$x" "$y" "lumicrop --cli $form"
    else
        failed=$((failed + 1))
        echo "FAIL lumicrop --cli $form: $line" >&2
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
