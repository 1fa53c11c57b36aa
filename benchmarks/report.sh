#!/usr/bin/env bash
# Runs the benchmarks and the callgrind counts and writes a report (report.md) and its plot
# (sizes-cost.png: sizes-call cost against the number of dialog parameters D, drawn by
# plot-sizes.sh from the report's table).
#
#   bash benchmarks/report.sh              writes build/benchmarks/report.md and sizes-cost.png
#   bash benchmarks/report.sh --refresh    rewrites the committed benchmarks/report.md and its plot
#   bash benchmarks/report.sh --out DIR    writes them into DIR
#
# Builds the linux32 preset first. QV_BENCH_REPETITIONS (5) and QV_BENCH_MIN_TIME (0.2 s) set how
# long Google Benchmark times each case, QV_CALLGRIND_N1 and _N2 the calls counted (callgrind.sh):
# smaller values give a quick report whose figures mean little, for checking the script itself.
# QV_BENCH_CASES (names separated by spaces) measures those cases alone (callgrind.sh too).
set -euo pipefail
usage() { echo "usage: bash benchmarks/report.sh [--refresh | --out DIR]" >&2; exit 2; }
out=build/benchmarks
case "${1:-}" in
  "") [ $# -eq 0 ] || usage ;;
  --refresh) [ $# -eq 1 ] || usage; out=benchmarks ;;
  --out) [ $# -eq 2 ] && [ -n "$2" ] || usage; out=$(realpath -m -- "$2") ;;
  -h|--help) sed -n '2,12s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) usage ;;
esac
cd "$(dirname "$0")/.."
repetitions=${QV_BENCH_REPETITIONS:-5}
min_time=${QV_BENCH_MIN_TIME:-0.2}
build=build/linux32
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target call_benchmarks callgrind_driver >/dev/null
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A case's two benchmarks are module/NAME and floor/NAME. (callgrind.sh refuses a name that is
# no case.)
filter=()
if [ -n "${QV_BENCH_CASES:-}" ]; then
  read -r -a names <<<"$QV_BENCH_CASES"
  alternatives=$(IFS='|'; echo "${names[*]}")
  filter=(--benchmark_filter="^(module|floor)/($alternatives)\$")
fi

echo "report: timing (Google Benchmark, median of $repetitions repetitions)" >&2
"$build/benchmarks/call_benchmarks" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_min_time="$min_time" --benchmark_color=false "${filter[@]}" --table="$work/times.txt" >"$work/bench.log" 2>&1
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
  echo "with the host stand-in's call logging off. Times: median of $repetitions repetitions (machine: ${cpu:-not reported});"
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
  echo "Timings are of a virtual machine and move by tens of per cent between runs, most for the sizes"
  echo "calls, whose cost is mostly the host allocator's; the instruction counts do not move."
  if [ -f benchmarks/changes.md ]; then echo; cat benchmarks/changes.md; fi
} >"$out/report.md"

bash benchmarks/plot-sizes.sh "$out/report.md" "$out/sizes-cost.png"
echo "report: wrote $out/report.md and $out/sizes-cost.png" >&2
