#!/usr/bin/env bash
# The meadow under a real X server: ground and blades everywhere, a still
# picture when nothing moves, wind where the pointer passes, key presses
# taken without harm.
#   meadow_e2e.sh <verdanta binary> <screen_judge binary>
app=$1
judge=$2
source "$(dirname "$0")/x_session.sh"

x_session_start
# The pointer waits in the bottom-left corner, next to where the meadow
# believes it starts (0, 0): the first move then makes no gust.
xdotool mousemove 0 767
mkdir "$work/run"  # no letter pictures here, and none taken from elsewhere
meadow_start "$work/run" --letters "$work/run"

wait_still "$work/calm"
"$judge" meadow "$work/calm.ppm" || fail "no meadow on the screen"
"$judge" still "$work/calm.before.ppm" "$work/calm.ppm" || fail "the calm meadow moves"

# A walk through the grass in small steps, resting at (250, 517); the blades
# whose roots lie near the pointer are drawn a little below it.
for i in $(seq 0 10 250); do
    xdotool mousemove --sync "$i" $((767 - i))
done
ok=""
for i in $(seq 1 30); do
    sleep 1
    meadow_alive
    shot "$work/wind.ppm"
    if "$judge" wind "$work/calm.ppm" "$work/wind.ppm" 250 535; then
        ok=yes
        break
    fi
done
[ -n "$ok" ] || fail "the pointer made no local wind"
"$judge" meadow "$work/wind.ppm" || fail "the meadow is gone after the wind"

# Keys: letters without pictures, a special key; the meadow goes on.
xdotool key x B Left 7
sleep 1
meadow_alive
shot "$work/keys.ppm"
"$judge" meadow "$work/keys.ppm" || fail "the meadow is gone after key presses"
echo "meadow end-to-end: ok"
