#!/usr/bin/env bash
# Heard by a screen reader: the real Orca listens to the real program in a virtual X server,
# with a private D-Bus session and accessibility bus, and the test checks what Orca says
# (its debug log holds every utterance) while a blind operator's keys drive the program: a
# control's caption on Tab, the three lists by their captions, Start and Stop told aloud,
# the board falling silent and answering again, the readout on a chart reached by F6 and
# moved by an arrow, a row of the statistics read with its channel, the offer to show a
# journal that an interrupted run left, and a journal that cannot be written. What the
# program tells by itself is spoken as it is, without the name of a role before it.
#
# Usage: run-orca.sh [QUILLON [QUILLON_BOARD_SIM]]
#   (defaults: build/release/src/quillon and build/release/sim/quillon-board-sim)
# Environment:
#   QUILLON_E2E_ARTIFACTS       where Orca's log and the program's output are kept
#                               (artifacts/orca)
#   QUILLON_E2E_REQUIRE_PTY=1   fail instead of skipping when this machine cannot give the
#                               program a private mount namespace for the board's line
#
# The board is the simulated one on a pseudo-terminal, which the program finds at a "COMn"
# name in a mount namespace of its own (as in run-e2e.sh). Stopping the simulator with
# SIGSTOP silences the board; SIGCONT lets it answer again. Where the machine refuses the
# namespace, the board inside the program answers and the silence is left out.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
quillon="$(realpath "${1:-$repo/build/release/src/quillon}")"
boardsim="$(realpath "${2:-$repo/build/release/sim/quillon-board-sim}")"
artifacts="${QUILLON_E2E_ARTIFACTS:-$repo/artifacts/orca}"

# shellcheck source=lib.sh
source "$here/lib.sh"

[ -x "$quillon" ] || fail "no program at $quillon (build it first)"
[ -x "$boardsim" ] || fail "no board simulator at $boardsim (build it first)"
need_tools Xvfb xdotool dbus-daemon orca speech-dispatcher espeak-ng flock unshare
bus_launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$bus_launcher" ] || fail "no $bus_launcher (scripts/setup installs at-spi2-core)"
/usr/bin/python3 -c 'import pyatspi, speechd' 2>/dev/null ||
    fail "Orca's Python modules are missing (scripts/setup installs them)"

