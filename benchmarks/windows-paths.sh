#!/usr/bin/env bash
# Instructions per host method call of Windows module files and of their floor, counted by
# valgrind's callgrind with each file mapped into a 32-bit Linux process as Windows maps it
# (benchmarks/windows_path_count.cpp). Deterministic: the same files give the same counts.
#
#   benchmarks/windows-paths.sh DRIVER FILE...     one line per case: case, then each file's count
#
# Each count includes the driver's loop and indirect call and the one-load mxGetPr, alike for
# every file; the differences between files are the files' own.
set -euo pipefail
source "$(dirname "$0")/../tools/cli.sh"
cliSetup windows-paths "bash benchmarks/windows-paths.sh DRIVER FILE..."
case "${1:-}" in -*) cliOption "$1" ;; esac
[ $# -ge 2 ] || cliUsageError "a driver and at least one file are needed"
driver=$1
shift
n1=${QV_CALLGRIND_N1:-1000}
n2=${QV_CALLGRIND_N2:-3000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
column=0
for file in "$@"; do
  column=$((column + 1))
  valgrind --tool=callgrind --collect-atstart=no --compress-strings=no \
    --callgrind-out-file="$work/$column.out" "$driver" "$file" "$n1" "$n2" >/dev/null 2>"$work/log" ||
    { cat "$work/log" >&2; echo "windows-paths.sh: counting $file failed" >&2; exit 1; }
  # Each dump names its case and count in its "desc: Trigger: Client Request: CASE N" line.
  dumps=$(find "$work" -name "$column.out.*" | wc -l)
  for ((i = 1; i <= dumps; ++i)); do
    dump=$work/$column.out.$i
    sed -n -e 's/^desc: Trigger: Client Request: \(.*\) \([0-9]*\)$/\1 \2/p' -e 's/^totals: \([0-9]*\)$/\1/p' "$dump" |
      paste -sd' '
  done | awk -v n1="$n1" -v n2="$n2" -v c="$column" '
    { total[$1, $2] = $3; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
    END { for (i = 1; i <= n; ++i) printf "%d %s %.1f\n", c, order[i], (total[order[i], n2] - total[order[i], n1]) / (n2 - n1) }'
done | awk '
  { if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } count[$2, $1] = $3; if ($1 > files) files = $1 }
  END { for (i = 1; i <= n; ++i) { line = order[i]; for (f = 1; f <= files; ++f) line = line " " count[order[i], f]; print line } }'
