#!/usr/bin/env bash
# check-package.sh [DEB]: installs the Debian package (default: the one scripts/package
# made), checks that the desktop finds the program, its menu entry and its icon, starts
# /usr/bin/quillon in a virtual X server until its window "Quillon" appears, and removes
# the package again. Changes the system, so it is no ctest test; run it as root (or with
# sudo) on a machine where installing is fine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
default_deb=("$repo"/build/package/quillon_*.deb)
deb="$(realpath "${1:-${default_deb[-1]}}")"

# shellcheck source=lib.sh
source "$here/lib.sh"
need_tools Xvfb xdotool apt-get dpkg

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
E2E_TMP="$(mktemp -d "${TMPDIR:-/tmp}/quillon-package.XXXXXX")"
started=()
installed=0
cleanup() {
    local status=$? pid
    trap - EXIT INT TERM
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ "$installed" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -q quillon >/dev/null ||
            { log "could not remove the package"; status=1; }
        [ ! -e /usr/bin/quillon ] || { log "/usr/bin/quillon is left after removal"; status=1; }
    fi
    rm -rf "$E2E_TMP"
    [ "$status" -ne 0 ] || log "package installs, starts and is removed cleanly"
    exit "$status"
}
trap cleanup EXIT
trap 'fail "interrupted"' INT TERM

if dpkg-query -W -f='${Status}' quillon 2>/dev/null | grep -q "install ok installed"; then
    fail "a quillon package is installed already; not touching it"
fi
log "installing $deb"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "$deb" >"$E2E_TMP/apt.log" 2>&1 ||
    { cat "$E2E_TMP/apt.log" >&2; fail "apt-get could not install $deb"; }
installed=1

for file in /usr/bin/quillon /usr/bin/quillon-board-sim /usr/share/applications/quillon.desktop \
    /usr/share/icons/hicolor/64x64/apps/quillon.png /usr/share/icons/hicolor/scalable/apps/quillon.svg; do
    [ -e "$file" ] || fail "the package did not install $file"
done
grep -qx 'Exec=quillon' /usr/share/applications/quillon.desktop || fail "the menu entry does not start quillon"
grep -qx 'Icon=quillon' /usr/share/applications/quillon.desktop || fail "the menu entry has no icon quillon"
/usr/bin/quillon-board-sim --help >/dev/null || fail "quillon-board-sim does not start"

export QT_QPA_PLATFORM=xcb
start_xvfb "$E2E_TMP/display"
started+=("$XVFB_PID")
(cd / && exec /usr/bin/quillon) >"$E2E_TMP/quillon.log" 2>&1 &
started+=("$!")
main=$(find_window Quillon 30)
kill -0 "${started[-1]}" 2>/dev/null || fail "/usr/bin/quillon ended at once"
log "/usr/bin/quillon shows its window ($main)"
