#!/usr/bin/env bash
# The meadow's command line and where it finds its letters, under a real X
# server:
# - --help and --version print and end with no display at all; any other
#   argument is refused with the usage line and status 2 before a window
#   opens;
# - started in an empty folder, the meadow reads its own letter pictures (the
#   build's), says so in one line, and writes a, b, c full screen;
# - --window WxH opens a window of that size, and --letters DIR reads the
#   pictures from DIR even where the working directory holds others.
#   options_e2e.sh <verdanta binary> <screen_judge binary> <letter picture folder>
app=$1
judge=$2
letters=$3
source "$(dirname "$0")/x_session.sh"

synopsis="verdanta [--window WxH] [--letters DIR] [GLUT options]"
# No X server yet: nothing here may need one.
(
    unset DISPLAY
    cd "$work"
    "$app" --help >help.out 2>help.err || fail "--help ended with $?"
    [ "$(head -n1 help.out)" = "Usage: $synopsis" ] || fail "--help begins: $(head -n1 help.out)"
    grep -q -- '--letters DIR' help.out && [ ! -s help.err ] || fail "--help printed: $(cat help.out help.err)"
    "$app" --version >version.out || fail "--version ended with $?"
    head -n1 version.out | grep -Eqx 'verdanta [0-9]+\.[0-9]+\.[0-9]+' || fail "--version says: $(cat version.out)"
    while IFS='|' read -r args problem; do
        read -r -a argv <<<"$args"
        status=0
        "$app" "${argv[@]}" >refused.out 2>refused.err || status=$?
        [ "$status" = 2 ] || fail "verdanta $args ended with $status"
        [ ! -s refused.out ] || fail "verdanta $args printed: $(cat refused.out)"
        [ "$(cat refused.err)" = "verdanta: $problem; usage: $synopsis" ] || fail "verdanta $args said: $(cat refused.err)"
    done <<'EOF'
--fullscreen|unknown argument '--fullscreen'
a.tiff|unknown argument 'a.tiff'
--window|--window needs a size, WxH
--window 800|--window: '800' is not a size WxH, each side 1 to 32767
--window 0x600|--window: '0x600' is not a size WxH, each side 1 to 32767
--window 800x600x2|--window: '800x600x2' is not a size WxH, each side 1 to 32767
--window 40000x600|--window: '40000x600' is not a size WxH, each side 1 to 32767
--window +800x600|--window: '+800x600' is not a size WxH, each side 1 to 32767
--window 800x600 --window 640x480|--window given twice
--letters|--letters needs a folder
--letters no-such-folder|--letters: no folder 'no-such-folder'
--letters /dev/null|--letters: no folder '/dev/null'
-display|-display needs a value
--version-x|unknown argument '--version-x'
EOF
) || exit 1

x_session_start
xdotool mousemove 0 767

# An empty folder, no options: the build's own pictures, full screen.
mkdir "$work/empty"
meadow_start "$work/empty"
until_judged "a, b, c did not show from an empty folder" letters "$work/shot.ppm" \
    "$letters/a.tiff" "$letters/b.tiff" "$letters/c.tiff"
cat "$work/judged"
[ ! -s "$work/stderr" ] || fail "the meadow complained: $(cat "$work/stderr")"
[ "$(head -n1 "$work/stdout")" = "[verdanta] No letter pictures in $work/empty: reading them from $(cd "$letters" && pwd -P)" ] ||
    fail "the first line: $(head -n1 "$work/stdout")"
[ "$(grep -c '^\[verdanta\]' "$work/stdout")" = 1 ] || fail "more than one line of its own: $(cat "$work/stdout")"
kill "$app_pid" && wait "$app_pid" 2>/dev/null || true

# A window, and --letters naming a folder whose a.tiff is an x, started where
# the pictures are the real ones: x, b, c in the window.
mkdir "$work/mine"
ln -s "$letters/x.tiff" "$work/mine/a.tiff"
for c in b c; do ln -s "$letters/$c.tiff" "$work/mine/$c.tiff"; done
meadow_start "$letters" --window 640x480 -display "$DISPLAY" --letters "$work/mine"
window=$(xdotool search --onlyvisible --name '^Verdanta$' | head -n1)
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
[ "$geometry" = 640x480 ] || fail "the window is $geometry"
window_shot() { xwd -id "$window" -silent | xwdtopnm >"$1" 2>/dev/null || fail "screenshot failed"; }
for i in $(seq 1 90); do
    sleep 1
    meadow_alive
    window_shot "$work/window.ppm"
    "$judge" letters "$work/window.ppm" "$letters/x.tiff" "$letters/b.tiff" "$letters/c.tiff" >"$work/judged" && break
done
cat "$work/judged"
"$judge" letters "$work/window.ppm" "$letters/x.tiff" "$letters/b.tiff" "$letters/c.tiff" >/dev/null ||
    fail "x, b, c did not show in the window"
"$judge" meadow "$work/window.ppm" || fail "the window holds no meadow"
grep -qx "\[image_basic::file_read_tiff\] $work/mine/c.tiff(little endian)\.\.\." "$work/stdout" ||
    fail "c.tiff was not read from --letters: $(head -n3 "$work/stdout")"
! grep -q '^\[verdanta\]' "$work/stdout" || fail "the meadow spoke: $(cat "$work/stdout")"
echo "options end-to-end: ok"
