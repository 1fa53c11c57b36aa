#!/usr/bin/env bash
# Runs the benchmarks and the callgrind counts and writes benchmarks/report.md and
# benchmarks/sizes-cost.png (sizes-call cost against the number of dialog parameters D).
#
#   bash benchmarks/report.sh        (builds the linux32 preset first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/linux32
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target call_benchmarks callgrind_driver >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "report: timing (Google Benchmark, median of 5 repetitions)" >&2
"$build/benchmarks/call_benchmarks" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 --benchmark_color=false --table="$work/times.txt" >"$work/bench.log" 2>&1
echo "report: instruction counts (callgrind)" >&2
bash benchmarks/callgrind.sh "$build" >"$work/instr.tsv"

# One line per case: case ns floor_ns ratio instr floor_instr beyond own_beyond host blocks callocs matrices
awk '
  FNR == NR {
    if ($1 ~ /_median$/) { name = $1; sub(/_median$/, "", name); side = name; sub(/\/.*/, "", side)
      sub(/^[a-z]+\//, "", name); ns[side, name] = $2; if (side == "module") ratio[name] = $3 }
    next
  }
  FNR == 1 { next }
  {
    if ($2 == "floor") { fi[$1] = $3; fo[$1] = $5; next }
    order[++n] = $1; mi[$1] = $3; mh[$1] = $4; mo[$1] = $5; bl[$1] = $6; ca[$1] = $7; ma[$1] = $8
  }
  END {
    for (i = 1; i <= n; ++i) { c = order[i]
      printf "%s %.1f %.1f %.2f %.1f %.1f %.1f %.1f %.1f %s %s %s\n", c, ns["module", c], ns["floor", c], ratio[c],
        mi[c], fi[c], mi[c] - fi[c], mo[c] - fo[c], mh[c], bl[c], ca[c], ma[c] }
  }' "$work/times.txt" FS='\t' "$work/instr.tsv" >"$work/rows.txt"

cpu=$(sed -n 's/^Run on (\(.*\))$/\1/p' "$work/bench.log" | head -n 1)
{
  echo "# Cost of a call: the module against its floor"
  echo
  echo "Produced by \`bash benchmarks/report.sh\` on the linux32 build (g++ -m32, RelWithDebInfo, -O2),"
  echo "with the host stand-in's call logging off. Times: median of 5 repetitions (machine: ${cpu:-not reported});"
  echo "instructions: callgrind, per call, deterministic for the same binaries."
  echo
  echo "The floor of a method call is the host's indirect call into an entry point that makes one"
  echo "mxGetPr call to reach the flag and calls a method of the same shape through the record's slot"
  echo "with the same arguments (a stored message: the mxGetPr and the store). The floor of a sizes call"
  echo "is the same host library calls alone. *Own beyond floor* leaves out what both spend inside the"
  echo "host library (the stand-in and the C runtime it calls). Blocks: taken from the host per call"
  echo "(mxCalloc blocks + matrices from mxCreateDoubleMatrix)."
  echo
  echo "| case | ns/call | floor ns/call | ratio to floor | instructions/call | floor instructions | instructions beyond floor | own instructions beyond floor | host-library instructions | blocks taken (mxCalloc + matrices) |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  awk '{ printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s (%s + %s) |\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12 }' "$work/rows.txt"
  echo
  echo "Goal: a method call within 1.3x of its floor and under 30 instructions of its own beyond it; a"
  echo "sizes call's cost linear in D and dominated by the host library calls."
  echo
  echo "![sizes-call cost against D](sizes-cost.png)"
  echo
  echo "Timings are of a shared machine and move by tens of per cent between runs, most for the sizes"
  echo "calls, whose cost is mostly the host allocator's; the instruction counts do not move."
  if [ -f benchmarks/changes.md ]; then echo; cat benchmarks/changes.md; fi
} >benchmarks/report.md

grep '^sizes_cmdline_D' "$work/rows.txt" | sed 's/^sizes_cmdline_D//' | sort -n >"$work/sizes.dat"
gnuplot <<PLOT
set terminal pngcairo size 1100,440 font ",10"
set output "benchmarks/sizes-cost.png"
set multiplot layout 1,2 title "Command-line sizes call against the number of dialog parameters D"
set key top left
set grid
set xlabel "D (dialog parameters)"
set ylabel "instructions per call (callgrind)"
plot "$work/sizes.dat" using 1:5 with linespoints lw 2 title "module", \
     "" using 1:6 with linespoints lw 2 title "floor (host library calls alone)", \
     "" using 1:9 with linespoints lw 2 dt 2 title "module: inside the host library"
set ylabel "ns per call"
plot "$work/sizes.dat" using 1:2 with linespoints lw 2 title "module", \
     "" using 1:3 with linespoints lw 2 title "floor"
unset multiplot
PLOT
echo "report: wrote benchmarks/report.md and benchmarks/sizes-cost.png" >&2
