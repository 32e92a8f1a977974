# Helpers of the end-to-end test: a virtual X server, windows found by name, clicks at
# form positions, screenshots and their comparison. Sourced by run-e2e.sh.
# Every wait here is bounded; a helper that gives up calls fail, which ends the test.

E2E_POLL=0.2

log() {
    printf 'e2e: %s\n' "$*" >&2
}

fail() {
    printf 'e2e: FAILED: %s\n' "$*" >&2
    exit 1
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 ||
            fail "the tool '$tool' is missing (scripts/setup installs it)"
    done
}

# wait_until SECONDS WHAT COMMAND...: runs COMMAND until it succeeds, at most SECONDS.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if ((SECONDS >= deadline)); then
            fail "gave up after ${seconds}s waiting for: $what"
        fi
        sleep "$E2E_POLL"
    done
}

# Starts Xvfb on the first free display; sets DISPLAY and XVFB_PID.
# shellcheck disable=SC2034 # XVFB_PID is for the caller
start_xvfb() {
    local fdfile=$1
    : >"$fdfile"
    # -displayfd picks a free display and writes its number once the server listens.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" \
        >"$E2E_TMP/xvfb.log" 2>&1 &
    XVFB_PID=$!
    wait_until 20 "the X server to start" test -s "$fdfile"
    DISPLAY=":$(head -n1 "$fdfile")"
    export DISPLAY
    wait_until 10 "the X server to answer" xdpyinfo_ok
    log "X server on $DISPLAY"
}

xdpyinfo_ok() {
    xdotool getdisplaygeometry >/dev/null 2>&1
}

# The visible top-level window whose name is exactly NAME, waited for at most SECONDS.
find_window() {
    local name=$1 seconds=${2:-20} id
    id=$(timeout "$seconds" xdotool search --sync --onlyvisible --name "^${name}\$" 2>/dev/null |
        head -n1) || true
    [ -n "$id" ] || fail "no window \"$name\" appeared within ${seconds}s"
    echo "$id"
}

# Height of a window's client area.
# shellcheck disable=SC2034 # eval sets all six locals
window_height() {
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$HEIGHT"
}

window_visible() {
    xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -qx "$1"
}

window_gone() {
    ! window_visible "$1" "$2"
}

# Sets WX WY WW WH: the window's client area on the screen.
# shellcheck disable=SC2034 # WX WY WW WH are for the caller; eval sets all six locals
window_geometry() {
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
}

# Visible windows of the program other than those listed, one id a line.
other_program_windows() {
    local id known
    for id in $(xdotool search --onlyvisible --class quillon 2>/dev/null); do
        for known in "$@"; do
            [ "$id" = "$known" ] && continue 2
        done
        echo "$id"
    done
}

focus() {
    timeout 5 xdotool windowfocus --sync "$1" >/dev/null 2>&1 || xdotool windowfocus "$1"
}

# click WINDOW X Y [BUTTON]: X and Y inside the window's client area.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"
}

double_click() {
    xdotool mousemove --window "$1" "$2" "$3" click --repeat 2 --delay 60 1
}

# Parks the pointer in a corner of the screen so no hover effect lands in a screenshot.
park_pointer() {
    xdotool mousemove 1279 1023
}

shot() {
    import -window root "$1" 2>/dev/null || fail "cannot take a screenshot into $1"
}

# crop SRC DST W H X Y (screen coordinates)
crop() {
    convert "$1" -crop "${3}x${4}+${5}+${6}" +repage "$2"
}

# Number of pixels that differ between two pictures of the same size.
pixels_differing() {
    local out
    out=$(compare -metric AE "$1" "$2" null: 2>&1 >/dev/null) || true
    out=${out%% *}
    [[ $out =~ ^[0-9.e+]+$ ]] || fail "cannot compare $1 with $2: $out"
    printf '%.0f\n' "$out"
}

pictures_differ() {
    [ "$(pixels_differing "$1" "$2")" -gt 0 ]
}

# Share of the pixels of a picture that have exactly the colour given (0 to 1).
colour_share() {
    convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:mean]' info:
}

# True when a picture holds more than one colour (a painted window, not a blank one).
picture_has_content() {
    local colours
    colours=$(convert "$1" -format '%k' info:) || return 1
    [ "$colours" -gt 1 ]
}
