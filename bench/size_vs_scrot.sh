#!/usr/bin/env bash
# How the command-line capture's file size compares with scrot's on kinds of screen that compress very
# differently: the realistic desktop (windows, photos and text mixed), a dark terminal full of text
# (compresses best, so fixed costs such as the encoder's band restarts weigh most), text-heavy document
# windows (black on white, proportional anti-aliased text), smooth gradients (where the row filter decides
# everything) and a full-screen photo-like picture (compresses worst). Each at
# 1920x1080 and at 3840x2160 (drawn at twice the size, as a 200 % desktop shows it). Sizes do not depend
# on timing, so one run each is enough; each PNG is also checked against the screen, pixel for pixel.
#
#   bench/size_vs_scrot.sh [PATH/TO/lumicrop]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

lumicrop=${1:-$BENCH_DIR/../build/linux/bin/lumicrop}
require_tools "$lumicrop" scrot Xvfb convert display import compare
work=$(mktemp -d)
trap 'stop_desktop; rm -rf "$work"' EXIT

# make_screen KIND SCALE FILE
make_screen() {
    local w=$((1920 * $2)) h=$((1080 * $2)) s=$2
    case $1 in
        desktop) cp "$(desktop_file "$s")" "$3" ;;
        terminal)
            local lines i
            lines=$(for i in $(seq 1 62); do
                printf 'drwxr-xr-x  2 user user %8d May %2d 18:%02d file_%d_%x\n' $((i * 7919 % 100000)) $((i % 28 + 1)) \
                    $((i % 60)) $((i * 31 % 977)) $((i * 2654435761 % 4294967296))
            done)
            convert -size "${w}x${h}" xc:'#1e1f24' -font /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf \
                -pointsize $((13 * s)) -fill '#d0d4da' -annotate +$((10 * s))+$((20 * s)) "$lines" \
                -depth 8 -type TrueColor "PNG24:$3"
            ;;
        document)
            # Two overlapping windows of body text with headings, as a browser or a word processor shows them.
            local text=/usr/share/common-licenses/GPL-3
            convert -size "${w}x${h}" xc:'#dfe3e8' \
                \( -size $((1100 * s))x$((1000 * s)) xc:white -font DejaVu-Serif -pointsize $((15 * s)) -fill '#202020' \
                -annotate +$((24 * s))+$((30 * s)) "$(sed -n 1,60p "$text")" \) -geometry +$((40 * s))+$((30 * s)) -composite \
                \( -size $((900 * s))x$((760 * s)) xc:'#fbfbf8' -font DejaVu-Sans -pointsize $((14 * s)) -fill '#1a1a40' \
                -annotate +$((20 * s))+$((28 * s)) "$(sed -n 200,250p "$text")" \) -geometry +$((960 * s))+$((260 * s)) -composite \
                -depth 8 -type TrueColor "PNG24:$3"
            ;;
        gradient)
            # A wallpaper of soft gradients: a vertical one with a radial glow and a diagonal band on top.
            convert -size "${w}x${h}" gradient:'#0f2027-#2c5364' \
                \( -size "${w}x${h}" radial-gradient:'#f7b73380-#00000000' \) -compose over -composite \
                \( -size "${h}x${w}" gradient:'#ffffff00-#ff7e5f60' -rotate 90 \) -compose over -composite \
                -depth 8 -type TrueColor "PNG24:$3"
            ;;
        photo) convert -seed 7 -size "${w}x${h}" plasma:fractal -blur 0x$s -depth 8 -type TrueColor "PNG24:$3" ;;
    esac
}

printf '%-10s %-10s %12s %12s %8s %10s\n' screen size lumicrop scrot ratio "px differ"
all_smaller=yes
for scale in 1 2; do
    size=$((1920 * scale))x$((1080 * scale))
    start_desktop --size $((1920 * scale))x$((1080 * scale))
    for kind in desktop terminal document gradient photo; do
        make_screen "$kind" "$scale" "$work/screen.png"
        show_picture "$work/screen.png"
        "$lumicrop" --cli full -o "$work/ours.png" >/dev/null
        scrot -o "$work/scrot.png"
        ours=$(stat -c %s "$work/ours.png")
        theirs=$(stat -c %s "$work/scrot.png")
        differing=$(compare -metric AE "$work/ours.png" "$work/screen.png" null: 2>&1 || true)
        [ "$ours" -le "$theirs" ] || all_smaller=no
        awk -v k="$kind" -v s="$size" -v a="$ours" -v b="$theirs" -v d="$differing" \
            'BEGIN { printf "%-10s %-10s %12d %12d %7.4fx %10s\n", k, s, a, b, a / b, d }'
    done
    stop_desktop
done
echo "no larger than scrot on every screen: $all_smaller"
