#!/usr/bin/env bash
# End-to-end test: the real program in a virtual X server, driven only by mouse and keyboard
# as an operator drives it, with the simulated board at the other end of the line.
#
# Usage: run-e2e.sh [QUILLON [QUILLON_BOARD_SIM]]
#   (defaults: build/release/src/quillon and build/release/sim/quillon-board-sim)
# Environment:
#   QUILLON_E2E_ARTIFACTS        where screenshots and files are kept (artifacts/e2e)
#   QUILLON_E2E_REQUIRE_PTY=1    fail instead of skipping the serial-line pass when this
#                                machine cannot give the program a private mount namespace
#   QUILLON_E2E_UPDATE_SCREENSHOT=1  also copy the running acquisition to docs/screenshot.png
#
# Two passes:
#  1. "Имитатор платы", the board inside the program: pick the port, expand the control
#     panel, Start, see the charts move, Stop, Save through the popup menu and the file
#     dialog, Load a prepared file and a saved one and Save them again (once with the menu
#     opened by the context-menu key and its item chosen by the arrow keys), change a register in
#     "Настройка", "Запомнить", reopen and find the board holding the new value.
#  2. The board on a pseudo-terminal (quillon-board-sim), reached through the port list's
#     "COMn" name: the program runs in its own mount namespace in which /dev/ttyS<n-1> is
#     the pseudo-terminal, so nothing outside the test sees a changed device. The saved run
#     must equal, line for line, what the board's log says it sent; the register write and
#     the read after it are checked against the log as well.
#
# Positions are those of the forms: the main window's control panel sits at the bottom of
# its client area (36 pixels high when compact, 75 when expanded) and every control has a
# fixed place in it; the settings window's grid has rows of 20 pixels from the top 8.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
quillon="$(realpath "${1:-$repo/build/release/src/quillon}")"
boardsim="$(realpath "${2:-$repo/build/release/sim/quillon-board-sim}")"
artifacts="${QUILLON_E2E_ARTIFACTS:-$repo/artifacts/e2e}"

# shellcheck source=lib.sh
source "$here/lib.sh"

[ -x "$quillon" ] || fail "no program at $quillon (build it first)"
[ -x "$boardsim" ] || fail "no board simulator at $boardsim (build it first)"
need_tools Xvfb xdotool import convert compare timeout awk cmp

