#!/usr/bin/env bash
# The meadow writing letters under a real X server: after the start-up
# frames a, b and c stand in the grass from left to right; a key press brings
# its letter into the next third; a key whose picture is missing costs only
# that letter.
#   letters_e2e.sh <verdanta binary> <screen_judge binary> <letter picture folder>
app=$1
judge=$2
letters=$3
source "$(dirname "$0")/x_session.sh"

# The run folder holds a, b, c and l only: x.tiff is missing.
mkdir "$work/run"
for c in a b c l; do ln -s "$letters/$c.tiff" "$work/run/$c.tiff"; done

x_session_start
xdotool mousemove 0 767
meadow_start "$work/run"

until_judged "a, b, c did not show" letters "$work/shot.ppm" "$letters/a.tiff" "$letters/b.tiff" "$letters/c.tiff"
cat "$work/judged"
"$judge" meadow "$work/shot.ppm" || fail "the letters hide the meadow"

# The start-up read c once, then b and a four times each.
for pair in c:1 b:4 a:4; do
    n=$(grep -c "^\[image_basic::file_read_tiff\] ${pair%:*}\.tiff(little endian)\.\.\.$" "$work/stdout" || true)
    [ "$n" = "${pair#*:}" ] || fail "${pair%:*}.tiff was read $n times"
done

# The first key after the start-up loads into the left third.
xdotool key l
until_judged "l did not replace a" better "$work/shot.ppm" 0 "$letters/l.tiff" "$letters/a.tiff"
cat "$work/judged"

# x has no picture here: the middle third keeps its b, and the reader says why.
xdotool key x
sleep 2
until_judged "the meadow lost b or c" letters "$work/shot.ppm" "$letters/l.tiff" "$letters/b.tiff" "$letters/c.tiff"
cat "$work/judged"
grep -qx '\[image_basic::file_read_tiff\] Error opening x.tiff' "$work/stderr" || fail "no word about x.tiff"
echo "letters end-to-end: ok"
