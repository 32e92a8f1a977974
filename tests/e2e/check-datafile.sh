#!/usr/bin/env bash
# check-datafile.sh FILE SHIFT: a data file as the program saves it after a run, judged
# without knowing the samples: every line is nine right-aligned whole numbers in fields of
# 10 and 8 x 12 characters ending in CR LF, X counts 0, 1, 2, ... and every value fits the
# 24-bit reading shifted right by SHIFT bits. Prints the number of lines.
set -euo pipefail
file=$1
shift_bits=${2:-4}
[ -s "$file" ] || { echo "check-datafile: $file is missing or empty" >&2; exit 1; }
lo=$(( -8388608 >> shift_bits ))
hi=$(( 8388607 >> shift_bits ))
LC_ALL=C awk -v lo="$lo" -v hi="$hi" '
    # Spelled out: mawk has no interval expressions.
    BEGIN { bad = 0 }
    {
        if (substr($0, length($0), 1) != "\r") { printf "line %d does not end in CR LF\n", NR > "/dev/stderr"; bad = 1; exit }
        line = substr($0, 1, length($0) - 1)
        if (length(line) != 106) { printf "line %d is %d characters, not 106\n", NR, length(line) > "/dev/stderr"; bad = 1; exit }
        if (line !~ /^ *-?[0-9]+ +-?[0-9]+ +-?[0-9]+ +-?[0-9]+ +-?[0-9]+ +-?[0-9]+ +-?[0-9]+ +-?[0-9]+ +-?[0-9]+$/) { printf "line %d is not nine whole numbers\n", NR > "/dev/stderr"; bad = 1; exit }
        if (substr(line, 1, 10) + 0 != NR - 1) { printf "line %d has X %s, not %d\n", NR, substr(line, 1, 10) + 0, NR - 1 > "/dev/stderr"; bad = 1; exit }
        for (c = 0; c < 8; c++) {
            v = substr(line, 11 + 12 * c, 12) + 0
            if (v < lo || v > hi) { printf "line %d channel %d value %d is outside %d..%d\n", NR, c + 1, v, lo, hi > "/dev/stderr"; bad = 1; exit }
        }
    }
    END { if (!bad) print NR; exit bad }
' "$file" || { echo "check-datafile: $file is not a data file of a run" >&2; exit 1; }