E2E_TMP="$(mktemp -d "${TMPDIR:-/tmp}/quillon-e2e.XXXXXX")"
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.quil "$artifacts"/*.log

# Every process this test starts, ended on any way out.
started=()
cleanup() {
    local status=$? pid
    trap - EXIT INT TERM
    if [ "$status" -ne 0 ] && [ -n "${DISPLAY:-}" ]; then
        import -window root "$artifacts/failure.png" 2>/dev/null || true
    fi
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    cp "$E2E_TMP"/*.log "$E2E_TMP"/*.quil "$artifacts"/ 2>/dev/null || true
    rm -rf "$E2E_TMP"
    if [ "$status" -eq 0 ]; then
        log "passed; screenshots in $artifacts"
    else
        log "see the screenshots and logs in $artifacts"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM

# The program must use the X server, whatever the caller's test environment says.
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
export QT_AUTO_SCREEN_SCALE_FACTOR=0
export LC_ALL=C.UTF-8

start_xvfb "$E2E_TMP/display"
started+=("$XVFB_PID")

# --- positions -------------------------------------------------------------------------

SHIFT_BITS=4          # the shift field's default
COMPACT=36
EXPANDED=75
PANEL=$COMPACT        # height of the control panel now
# Controls of the panel's upper row: centre x, and centre y below the panel's top.
PUSK_X=53
NAME_PORT_X=326
NASTROYKA_X=648
EMPTY_X=150           # on the caption "Количество опросов в секунду" (the right end holds the link indicator)
ROW_Y=18
# Settings window: the value column's centre and a row's centre; the buttons.
GRID_VALUE_X=276
grid_row_y() { echo $((19 + 20 * $1)); }
ZAPOMNIT_X=54
VYITI_X=254
BUTTONS_Y=327
USER_DATA_1=11        # the register the test changes (251, a free byte for the user)
OLD_VALUE=17          # its value on a fresh simulated board (0x11)
NEW_VALUE=200
CHANGED_CELL='#DDDDDD' # background of a changed value

panel_top() { echo $((WH - PANEL)); }
pusk_y() {
    if [ "$PANEL" -eq "$COMPACT" ]; then
        echo $(($(panel_top) + 18))
    else
        echo $(($(panel_top) + 37))
    fi
}

program_alive() {
    kill -0 "$QUILLON_PID" 2>/dev/null || fail "the program ended unexpectedly (see $artifacts/quillon-$PASS.log)"
}

# --- steps -----------------------------------------------------------------------------

# Starts the program (the command given) and waits for its painted main window: sets MAIN.
start_program() {
    "$@" >"$E2E_TMP/quillon-$PASS.log" 2>&1 &
    QUILLON_PID=$!
    started+=("$QUILLON_PID")
    MAIN=$(find_window Quillon 30)
    program_alive
    window_geometry "$MAIN"
    if [ "$WW" -ne 772 ] || [ "$WH" -ne 656 ]; then
        fail "main window is ${WW}x${WH}, not 772x656"
    fi
    PANEL=$COMPACT
    park_pointer
    wait_until 30 "the main window to be painted" panel_painted
    log "[$PASS] main window $MAIN at $WX,$WY"
}

panel_painted() {
    shot "$E2E_TMP/s.png"
    crop "$E2E_TMP/s.png" "$E2E_TMP/panel.png" "$WW" "$PANEL" "$WX" $((WY + WH - PANEL))
    picture_has_content "$E2E_TMP/panel.png"
}

# Crops of the current screen: the chart area, the "Настройка" button, the port list, the
# panel's lower row.
charts_crop() { crop "$1" "$2" "$WW" $((WH - PANEL)) "$WX" "$WY"; }
nastroyka_crop() { crop "$1" "$2" 129 28 $((WX + 584)) $((WY + $(panel_top) + 4)); }
port_crop() { crop "$1" "$2" 57 21 $((WX + 298)) $((WY + $(panel_top) + 8)); }
lower_row_crop() { crop "$1" "$2" "$WW" 39 "$WX" $((WY + WH - EXPANDED)); }

# A popup window of the program that is not MAIN (the port list or the popup menu).
popup_window() {
    other_program_windows "$MAIN" | head -n1
}

popup_open() {
    [ -n "$(popup_window)" ]
}

popup_closed() {
    [ -z "$(popup_window)" ]
}

# pick_port N: the N-th entry of the port list (1 = "COM1"), or "last".
pick_port() {
    local which=$1 before="$E2E_TMP/port-before.png" after="$E2E_TMP/port-after.png" i
    shot "$E2E_TMP/s.png"
    port_crop "$E2E_TMP/s.png" "$before"
    click "$MAIN" "$NAME_PORT_X" $(($(panel_top) + ROW_Y))
    wait_until 30 "the port list to open" popup_open
    if [ "$which" = last ]; then
        xdotool key End
    else
        xdotool key Home
        for ((i = 1; i < which; i++)); do
            xdotool key Down
        done
    fi
    xdotool key Return
    wait_until 30 "the port list to close" popup_closed
    shot "$E2E_TMP/s.png"
    port_crop "$E2E_TMP/s.png" "$after"
    if [ "$which" != 1 ]; then
        pictures_differ "$before" "$after" || fail "the port list still shows the first port"
    fi
}

expand_panel() {
    local before="$E2E_TMP/lower-before.png" after="$E2E_TMP/lower-after.png"
    shot "$E2E_TMP/s.png"
    lower_row_crop "$E2E_TMP/s.png" "$before"
    double_click "$MAIN" "$EMPTY_X" $(($(panel_top) + ROW_Y))
    park_pointer
    lower_row_expanded() {
        shot "$E2E_TMP/s.png"
        lower_row_crop "$E2E_TMP/s.png" "$after"
        pictures_differ "$before" "$after"
    }
    wait_until 30 "the control panel to expand on a double click" lower_row_expanded
    PANEL=$EXPANDED
    log "[$PASS] control panel expanded"
}

# The look of the "Настройка" button while acquisition is stopped.
remember_idle_look() {
    park_pointer
    shot "$E2E_TMP/s.png"
    nastroyka_crop "$E2E_TMP/s.png" "$E2E_TMP/idle-nastroyka.png"
}

acquiring() {
    shot "$E2E_TMP/s.png"
    nastroyka_crop "$E2E_TMP/s.png" "$E2E_TMP/now-nastroyka.png"
    pictures_differ "$E2E_TMP/idle-nastroyka.png" "$E2E_TMP/now-nastroyka.png"
}

stopped() {
    ! acquiring
}

press_pusk() {
    click "$MAIN" "$PUSK_X" "$(pusk_y)"
    park_pointer
    # The settings button is disabled for the run; a click lost to a repaint is repeated once.
    if ! timeout_wait 5 acquiring; then
        log "[$PASS] no run began; pressing \"Пуск\" again"
        click "$MAIN" "$PUSK_X" "$(pusk_y)"
        park_pointer
        wait_until 30 "acquisition to start (the settings button to be disabled)" acquiring
    fi
    log "[$PASS] acquisition running"
}

press_stop() {
    click "$MAIN" "$PUSK_X" "$(pusk_y)"
    park_pointer
    wait_until 30 "acquisition to stop (the settings button to be enabled)" stopped
    # The whole run is drawn again a moment after Stop; wait for the charts to hold still.
    wait_until 30 "the charts to hold still after Stop" charts_still
    log "[$PASS] acquisition stopped"
}

# timeout_wait SECONDS COMMAND...: like wait_until but returns false instead of failing.
timeout_wait() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep "$E2E_POLL"
    done
}

charts_still() {
    shot "$E2E_TMP/c1.png"
    sleep 0.4
    shot "$E2E_TMP/c2.png"
    charts_crop "$E2E_TMP/c1.png" "$E2E_TMP/c1c.png"
    charts_crop "$E2E_TMP/c2.png" "$E2E_TMP/c2c.png"
    ! pictures_differ "$E2E_TMP/c1c.png" "$E2E_TMP/c2c.png"
}

# Two screenshots a second apart: the charts must differ while acquisition runs.
check_charts_move() {
    local name=$1
    local a="$artifacts/$PASS-$name-a.png" b="$artifacts/$PASS-$name-b.png"
    charts_changed() {
        shot "$E2E_TMP/s.png"
        charts_crop "$E2E_TMP/s.png" "$E2E_TMP/charts-now.png"
        pictures_differ "$E2E_TMP/charts-idle.png" "$E2E_TMP/charts-now.png"
    }
    wait_until 30 "the charts to show the first samples" charts_changed
    shot "$E2E_TMP/run-a.png"
    sleep 1
    shot "$E2E_TMP/run-b.png"
    charts_crop "$E2E_TMP/run-a.png" "$a"
    charts_crop "$E2E_TMP/run-b.png" "$b"
    local moved
    moved=$(pixels_differing "$a" "$b")
    [ "$moved" -gt 0 ] || fail "the charts did not move in one second of acquisition"
    crop "$E2E_TMP/run-b.png" "$artifacts/$PASS-running.png" "$WW" "$WH" "$WX" "$WY"
    log "[$PASS] charts move ($moved pixels changed in one second)"
}

remember_idle_charts() {
    shot "$E2E_TMP/s.png"
    charts_crop "$E2E_TMP/s.png" "$E2E_TMP/charts-idle.png"
}

# menu_item N: right click on the panel itself, then item N of the popup menu.
MENU_ITEMS=13

menu_item() {
    local item=$1 menu="" attempt height
    for attempt in 1 2 3; do
        click "$MAIN" "$EMPTY_X" $(($(panel_top) + ROW_Y)) 3
        if timeout_wait 3 popup_open; then
            menu=$(popup_window)
            break
        fi
        log "[$PASS] no popup menu yet (attempt $attempt)"
    done
    [ -n "$menu" ] || fail "the popup menu of the control panel did not open"
    shot "$artifacts/$PASS-menu.png"
    height=$(window_height "$menu")
    # Items of equal height: Save, Load, statistics, spectrum, board finder, recent runs,
    # whole chart, picture, channel scales, CSV export, units, time axis, test records.
    click "$menu" 40 $((height * (2 * item - 1) / (2 * MENU_ITEMS)))
    wait_until 30 "the popup menu to close" popup_closed_or_dialog
}

# menu_item_by_keys N: the context-menu key where the focus rests on the control panel,
# then item N by the arrow keys and Enter.
menu_item_by_keys() {
    local item=$1 i
    focus "$MAIN"
    xdotool key Menu
    wait_until 30 "the popup menu to open on the context-menu key" popup_open
    shot "$artifacts/$PASS-menu-keys.png"
    for ((i = 0; i < item; i++)); do
        xdotool key Down
    done
    xdotool key Return
    wait_until 30 "the popup menu to close" popup_closed_or_dialog
}

popup_closed_or_dialog() {
    local id
    for id in $(other_program_windows "$MAIN"); do
        [ "$(xdotool getwindowname "$id")" = Quillon ] && return 1
    done
    return 0
}

# The file dialog that the last menu item opened: type a full path, Enter.
answer_file_dialog() {
    local path=$1 dialog="" name
    find_dialog() {
        local id
        for id in $(other_program_windows "$MAIN"); do
            name=$(xdotool getwindowname "$id")
            if [ "$name" != Quillon ]; then
                dialog=$id
                return 0
            fi
        done
        return 1
    }
    wait_until 30 "a file dialog to open" find_dialog
    log "[$PASS] file dialog \"$name\""
    wait_until 30 "the file dialog to be painted" dialog_painted "$dialog"
    focus "$dialog"
    # The name field has the focus; the open dialog offers the last name, so replace it.
    xdotool key ctrl+a
    xdotool type --delay 15 "$path"
    xdotool key Return
    if ! timeout_wait 4 window_gone "$dialog" .; then
        # The name's completion list may have taken the first Enter.
        xdotool key Return
        wait_until 30 "the file dialog to close" window_gone "$dialog" .
    fi
}

# shellcheck disable=SC2034 # eval sets all six locals
dialog_painted() {
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    shot "$E2E_TMP/s.png"
    crop "$E2E_TMP/s.png" "$E2E_TMP/dialog.png" "$WIDTH" "$HEIGHT" "$X" "$Y"
    picture_has_content "$E2E_TMP/dialog.png"
}

# save_to PATH [keys]: Save through the popup menu, opened by a right click or by the keys.
save_to() {
    local path=$1 how=${2:-mouse}
    rm -f "$path"
    if [ "$how" = keys ]; then
        menu_item_by_keys 1
    else
        menu_item 1
    fi
    answer_file_dialog "$path"
    wait_until 30 "the saved file $path" test -f "$path"
    program_alive
    log "[$PASS] saved $(basename "$path")"
}

load_from() {
    menu_item 2
    answer_file_dialog "$1"
    program_alive
    log "[$PASS] loaded $(basename "$1")"
}

# A data file as another program or an editor may leave it: lines in falling X, LF ends,
# tabs and runs of blanks between fields, one fraction. Writes the file and the one the
# program must save after loading it.
make_prepared_file() {
    local file=$1 expected=$2 x k line values
    : >"$file"
    for ((x = 39; x >= 0; x--)); do
        values=()
        for k in 1 2 3 4 5 6 7 8; do
            values+=($(((x - 20) * 1000 * k + k)))
        done
        if [ "$x" -eq 10 ]; then
            values[0]=2.75
        fi
        if ((x % 2)); then
            line="$x"$'\t'"$(IFS=$'\t'; echo "${values[*]}")"
        else
            line="  $x   ${values[*]}"
        fi
        printf '%s\n' "$line" >>"$file"
    done
    : >"$expected"
    for ((x = 0; x <= 39; x++)); do
        values=()
        for k in 1 2 3 4 5 6 7 8; do
            values+=($(((x - 20) * 1000 * k + k)))
        done
        if [ "$x" -eq 10 ]; then
            values[0]=3
        fi
        printf '%10d%12d%12d%12d%12d%12d%12d%12d%12d\r\n' "$x" "${values[@]}" >>"$expected"
    done
}

# --- settings window -------------------------------------------------------------------

# shellcheck disable=SC2034 # eval sets all six locals
open_settings() {
    click "$MAIN" "$NASTROYKA_X" $(($(panel_top) + ROW_Y))
    SETTINGS=$(find_window "Настройка" 20)
    wait_until 30 "the settings window to be painted" dialog_painted "$SETTINGS"
    local X Y WIDTH HEIGHT WINDOW SCREEN
    eval "$(xdotool getwindowgeometry --shell "$SETTINGS")"
    SX=$X SY=$Y
    focus "$SETTINGS"
}

# type_value ROW TEXT NEXT_ROW: select a value cell, type, move to another value cell.
type_value() {
    click "$SETTINGS" "$GRID_VALUE_X" "$(grid_row_y "$1")"
    xdotool type --delay 40 "$2"
    click "$SETTINGS" "$GRID_VALUE_X" "$(grid_row_y "$3")"
    park_pointer
}

# Share of the changed-value background in a row's value cell, on a fresh screenshot.
changed_share() {
    local row=$1
    shot "$E2E_TMP/s.png"
    crop "$E2E_TMP/s.png" "$E2E_TMP/cell.png" 28 16 $((SX + 262)) $((SY + 11 + 20 * row))
    colour_share "$E2E_TMP/cell.png" "$CHANGED_CELL"
}

cell_marked_changed() {
    awk -v s="$(changed_share "$1")" 'BEGIN { exit !(s > 0.2) }'
}

cell_plain() {
    awk -v s="$(changed_share "$1")" 'BEGIN { exit !(s < 0.02) }'
}

close_settings() {
    click "$SETTINGS" "$1" "$BUTTONS_Y"
    wait_until 15 "the settings window to close" window_gone "$SETTINGS" .
    program_alive
}

# type_until ROW TEXT NEXT_ROW CHECK WHAT: types a value and moves on until the row's cell
# passes CHECK; a keystroke or click lost to a repaint is tried again, twice at most.
type_until() {
    local row=$1 text=$2 next=$3 check=$4 what=$5 attempt
    for attempt in 1 2 3; do
        type_value "$row" "$text" "$next"
        if timeout_wait 3 "$check" "$row"; then
            return 0
        fi
        shot "$artifacts/$PASS-settings-retry-$row-$attempt.png"
        log "[$PASS] row $row after typing $text: not yet $what (attempt $attempt)"
    done
    fail "row $row after typing $text is not $what"
}

# Change User data 1 and press "Запомнить"; reopen and find the board holding the value:
# in the fresh window the old value now counts as a change and the new one does not. Both
# are typed, old first: the cell can only end plain if the new value reached it and equals
# what the board holds, so a lost keystroke cannot pass for a stored value.
check_settings_round_trip() {
    local after_write=${1:-}
    open_settings
    crop_cell_now "$USER_DATA_1" "$E2E_TMP/cell-first.png"
    cell_plain "$USER_DATA_1" || fail "User data 1 is marked as changed before any edit"
    type_until "$USER_DATA_1" "$NEW_VALUE" $((USER_DATA_1 + 1)) cell_marked_changed "marked as changed"
    shot "$artifacts/$PASS-settings-edited.png"
    log "[$PASS] \"Настройка\": User data 1 = $NEW_VALUE is marked as changed"
    close_settings "$ZAPOMNIT_X"
    [ -z "$after_write" ] || "$after_write"

    open_settings
    crop_cell_now "$USER_DATA_1" "$E2E_TMP/cell-reopened.png"
    pictures_differ "$E2E_TMP/cell-first.png" "$E2E_TMP/cell-reopened.png" ||
        fail "the reopened window shows User data 1 as before the write"
    type_until "$USER_DATA_1" "$OLD_VALUE" $((USER_DATA_1 + 1)) cell_marked_changed \
        "marked as changed (the board should no longer hold $OLD_VALUE)"
    type_until "$USER_DATA_1" "$NEW_VALUE" $((USER_DATA_1 + 1)) cell_plain \
        "plain again (the board should hold $NEW_VALUE)"
    shot "$artifacts/$PASS-settings-reopened.png"
    log "[$PASS] reopened \"Настройка\": the board holds $NEW_VALUE"
    close_settings "$VYITI_X"
}

crop_cell_now() {
    shot "$E2E_TMP/s.png"
    crop "$E2E_TMP/s.png" "$2" 28 16 $((SX + 262)) $((SY + 11 + 20 * $1))
}

# --- pass 1: the board inside the program -------------------------------------------------

PASS=inside
log "pass 1: \"Имитатор платы\""
start_program "$quillon"
shot "$artifacts/$PASS-start.png"
expand_panel
pick_port last
remember_idle_look
remember_idle_charts
press_pusk
check_charts_move charts
cp "$artifacts/$PASS-running.png" "$artifacts/running.png"
press_stop
shot "$artifacts/$PASS-stopped.png"
charts_crop "$artifacts/$PASS-stopped.png" "$E2E_TMP/charts-stopped.png"

save_to "$E2E_TMP/run1.quil"
lines=$(bash "$here/check-datafile.sh" "$E2E_TMP/run1.quil" "$SHIFT_BITS") ||
    fail "the saved run is not a proper data file"
[ "$lines" -ge 10 ] || fail "the saved run holds only $lines points"
log "[$PASS] saved run: $lines points, X 0..$((lines - 1)), values in range"

make_prepared_file "$E2E_TMP/prepared.quil" "$E2E_TMP/prepared-expected.quil"
load_from "$E2E_TMP/prepared.quil"
loaded_differs() {
    shot "$E2E_TMP/s.png"
    charts_crop "$E2E_TMP/s.png" "$E2E_TMP/charts-loaded.png"
    pictures_differ "$E2E_TMP/charts-stopped.png" "$E2E_TMP/charts-loaded.png"
}
wait_until 30 "the charts to show the loaded file" loaded_differs
shot "$artifacts/$PASS-loaded.png"
save_to "$E2E_TMP/prepared-saved.quil"
cmp "$E2E_TMP/prepared-expected.quil" "$E2E_TMP/prepared-saved.quil" ||
    fail "a loaded file saved again is not its points sorted by X in the program's format"
log "[$PASS] a loaded file comes back sorted by X, rounded, in fixed columns with CR LF"

load_from "$E2E_TMP/run1.quil"
save_to "$E2E_TMP/run1-again.quil" keys
cmp "$E2E_TMP/run1.quil" "$E2E_TMP/run1-again.quil" ||
    fail "Save, Load and Save again did not give the same file"
log "[$PASS] Save, Load, Save gives the same file"

check_settings_round_trip
program_alive
kill "$QUILLON_PID"
wait "$QUILLON_PID" 2>/dev/null || true

if [ "${QUILLON_E2E_UPDATE_SCREENSHOT:-0}" = 1 ]; then
    cp "$artifacts/running.png" "$repo/docs/screenshot.png"
    log "docs/screenshot.png updated"
fi

# --- pass 2: the board on a pseudo-terminal -------------------------------------------------

PASS=pty
log "pass 2: the board on a pseudo-terminal"

# The serial port that "COMn" names; the pseudo-terminal takes its place in the namespace.
com=0
for n in 0 1 2 3 4 5 6 7 8; do
    if [ -c "/dev/ttyS$n" ]; then
        com=$((n + 1))
        break
    fi
done

"$boardsim" --speed 9600 --link "$E2E_TMP/board" --log "$E2E_TMP/board.log" \
    >"$E2E_TMP/board-path.txt" 2>"$E2E_TMP/board-sim.log" &
started+=("$!")
wait_until 30 "the simulated board's pseudo-terminal" test -s "$E2E_TMP/board-path.txt"
wait_until 30 "the simulated board's link" test -L "$E2E_TMP/board"
mkdir -p "$E2E_TMP/lock"

# In a mount namespace of its own the program finds the pseudo-terminal at /dev/ttyS<n-1>,
# and its port lock in a folder of the test.
# shellcheck disable=SC2016 # expanded by that shell
in_namespace=(sh -c '
    mount --bind "$1" "$2" || exit 97
    if [ -d /run/lock ]; then mount --bind "$3" /run/lock || exit 97; fi
    shift 3
    exec "$@"' namespace)
ns=()
if [ "$com" -gt 0 ]; then
    for candidate in "unshare --mount --propagation private" \
        "unshare --map-root-user --mount --propagation private"; do
        # shellcheck disable=SC2086
        if $candidate -- "${in_namespace[@]}" "$E2E_TMP/board" "/dev/ttyS$((com - 1))" \
            "$E2E_TMP/lock" true 2>/dev/null; then
            read -r -a ns <<<"$candidate"
            break
        fi
    done
fi

if [ ${#ns[@]} -eq 0 ]; then
    why="this machine has no /dev/ttyS0..8 or refuses a private mount namespace"
    [ "${QUILLON_E2E_REQUIRE_PTY:-0}" != 1 ] || fail "serial-line pass impossible: $why"
    log "SKIPPED pass 2 (serial line): $why"
    exit 0
fi

start_program "${ns[@]}" -- "${in_namespace[@]}" "$E2E_TMP/board" "/dev/ttyS$((com - 1))" \
    "$E2E_TMP/lock" "$quillon"
pick_port "$com"
log "[$PASS] port COM$com is the pseudo-terminal $(cat "$E2E_TMP/board-path.txt")"
remember_idle_look
remember_idle_charts
press_pusk
check_charts_move charts
measurements() {
    grep -c ' readings=[0-9A-F]' "$E2E_TMP/board.log" 2>/dev/null || true
}
enough_samples() {
    [ "$(measurements)" -ge 20 ]
}
wait_until 20 "twenty measurement replies in the board's log" enough_samples
press_stop
sent=$(measurements)

save_to "$E2E_TMP/pty-run.quil"
lines=$(bash "$here/check-datafile.sh" "$E2E_TMP/pty-run.quil" "$SHIFT_BITS") ||
    fail "the saved run is not a proper data file"
bash "$here/datafile-from-log.sh" "$E2E_TMP/board.log" "$SHIFT_BITS" >"$E2E_TMP/pty-expected.quil"
# A reply still on the line when Stop closed the port may be missing from the run.
[ "$lines" -eq "$sent" ] || [ "$lines" -eq $((sent - 1)) ] ||
    fail "the board sent $sent measurements but the saved run holds $lines"
head -c $((lines * 108)) "$E2E_TMP/pty-expected.quil" >"$E2E_TMP/pty-expected-head.quil"
cmp "$E2E_TMP/pty-expected-head.quil" "$E2E_TMP/pty-run.quil" ||
    fail "the saved run differs from the readings the board sent"
log "[$PASS] saved run equals the board's $sent replies ($lines stored)"

# Requests in the board's log: write 251 = NEW_VALUE, then the closing command.
reg_hex=$(printf '%02X' $((240 + USER_DATA_1)))
val_hex=$(printf '%02X' "$NEW_VALUE")
register_written() {
    local written
    written=$(grep -n "^request=01${reg_hex}${val_hex}" "$E2E_TMP/board.log" | tail -n1 | cut -d: -f1)
    [ -n "$written" ] &&
        tail -n +"$written" "$E2E_TMP/board.log" | grep -q '^request=01FF02'
}
check_board_write() {
    wait_until 30 "the write of register $((240 + USER_DATA_1)) and the closing command" \
        register_written
    log "[$PASS] the board received register $((240 + USER_DATA_1)) = $NEW_VALUE and the closing command"
}
check_settings_round_trip check_board_write
# The last block read (registers 240..253) must carry the new value in reply byte k + 2.
last_read=$(grep '^request=81F00D' "$E2E_TMP/board.log" | tail -n1)
reply=${last_read##*sent=}
[ "${reply:$(((USER_DATA_1 + 2) * 2)):2}" = "$val_hex" ] ||
    fail "the board's last register block ($reply) does not hold $NEW_VALUE"
program_alive
log "all steps passed"