E2E_TMP="$(mktemp -d "${TMPDIR:-/tmp}/quillon-orca.XXXXXX")"
mkdir -p "$artifacts"
rm -f "$artifacts"/*.log

started=()
cleanup() {
    local status=$? pid
    trap - EXIT INT TERM
    for pid in "${started[@]}"; do
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    # The speech server Orca had started for this session, found by its socket here.
    for pid in $(pgrep -f -- "--socket-path $E2E_TMP/" 2>/dev/null); do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    cp "$E2E_TMP"/*.log "$artifacts"/ 2>/dev/null || true
    rm -rf "$E2E_TMP"
    if [ "$status" -eq 0 ]; then
        log "passed; Orca's log in $artifacts/orca.log"
    else
        log "see Orca's log and the program's output in $artifacts"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM

# Orca will not start while another Orca of the same user runs: one such test at a time.
exec 9>"${TMPDIR:-/tmp}/quillon-orca-test.lock"
flock -w 900 9 || fail "another Orca test held the lock for 15 minutes"
if pgrep -u "$(id -u)" -x orca >/dev/null; then
    fail "an Orca of this user runs already; this test needs to start its own"
fi

# A home, settings and runtime folder of the test's own: nothing of the user's is read or
# changed. The speech server speaks through espeak-ng into a silent sound device.
export HOME="$E2E_TMP/home" XDG_CONFIG_HOME="$E2E_TMP/home/.config"
export XDG_RUNTIME_DIR="$E2E_TMP/run" XDG_DATA_HOME="$E2E_TMP/home/.local/share"
export XDG_CACHE_HOME="$E2E_TMP/home/.cache"
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_RUNTIME_DIR" "$E2E_TMP/orca-prefs"
chmod 700 "$XDG_RUNTIME_DIR"
{
    cat /etc/speech-dispatcher/speechd.conf
    echo 'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"'
    echo 'DefaultModule espeak-ng'
    echo 'AudioOutputMethod "alsa"'
} >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"

export LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
export QT_AUTO_SCREEN_SCALE_FACTOR=0

start_xvfb "$E2E_TMP/display"
started+=("$XVFB_PID")

# The private session bus, then the accessibility bus that it hands out.
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$E2E_TMP/session-bus.txt"
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$E2E_TMP/session-bus.txt")
export DBUS_SESSION_BUS_ADDRESS
started+=("$(sed -n 2p "$E2E_TMP/session-bus.txt")")
"$bus_launcher" --launch-immediately >"$E2E_TMP/a11y-bus.log" 2>&1 &
started+=("$!")
a11y_bus_up() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1
}
wait_until 30 "the accessibility bus" a11y_bus_up

ORCA_LOG="$E2E_TMP/orca.log"
HEARD=()
/usr/bin/python3 "$here/orca-with-line-log.py" -u "$E2E_TMP/orca-prefs" \
    --debug-file "$ORCA_LOG" >"$E2E_TMP/orca-output.log" 2>&1 &
ORCA_PID=$!
started+=("$ORCA_PID")

# What Orca has said so far, one utterance a line: a text of several lines (a message box's)
# goes on in the log's lines that have no time of day before them, joined here by spaces.
spoken() {
    awk -v start="SPEECH OUTPUT: '" '
        /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/ { if (said != "") print said; said = "" }
        index($0, start) { said = $0; next }
        said != "" { sub(/^ +/, ""); if ($0 != "") said = said " " $0 }
        END { if (said != "") print said }' "$ORCA_LOG" 2>/dev/null |
        sed -E -e "s/^.*SPEECH OUTPUT: '//" -e "s/'( voice=[a-z]+)? ?\{.*$//"
}
MARK=0
mark() { MARK=$(spoken | wc -l); }
# The first line after the mark by which what was said since the mark, joined, matches
# REGEX (its number among all lines); nothing when it does not match yet.
line_matching() {
    spoken | awk -v from="$MARK" -v pattern="$1" '
        NR > from { said = (said == "" ? $0 : said " " $0); if (said ~ pattern) { print NR; exit } }'
}
said_since_mark() { [ -n "$(line_matching "$1")" ]; }
# expect_said SECONDS WHAT REGEX: Orca says what matches REGEX after the mark, in one
# utterance or in several in a row (a value comes in a voice of its own).
expect_said() {
    local seconds=$1 what=$2 pattern=$3 last
    kill -0 "$ORCA_PID" 2>/dev/null || fail "Orca has exited"
    wait_until "$seconds" "Orca to say $what" said_since_mark "$pattern"
    last=$(line_matching "$pattern")
    log "heard ($what): $(spoken | sed -n "$((MARK + 1)),${last}p" | tr '\n' ' ')"
    HEARD+=("$what: $(spoken | sed -n "$((MARK + 1)),${last}p" | tr '\n' ' ')")
    # What Orca said after that line is still to be matched by the next step.
    MARK=$last
}
# plainly_said REGEX: what the last expect_said heard has no match for REGEX (a role's name
# said before a text the program tells by itself).
plainly_said() {
    local last=${HEARD[${#HEARD[@]} - 1]}
    if [[ ${last,,} =~ $1 ]]; then
        fail "Orca said more than the text: $last"
    fi
}
# key_said WHAT REGEX KEY...: presses the keys and waits for Orca to say what they bring.
key_said() {
    local what=$1 pattern=$2
    shift 2
    mark
    xdotool key --delay 150 "$@"
    expect_said 30 "$what" "$pattern"
}

expect_said 60 "that it is on" 'Screen reader on'

# --- the board on a pseudo-terminal, reached as "COMn" in a namespace of the program's own

com=0
for n in 0 1 2 3 4 5 6 7 8; do
    if [ -c "/dev/ttyS$n" ]; then
        com=$((n + 1))
        break
    fi
done
"$boardsim" --speed 9600 --link "$E2E_TMP/board" --log "$E2E_TMP/board.log" \
    >"$E2E_TMP/board-path.txt" 2>"$E2E_TMP/board-sim.log" &
BOARD_PID=$!
started+=("$BOARD_PID")
wait_until 10 "the simulated board's link" test -L "$E2E_TMP/board"
mkdir -p "$E2E_TMP/lock"
# shellcheck disable=SC2016 # expanded by that shell
in_namespace=(sh -c '
    mount --bind "$1" "$2" || exit 97
    if [ -d /run/lock ]; then mount --bind "$3" /run/lock || exit 97; fi
    shift 3
    exec "$@"' namespace)
# The program must reach the session bus as this user: no user namespace. Without a
# namespace the board inside the program answers, and the silence is not tried.
PTY=1
if [ "$com" -eq 0 ] || ! unshare --mount --propagation private -- "${in_namespace[@]}" \
    "$E2E_TMP/board" "/dev/ttyS$((com - 1))" "$E2E_TMP/lock" true 2>/dev/null; then
    why="this machine has no /dev/ttyS0..8 or refuses a private mount namespace"
    [ "${QUILLON_E2E_REQUIRE_PTY:-0}" != 1 ] || fail "cannot run: $why"
    log "SKIPPED the board on a pseudo-terminal and its silence: $why"
    PTY=0
fi

# An interrupted run left its journal: a few whole lines in a file still being written,
# whose writer is gone. The program offers it once its window is up.
journals="$XDG_DATA_HOME/Quillon/journal"
mkdir -p "$journals"
for x in 0 1 2 3 4; do
    printf '%10d%12d%12d%12d%12d%12d%12d%12d%12d\r\n' "$x" 1 2 3 4 5 6 7 8
done >"$journals/2026-12-16_10-31-05.quil.part"

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
if [ "$PTY" = 1 ]; then
    unshare --mount --propagation private -- "${in_namespace[@]}" \
        "$E2E_TMP/board" "/dev/ttyS$((com - 1))" "$E2E_TMP/lock" "$quillon" \
        >"$E2E_TMP/quillon.log" 2>&1 &
else
    "$quillon" >"$E2E_TMP/quillon.log" 2>&1 &
fi
QUILLON_PID=$!
started+=("$QUILLON_PID")

# --- the journal of the interrupted run offered, the offer heard; Escape leaves it unshown

mark
expect_said 60 "the offer to show the interrupted run's journal" \
    'Quillon.*Опрос, начатый 16\.12\.2026 10:31:05, не был остановлен.*5 точек.*Показать журнал на графиках'
mark
xdotool key Escape
unshown() { [ -f "$journals/2026-12-16_10-31-05.unfinished.quil" ]; }
wait_until 30 "the journal to be set aside" unshown
MAIN=$(find_window Quillon 60)
focus "$MAIN"
expect_said 30 "the window's name" 'Quillon'
expect_said 30 "the focus followed into the panel" 'Панель управления'
log "the window is read as a window, the focus followed"

# --- the panel in its Tab order: captions, the lists by their captions, values as values

key_said "the next control's caption" 'Количество точек на графике' Tab
key_said "the focus holder" 'Панель управления' shift+Tab
key_said "the address list by its caption" 'Адрес прибора' shift+Tab
key_said "the speed list by its caption" 'Скорость порта.*9600' shift+Tab
key_said "the port list by its caption" 'Выбор порта.*COM1' shift+Tab
if [ "$PTY" = 0 ]; then
    key_said "the board inside the program, as the list's value" 'Имитатор платы' End
elif [ "$com" -gt 1 ]; then
    keys=()
    for ((i = 1; i < com; i++)); do keys+=(Down); done
    key_said "the port chosen, as the list's value" "COM$com" "${keys[@]}"
fi
key_said "the polls field by its caption" 'Количество опросов в секунду' shift+Tab
key_said "the Start button" 'Пуск' shift+Tab

# --- acquisition told aloud

key_said "the start of acquisition" 'Опрос прибора начат' space
plainly_said 'notification|уведомлени'
replies() { grep -c ' readings=' "$E2E_TMP/board.log" 2>/dev/null || true; }
enough_replies() { [ "$(replies)" -ge 20 ]; }
answering() { grep -a -q 'label | Прибор отвечает' "$ORCA_LOG"; }
if [ "$PTY" = 1 ]; then
    wait_until 30 "twenty replies from the board" enough_replies
else
    wait_until 30 "the link indicator to tell of replies" answering
    sleep 2 # a few samples on the charts for the readout
fi

# --- the charts from the keyboard, during the run

key_said "the first chart on F6" 'Канал 1' F6
key_said "the readout on an arrow, the view held" \
    'Вид удержан.*Отсч.*Канал 1: .*Канал 8: ' Right
key_said "the next chart on Tab" 'Канал 2' Tab
key_said "the panel again on F6" 'Панель управления' F6

# --- the board falls silent and answers again

if [ "$PTY" = 1 ]; then
    mark
    kill -STOP "$BOARD_PID"
    silenced=$(date +%H:%M:%S.%N)
    expect_said 30 "the board falling silent" 'Нет ответа от прибора'
    plainly_said 'notification|уведомлени'
    # Orca stamps each line with the time of day; the delay is told, not judged (the machine
    # may be busy).
    heard=$(grep -a "SPEECH OUTPUT: '[a-z]* *Нет ответа от прибора" "$ORCA_LOG" | tail -n1 | cut -d' ' -f1)
    delay=$(awk -v a="$silenced" -v b="$heard" 'function s(t, p) { split(t, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3] }
        BEGIN { printf "%.2f", s(b) - s(a) }')
    log "the silence was spoken of ${delay} s after the board stopped answering"
    mark
    kill -CONT "$BOARD_PID"
    expect_said 30 "the board answering again" 'Прибор снова отвечает'
fi

key_said "the Stop button" 'Стоп' shift+Tab
key_said "the end of acquisition" 'Опрос прибора остановлен' space

# --- the statistics by channel

key_said "the statistics window" 'Статистика' ctrl+t
key_said "a row of the statistics with its channel" 'Канал 2: [0-9]+\. -?[0-9]' Down
key_said "Tab out of the table" 'Копировать|Гистограмма' Tab

# --- a run whose journal cannot be written: a file stands where its folder was

mv "$journals" "$journals.kept"
: >"$journals"
mark
focus "$MAIN"
expect_said 30 "the main window again" 'Панель управления'
# Stopped, the settings take the focus again: the four lists and fields come before Start.
key_said "the Start button again" 'Пуск' shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
# The failure comes with the run's first rows, on the heels of the start's own announcement.
mark
xdotool key space
expect_said 60 "the journal's failure" \
    'Quillon.*Запись журнала опроса прекращена.*Опрос продолжается'
plainly_said 'notification|уведомлени'

kill -0 "$QUILLON_PID" 2>/dev/null || fail "the program has exited"
log "all steps passed"
