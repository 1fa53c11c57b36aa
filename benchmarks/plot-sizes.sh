#!/usr/bin/env bash
# Plots the command-line sizes calls of a report (the rows sizes_cmdline_D<D> of its table) against
# the number of dialog parameters D: instructions and times of the module and of its floor.
#
#   bash benchmarks/plot-sizes.sh REPORT.md OUT.png
#
# report.sh calls it on the report it writes; run alone, it plots the figures of an existing
# report again (e.g. benchmarks/report.md after a change of the plot) without measuring anything.
set -euo pipefail
source "$(dirname "$0")/../tools/cli.sh"
cliSetup plot-sizes "bash benchmarks/plot-sizes.sh REPORT.md OUT.png"
for argument in "$@"; do
  case "$argument" in
    -*) cliOption "$argument" ;;
  esac
done
[ $# -eq 2 ] || cliUsageError "a REPORT.md and an OUT.png are needed"
report=$1 png=$2
[ -f "$report" ] || { echo "plot-sizes: no such report: $report" >&2; exit 2; }
data=$(mktemp)
trap 'rm -f "$data"' EXIT

# One line per D, in the report's column order: D ns floor_ns ratio instr floor_instr beyond own host
awk -F'|' '$2 ~ /^ *sizes_cmdline_D[0-9]+ *$/ {
    d = $2; gsub(/[^0-9]/, "", d); line = d
    for (i = 3; i <= 10; ++i) { v = $i; gsub(/ /, "", v); line = line " " v }
    print line
  }' "$report" | sort -n >"$data"
[ -s "$data" ] || { echo "plot-sizes: $report has no sizes_cmdline_D rows" >&2; exit 1; }

# D spans 0 to 1000: a logarithmic axis, on which each D sits at D + 1 (so that D = 0 can sit at
# its left edge) and is labelled with its own value.
tics=$(awk '{ printf "%s\"%s\" %d", (NR > 1 ? ", " : ""), $1, $1 + 1 }' "$data")
right=$(awk 'END { print ($1 + 1) * 1.5 }' "$data")
gnuplot <<PLOT
set terminal pngcairo size 1100,440 font ",10"
set output "$png"
set multiplot layout 1,2 title "Command-line sizes call against the number of dialog parameters D"
set key top left
set grid
set logscale x
set xrange [0.8:$right]
set xtics ($tics)
set xlabel "D, dialog parameters (logarithmic; D = 0 at the left edge)"
set ylabel "instructions per call (callgrind)"
plot "$data" using (\$1 + 1):5 with linespoints lw 2 title "module", \
     "" using (\$1 + 1):6 with linespoints lw 2 title "floor (host library calls alone)", \
     "" using (\$1 + 1):9 with linespoints lw 2 dt 2 title "module: inside the host library"
set ylabel "ns per call"
plot "$data" using (\$1 + 1):2 with linespoints lw 2 title "module", \
     "" using (\$1 + 1):3 with linespoints lw 2 title "floor"
unset multiplot
PLOT
