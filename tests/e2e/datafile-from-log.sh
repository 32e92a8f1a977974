#!/usr/bin/env bash
# datafile-from-log.sh LOG SHIFT: the data file the program must save after the full
# history of a run, rebuilt from the simulated board's reply log: one line per measurement
# reply in the order sent, X the line number, each channel's three bytes (least significant
# first) minus the 0x800000 bias, shifted right arithmetically by SHIFT bits, CR LF ends.
set -euo pipefail
log=$1
shift_bits=${2:-4}
x=0
while read -r _ _ _ readings _; do
    hex=${readings#readings=}
    [ "$hex" != "-" ] || continue
    [ ${#hex} -eq 48 ] || { echo "datafile-from-log: bad readings '$hex'" >&2; exit 1; }
    values=()
    for p in 0 1 2 3 4 5 6 7; do
        b0=$((16#${hex:6*p:2}))
        b1=$((16#${hex:6*p+2:2}))
        b2=$((16#${hex:6*p+4:2}))
        values+=($((((b2 << 16) | (b1 << 8) | b0) - 0x800000 >> shift_bits)))
    done
    printf '%10d%12d%12d%12d%12d%12d%12d%12d%12d\r\n' "$x" "${values[@]}"
    x=$((x + 1))
done < <(grep ' readings=' "$log")
