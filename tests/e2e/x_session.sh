# Sourced by the end-to-end tests: a private Xvfb on a free display, the
# meadow started in a folder of our own, screenshots, and cleanup of
# everything on any exit.
#   x_session_start            Xvfb 1024x768x24, DISPLAY exported, $work created
#   meadow_start <dir> [args]  runs $app in <dir> (stdout/stderr in $work)
#   shot <file.ppm>            screenshot of the root window
#   wait_still <prefix>        until two screenshots a second apart barely differ
#                              and the later one shows the meadow
#   until_judged <what> <judge args...>
#                              until the judge agrees on a fresh $work/shot.ppm
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/verdanta-e2e.XXXXXX")
pids=()

cleanup() {
    local status=$?
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ "$status" -ne 0 ] && [ -d "$work" ]; then
        echo "--- meadow stderr:"; cat "$work/stderr" 2>/dev/null || true
        echo "--- Xvfb log:"; tail -5 "$work/xvfb.log" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

x_session_start() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    local i
    for i in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "${pids[-1]}" 2>/dev/null || fail "Xvfb did not start"
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb gave no display number"
    export DISPLAY=":$(head -n1 "$work/display")"
    unset XAUTHORITY
}

meadow_start() {
    local dir=$1
    shift
    (cd "$dir" && exec "$app" "$@") >"$work/stdout" 2>"$work/stderr" &
    app_pid=$!
    pids+=("$app_pid")
    timeout 60 xdotool search --sync --onlyvisible --name '^Verdanta$' >/dev/null || fail "no Verdanta window"
}

meadow_alive() {
    kill -0 "$app_pid" 2>/dev/null || fail "the meadow program ended"
}

shot() {
    xwd -root -silent | xwdtopnm >"$1" 2>/dev/null || fail "screenshot failed"
}

# Frames come as fast as the software renderer draws them, so settling is
# waited for by looking, not by the clock. A loaded machine may not have
# drawn the first frame yet, and two black screens are still too: the later
# shot must show the meadow.
wait_still() {
    local i
    shot "$1.0.ppm"
    for i in $(seq 1 120); do
        sleep 1
        meadow_alive
        shot "$1.$i.ppm"
        if "$judge" still "$1.$((i - 1)).ppm" "$1.$i.ppm" >/dev/null && "$judge" meadow "$1.$i.ppm" >/dev/null; then
            cp "$1.$((i - 1)).ppm" "$1.before.ppm"
            cp "$1.$i.ppm" "$1.ppm"
            return 0
        fi
        rm -f "$1.$((i - 1)).ppm"
    done
    "$judge" still "$1.$((i - 1)).ppm" "$1.$i.ppm" || true
    fail "the meadow did not settle"
}

# Polls the judge on fresh screenshots until it agrees; its verdict is in
# $work/judged.
until_judged() {
    local what=$1 i
    shift
    for i in $(seq 1 90); do
        sleep 1
        meadow_alive
        shot "$work/shot.ppm"
        "$judge" "$@" >"$work/judged" && return 0
    done
    cat "$work/judged"
    fail "$what"
}
