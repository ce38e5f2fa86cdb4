#!/usr/bin/env bash
# Draws a realistic desktop screenshot, the same every time: a wallpaper (soft gradient and shapes, with a
# photo-like plasma in one corner), a taskbar, and overlapping application windows: a file manager, an
# image viewer showing a photo, a code editor and a terminal full of text.
#
#   bench/make_desktop.sh SCALE OUT.png
#
# SCALE 1 gives 1920x1080; SCALE 2 gives 3840x2160, the same layout as a 200 % desktop shows it (text and
# lines drawn at twice the size, photos at twice the resolution). The result is an 8-bit RGB PNG that
# `display -window root OUT.png` puts on a 24-bit Xvfb pixel for pixel.
set -euo pipefail

if [ $# -ne 2 ] || { [ "$1" != 1 ] && [ "$1" != 2 ]; }; then
    echo "usage: $0 1|2 OUT.png" >&2
    exit 2
fi
S=$1
OUT=$2
W=$((1920 * S))
H=$((1080 * S))
FONTS=/usr/share/fonts/truetype/dejavu
SANS=$FONTS/DejaVuSans.ttf
BOLD=$FONTS/DejaVuSans-Bold.ttf
MONO=$FONTS/DejaVuSansMono.ttf
for f in "$SANS" "$BOLD" "$MONO"; do
    [ -r "$f" ] || { echo "$0: missing font $f (install fonts-dejavu-core)" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "$0: ImageMagick's convert is missing" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Every run of ImageMagick below is seeded and single-threaded, so the pixels never change.
IM=(convert -seed 4242 -limit thread 1)

# ---------------------------------------------------------------- wallpaper
# Soft shapes are drawn small, blurred and enlarged: smooth at any scale and quick to make.
"${IM[@]}" -size 480x270 gradient:'#1f3b5a'-'#5a3f6e' \
    -fill '#6fa3c8' -draw 'circle 90,70 90,150' \
    -fill '#c77dab' -draw 'circle 400,220 400,330' \
    -fill '#3d7c8c' -draw 'ellipse 250,140 140,50 0,360' \
    -fill '#e0b36a' -draw 'circle 430,40 430,70' \
    -blur 0x22 -resize "${W}x${H}!" "$WORK/wall.png"
# A photo-like plasma (a landscape picture) fading into the upper-right part of the wallpaper.
"${IM[@]}" -size $((560 * S))x$((380 * S)) plasma:'#3e6b3a'-'#c9b27c' -blur 0x$((S)) "$WORK/wallphoto.png"
"${IM[@]}" -size $((560 * S))x$((380 * S)) radial-gradient:white-black -level 25%,75% "$WORK/wallmask.png"
"${IM[@]}" "$WORK/wallphoto.png" "$WORK/wallmask.png" -alpha off -compose CopyOpacity -composite \
    "$WORK/wallphoto-a.png"
"${IM[@]}" "$WORK/wall.png" "$WORK/wallphoto-a.png" -geometry +$((1360 * S))+0 -compose Over \
    -composite "$WORK/wall.png"

# The picture in the image viewer: a landscape with clouds, wavy hills and a meadow, grainy as photos are.
PW=$((676 * S))
PH=$((430 * S))
"${IM[@]}" -size ${PW}x${PH} gradient:'#4f86c6'-'#d9e8f5' \
    \( -size ${PW}x${PH} plasma:'#ffffff'-'#9dbbe0' -blur 0x$((3 * S)) \) -compose Blend -define compose:args=45 \
    -composite "$WORK/sky.png"
"${IM[@]}" -size ${PW}x${PH} plasma:'#2f5d1e'-'#c2a85a' -blur 0x0.$((4 * S)) "$WORK/land.png"
"${IM[@]}" -size ${PW}x${PH} gradient:black-white -level 36%,37% -background black \
    -wave $((14 * S))x$((260 * S)) -gravity center -extent ${PW}x${PH} -blur 0x$((S)) "$WORK/horizon.png"
"${IM[@]}" "$WORK/sky.png" "$WORK/land.png" "$WORK/horizon.png" -compose Over -composite \
    -attenuate 0.25 +noise Gaussian "$WORK/photo.png"

# ---------------------------------------------------------------- vector drawing (1920x1080 units)
# All windows are written once in 1920x1080 coordinates and scaled by the affine transform at the top.

# Escapes text for a double-quoted MVG string.
q() {
    local s=${1//\\/\\\\}
    s=${s//\"/\\\"}
    printf '"%s"' "$s"
}

# window X Y W H TITLE ACTIVE: shadow, frame, title bar with its three buttons.
window() {
    local x=$1 y=$2 w=$3 h=$4 title=$5 active=$6
    local bar='#dcdfe4' fg='#5c6370'
    [ "$active" = 1 ] && bar='#2d6cdf' && fg='#ffffff'
    cat <<EOF
push graphic-context
stroke none
fill rgba(0,0,0,0.10)
roundrectangle $((x - 6)),$((y - 3)) $((x + w + 6)),$((y + h + 10)) 10,10
fill rgba(0,0,0,0.14)
roundrectangle $((x - 3)),$((y - 1)) $((x + w + 3)),$((y + h + 5)) 8,8
fill '#f6f7f9'
stroke '#9aa0a8'
stroke-width 1
roundrectangle $x,$y $((x + w)),$((y + h)) 6,6
stroke none
fill '$bar'
roundrectangle $((x + 1)),$((y + 1)) $((x + w - 1)),$((y + 30)) 6,6
rectangle $((x + 1)),$((y + 22)) $((x + w - 1)),$((y + 30))
fill '$fg'
font '$BOLD'
font-size 13
text $((x + 14)),$((y + 20)) $(q "$title")
fill '#f5c542'
circle $((x + w - 64)),$((y + 15)) $((x + w - 58)),$((y + 15))
fill '#3fbf5f'
circle $((x + w - 42)),$((y + 15)) $((x + w - 36)),$((y + 15))
fill '#e5484d'
circle $((x + w - 20)),$((y + 15)) $((x + w - 14)),$((y + 15))
pop graphic-context
EOF
}

# button X Y W LABEL
button() {
    local x=$1 y=$2 w=$3 label=$4
    cat <<EOF
fill '#ffffff'
stroke '#b8bec7'
stroke-width 1
roundrectangle $x,$y $((x + w)),$((y + 24)) 4,4
stroke none
fill '#2b2f36'
font '$SANS'
font-size 12
text $((x + 10)),$((y + 16)) $(q "$label")
EOF
}

# A tiny deterministic random generator for the listings: next_rand MAX sets R to 0..MAX-1.
SEED=12345
next_rand() {
    SEED=$(((SEED * 1103515245 + 12345) % 2147483648))
    R=$(((SEED / 65536) % $1))
}

file_manager() {
    local x=40 y=40 w=780 h=600
    window $x $y $w $h "Documents - Files" 0
    local ty=$((y + 38))
    button $((x + 10)) $ty 58 "Back"
    button $((x + 74)) $ty 74 "Forward"
    button $((x + 154)) $ty 36 "Up"
    button $((x + 196)) $ty 92 "New Folder"
    button $((x + 294)) $ty 62 "Delete"
    cat <<EOF
fill '#ffffff'
stroke '#8fb4f0'
stroke-width 2
roundrectangle $((x + 520)),$ty $((x + w - 12)),$((ty + 24)) 12,12
stroke none
fill '#9aa0a8'
font '$SANS'
font-size 12
text $((x + 536)),$((ty + 16)) "Search Documents"
fill '#eceef2'
rectangle $((x + 1)),$((y + 70)) $((x + 170)),$((y + h - 1))
EOF
    local places=(Home Desktop Documents Downloads Music Pictures Videos Projects "Network" Trash)
    local i py=$((y + 96))
    for i in "${!places[@]}"; do
        if [ "${places[$i]}" = Documents ]; then
            printf "fill '#cfe0fb'\nrectangle %d,%d %d,%d\n" $((x + 6)) $((py - 15)) $((x + 164)) $((py + 7))
        fi
        printf "fill '#6b7fa3'\nroundrectangle %d,%d %d,%d 2,2\n" $((x + 14)) $((py - 10)) $((x + 28)) $((py + 2))
        printf "fill '#2b2f36'\nfont '%s'\nfont-size 13\ntext %d,%d %s\n" "$SANS" $((x + 36)) "$py" "$(q "${places[$i]}")"
        py=$((py + 26))
    done
    # Column headers and rows.
    local lx=$((x + 178)) ly=$((y + 92))
    cat <<EOF
fill '#e4e7ec'
rectangle $lx,$((ly - 18)) $((x + w - 2)),$((ly + 6))
fill '#3a3f47'
font '$BOLD'
font-size 12
text $((lx + 30)),$ly "Name"
text $((lx + 300)),$ly "Size"
text $((lx + 380)),$ly "Type"
text $((lx + 470)),$ly "Modified"
EOF
    local names=(budget_2024 meeting-notes invoice_0413 thesis_draft holiday_photos project_plan screenshots
        report_q3 letter_to_bank recipes backup_config presentation travel_itinerary contracts tax_return
        scan_0021 release_notes cover_letter wedding_list readme)
    local exts=(ods odt pdf docx "" md "" xlsx pdf txt tar.gz odp pdf "" pdf png md odt txt md)
    local types=("Spreadsheet" "Document" "PDF document" "Word document" "Folder" "Markdown" "Folder"
        "Spreadsheet" "PDF document" "Plain text" "Archive" "Presentation" "PDF document" "Folder"
        "PDF document" "PNG image" "Markdown" "Document" "Plain text" "Markdown")
    local months=(Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    ly=$((ly + 24))
    for i in "${!names[@]}"; do
        local name=${names[$i]} ext=${exts[$i]} icon='#4f8ad8' size
        if [ -z "$ext" ]; then
            icon='#e8b339'
            next_rand 40
            size="$((R + 2)) items"
        else
            name="$name.$ext"
            next_rand 9000
            size="$((R / 10 + 3)).$((R % 10)) kB"
        fi
        [ $((i % 2)) = 1 ] && printf "fill '#f0f3f8'\nrectangle %d,%d %d,%d\n" "$lx" $((ly - 16)) $((x + w - 2)) $((ly + 7))
        [ "$i" = 6 ] && printf "fill '#3d7be0'\nrectangle %d,%d %d,%d\n" "$lx" $((ly - 16)) $((x + w - 2)) $((ly + 7))
        local fg='#2b2f36'
        [ "$i" = 6 ] && fg='#ffffff'
        next_rand 28
        local day=$((R + 1))
        next_rand 12
        local month=${months[$R]}
        next_rand 24
        local hour=$R
        next_rand 60
        printf "fill '%s'\nroundrectangle %d,%d %d,%d 2,2\n" "$icon" $((lx + 8)) $((ly - 12)) $((lx + 22)) $((ly + 3))
        printf "fill '%s'\nfont '%s'\nfont-size 13\n" "$fg" "$SANS"
        printf "text %d,%d %s\n" $((lx + 30)) "$ly" "$(q "$name")"
        printf "text %d,%d %s\n" $((lx + 300)) "$ly" "$(q "$size")"
        printf "text %d,%d %s\n" $((lx + 380)) "$ly" "$(q "${types[$i]}")"
        printf "text %d,%d %s\n" $((lx + 470)) "$ly" "$(q "$day $month 2024, $hour:$(printf %02d "$R")")"
        ly=$((ly + 23))
    done
    cat <<EOF
fill '#e4e7ec'
rectangle $((x + 1)),$((y + h - 24)) $((x + w - 1)),$((y + h - 1))
fill '#5c6370'
font '$SANS'
font-size 12
text $((x + 12)),$((y + h - 8)) "20 items, 3 folders  -  Free space: 182.4 GB"
EOF
}

viewer_frame() {
    local x=700 y=110 w=700 h=520
    window $x $y $w $h "IMG_2047.jpg - Image Viewer" 0
    cat <<EOF
fill '#2a2c30'
rectangle $((x + 1)),$((y + 31)) $((x + w - 1)),$((y + h - 1))
fill '#3a3d42'
rectangle $((x + 1)),$((y + h - 30)) $((x + w - 1)),$((y + h - 1))
fill '#d6d8dc'
font '$SANS'
font-size 12
text $((x + 12)),$((y + h - 11)) "4032 x 3024   3.1 MB   100%   1 / 48"
EOF
    local i
    for i in 0 1 2 3; do
        printf "fill '#55595f'\nroundrectangle %d,%d %d,%d 3,3\n" $((x + w - 130 + i * 30)) $((y + h - 24)) \
            $((x + w - 108 + i * 30)) $((y + h - 6))
    done
}

# Python source in the editor: keywords, strings and comments coloured, as a code editor shows them.
CODE=$(cat <<'EOF'
"""Thumbnail cache for the gallery view."""
import hashlib
import os
from dataclasses import dataclass, field
from pathlib import Path

from PIL import Image

CACHE_DIR = Path.home() / '.cache' / 'gallery' / 'thumbs'
THUMB_SIZES = {'small': (128, 128), 'large': (256, 256)}


@dataclass
class Thumbnail:
    source: Path
    size: str = 'small'
    tags: list = field(default_factory=list)

    def key(self) -> str:
        # The key changes whenever the file changes, so stale thumbnails are never shown.
        stat = self.source.stat()
        text = f'{self.source}:{stat.st_mtime_ns}:{stat.st_size}:{self.size}'
        return hashlib.sha1(text.encode('utf-8')).hexdigest()

    def path(self) -> Path:
        key = self.key()
        return CACHE_DIR / key[:2] / f'{key}.png'

    def render(self) -> Path:
        target = self.path()
        if target.exists():
            return target
        target.parent.mkdir(parents=True, exist_ok=True)
        with Image.open(self.source) as image:
            image.thumbnail(THUMB_SIZES[self.size])
            tmp = target.with_suffix('.tmp')
            image.save(tmp, 'PNG', optimize=False)
            os.replace(tmp, target)
        return target


def prune(max_bytes: int = 200 * 1024 * 1024) -> int:
    """Deletes the oldest thumbnails until the cache fits; returns how many went."""
    files = sorted(CACHE_DIR.rglob('*.png'), key=lambda p: p.stat().st_atime)
    total = sum(p.stat().st_size for p in files)
    removed = 0
EOF
)

editor() {
    local x=290 y=350 w=920 h=640
    window $x $y $w $h "thumbnails.py - ~/Projects/gallery - Code" 1
    cat <<EOF
fill '#f3f4f6'
rectangle $((x + 1)),$((y + 31)) $((x + w - 1)),$((y + 58))
fill '#ffffff'
rectangle $((x + 8)),$((y + 34)) $((x + 150)),$((y + 58))
fill '#2b2f36'
font '$SANS'
font-size 12
text $((x + 18)),$((y + 51)) "thumbnails.py"
fill '#7d838c'
text $((x + 168)),$((y + 51)) "gallery.py"
text $((x + 256)),$((y + 51)) "settings.json"
fill '#fafafa'
rectangle $((x + 1)),$((y + 59)) $((x + 50)),$((y + h - 23))
fill '#2d6cdf'
rectangle $((x + 1)),$((y + h - 22)) $((x + w - 1)),$((y + h - 1))
fill '#ffffff'
text $((x + 12)),$((y + h - 7)) "main   Python 3.11   UTF-8   LF   Ln 18, Col 42   Spaces: 4"
fill '#eef3ff'
rectangle $((x + 51)),$((y + 59 + 17 * 17 + 4)) $((x + w - 14)),$((y + 59 + 18 * 17 + 4))
fill '#e6e8ec'
rectangle $((x + w - 12)),$((y + 59)) $((x + w - 2)),$((y + h - 23))
fill '#b9bec6'
roundrectangle $((x + w - 11)),$((y + 80)) $((x + w - 3)),$((y + 230)) 3,3
EOF
    # One text primitive per token, placed on the monospaced grid (DejaVu Sans Mono advances 0.602 em).
    printf '%s\n' "$CODE" | awk -v rows=$(((h - 28 - 76) / 17 + 1)) -v x0=$((x + 58)) -v y0=$((y + 76)) -v gx=$((x + 12)) -v mono="$MONO" '
        function esc(s) { gsub(/\\/, "\\\\", s); gsub(/"/, "\\\"", s); return s }
        function put(col, s, colour) {
            if (s == "") return
            printf "fill \"%s\"\ntext %.1f,%d \"%s\"\n", colour, x0 + col * 13 * 0.602, y, esc(s)
        }
        BEGIN {
            split("import from def class return if with as for in not lambda and or is None True False", k, " ")
            for (i in k) keyword[k[i]] = 1
            print "font \"" mono "\"\nfont-size 13"
        }
        NR > rows { exit }
        {
            y = y0 + (NR - 1) * 17
            printf "fill \"#9aa0a8\"\ntext %d,%d \"%3d\"\n", gx, y, NR
            line = $0; col = 0
            while (length(line) > 0) {
                c = substr(line, 1, 1)
                if (c == "#") { put(col, line, "#8a9199"); break }
                if (c == "\x27" || c == "\"") {
                    n = index(substr(line, 2), c); if (n == 0) n = length(line) - 1
                    tok = substr(line, 1, n + 1); put(col, tok, "#3c8c3c")
                } else if (match(line, /^[A-Za-z_][A-Za-z_0-9]*/)) {
                    tok = substr(line, 1, RLENGTH)
                    colour = (tok in keyword) ? "#a626a4" : (tok ~ /^[A-Z_]+$/ ? "#b7640b" : "#24292f")
                    put(col, tok, colour)
                } else if (match(line, /^[0-9]+/)) {
                    tok = substr(line, 1, RLENGTH); put(col, tok, "#c2410c")
                } else if (c == "@") {
                    match(line, /^@[A-Za-z_]+/); tok = substr(line, 1, RLENGTH); put(col, tok, "#0e7490")
                } else {
                    tok = c; if (c != " ") put(col, tok, "#4b5563")
                }
                col += length(tok); line = substr(line, length(tok) + 1)
            }
        }'
}

terminal() {
    local x=1160 y=420 w=720 h=590
    window $x $y $w $h "user@workstation: ~/Projects/gallery" 0
    cat <<EOF
fill '#1e1f24'
rectangle $((x + 1)),$((y + 31)) $((x + w - 1)),$((y + h - 1))
font '$MONO'
font-size 13
EOF
    local ty=$((y + 50)) line colour
    local lines=()
    lines+=("G|user@workstation:~/Projects/gallery\$ git log --oneline -8")
    local msgs=("Cache thumbnails by content key" "Prune the cache by access time" "Fix EXIF rotation of portrait shots"
        "Show the folder size in the sidebar" "Load large folders lazily" "Add keyboard shortcuts for rating"
        "Update translations" "Release 2.4.1")
    local i
    for i in "${!msgs[@]}"; do
        next_rand 16777216
        lines+=("Y|$(printf '%06x' "$R")$(printf '%x' $((i % 16))) ${msgs[$i]}")
    done
    lines+=("G|user@workstation:~/Projects/gallery\$ pytest -q tests/")
    lines+=("W|........................................................ [ 61%]")
    lines+=("W|...................................                      [100%]")
    lines+=("O|91 passed in 4.87s")
    lines+=("G|user@workstation:~/Projects/gallery\$ ls -l ~/Pictures/2024/")
    for i in $(seq 1 12); do
        next_rand 9000000
        local bytes=$((R + 1200000))
        next_rand 28
        lines+=("W|-rw-r--r-- 1 user user $(printf '%8d' "$bytes") May $(printf '%2d' $((R + 1))) 18:$(printf '%02d' $((i * 4))) IMG_$((2030 + i)).jpg")
    done
    lines+=("G|user@workstation:~/Projects/gallery\$ du -sh ~/.cache/gallery")
    lines+=("W|412M    /home/user/.cache/gallery")
    lines+=("G|user@workstation:~/Projects/gallery\$ ")
    for line in "${lines[@]}"; do
        case ${line%%|*} in
            G) colour='#7ee787' ;;
            Y) colour='#e3b341' ;;
            O) colour='#56d364' ;;
            *) colour='#d0d4da' ;;
        esac
        printf "fill '%s'\ntext %d,%d %s\n" "$colour" $((x + 10)) "$ty" "$(q "${line#*|}")"
        ty=$((ty + 17))
    done
    printf "fill '#d0d4da'\nrectangle %d,%d %d,%d\n" $((x + 10 + 39 * 8)) $((ty - 30)) $((x + 17 + 39 * 8)) $((ty - 15))
}

desktop_icons() {
    local labels=("Home" "Trash" "Photos" "Notes.txt") colours=('#5b8def' '#8a9199' '#e8b339' '#f2f2f2')
    local i y=40
    for i in "${!labels[@]}"; do
        cat <<EOF
fill '${colours[$i]}'
stroke rgba(0,0,0,0.35)
stroke-width 1
roundrectangle 1836,$y 1880,$((y + 40)) 6,6
stroke none
fill rgba(0,0,0,0.45)
font '$SANS'
font-size 12
text 1831,$((y + 60)) $(q "${labels[$i]}")
fill '#ffffff'
text 1830,$((y + 59)) $(q "${labels[$i]}")
EOF
        y=$((y + 84))
    done
}

taskbar() {
    cat <<EOF
fill '#1c1d22'
rectangle 0,1040 1920,1080
fill '#2d6cdf'
roundrectangle 8,1046 36,1074 6,6
fill '#ffffff'
font '$BOLD'
font-size 16
text 15,1066 "G"
fill '#2a2c33'
roundrectangle 50,1046 330,1074 14,14
fill '#8a9199'
font '$SANS'
font-size 13
text 66,1065 "Type here to search"
EOF
    local colours=('#e8b339' '#4f8ad8' '#3fbf5f' '#e5484d' '#9b6ef3' '#2bb3c0' '#f08c3a')
    local i x=350
    for i in "${!colours[@]}"; do
        [ "$i" = 4 ] && printf "fill '#3a3d46'\nroundrectangle %d,1044 %d,1076 4,4\n" $((x - 4)) $((x + 32))
        printf "fill '%s'\nroundrectangle %d,1048 %d,1072 5,5\n" "${colours[$i]}" "$x" $((x + 24))
        [ "$i" -lt 5 ] && printf "fill '#8fb4f0'\nrectangle %d,1076 %d,1078\n" $((x + 6)) $((x + 18))
        x=$((x + 44))
    done
    cat <<EOF
fill '#d0d4da'
font '$SANS'
font-size 12
text 1700,1064 "ENG"
text 1846,1057 "14:32"
text 1826,1072 "17/05/2024"
fill '#8a9199'
circle 1745,1060 1751,1060
circle 1770,1060 1776,1060
circle 1795,1060 1801,1060
EOF
}

scaled() { printf 'affine %d,0,0,%d,0,0\n' "$S" "$S"; cat; }

back=$( { file_manager; viewer_frame; } | scaled)
front=$( { editor; terminal; desktop_icons; taskbar; } | scaled)

"${IM[@]}" "$WORK/wall.png" -draw "$back" \
    "$WORK/photo.png" -geometry +$((712 * S))+$((150 * S)) -compose Over -composite \
    -draw "$front" \
    -alpha off -depth 8 -type TrueColor -strip -define png:color-type=2 "PNG24:$OUT"
