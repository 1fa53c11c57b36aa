#!/usr/bin/env bash
# benchmarks/report.sh, made quick (two cases, one short timing with one repetition, few counted
# calls): it writes a report of the cases it is told to measure, each with every figure and its
# time (one run's, with no repetitions to take a median of), and its plot, where it is told to,
# and leaves the committed report alone; the committed report holds every case the benchmark
# programs have; the plot can be drawn again from a report's table alone.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$project"
committed=$(sha256sum benchmarks/report.md benchmarks/sizes-cost.png)
# The cases of a report's table, by name; and those whose row holds every figure.
casesOf() { grep -oE '^\| (method|sizes)_[A-Za-z0-9_]+ \|' "$1" | cut -d' ' -f2 | LC_ALL=C sort; }
completeCasesOf() {
  grep -E '^\| [a-z][A-Za-z0-9_]+( \| -?[0-9.]+){9} \([0-9]+ \+ [0-9]+\) \|$' "$1" | cut -d' ' -f2 | LC_ALL=C sort
}
# A method call and a sizes call whose name is the start of others' (D1: D10, D100, D1000).
quickCases="method_104_outputs sizes_cmdline_D1"
wanted=$(tr ' ' '\n' <<<"$quickCases" | LC_ALL=C sort)

run_in=$scratch QV_BENCH_CASES=$quickCases QV_BENCH_REPETITIONS=1 QV_BENCH_MIN_TIME=0.001 QV_CALLGRIND_N1=10 \
  QV_CALLGRIND_N2=20 QV_WINDOWS_ROUNDS=1 QV_WINDOWS_CALLS=1000 \
  expect "report.sh --out, a quick report of two cases" 0 "*" bash "$project/benchmarks/report.sh" --out quick
if [ "$(casesOf "$scratch/quick/report.md")" = "$wanted" ] && [ "$(completeCasesOf "$scratch/quick/report.md")" = "$wanted" ]; then
  pass "report.sh: the cases it was told to measure, each with every figure"
else
  flunk "report.sh: the cases it was told to measure, each with every figure" \
    "$(grep -E '^\| (method|sizes)_' "$scratch/quick/report.md" 2>/dev/null | tr '\n' ' ')"
fi
# With one repetition there is no median: each time is the one run's, never 0.
zeros=$(awk -F'|' '$2 ~ /^ (method|sizes)_/ && ($3 + 0 <= 0 || $4 + 0 <= 0) { print $2 }' "$scratch/quick/report.md")
[ -z "$zeros" ] && pass "report.sh with one repetition: every case timed" ||
  flunk "report.sh with one repetition: every case timed" "no time for$(tr '\n' ' ' <<<"$zeros")"
# A PNG file starts with its 8-byte signature.
[ "$(od -An -tx1 -N 8 "$scratch/quick/sizes-cost.png" 2>/dev/null | tr -d ' \n')" = 89504e470d0a1a0a ] \
  && pass "report.sh: the plot beside it" || flunk "report.sh: the plot beside it" "no PNG file at $scratch/quick/sizes-cost.png"
[ "$(sha256sum benchmarks/report.md benchmarks/sizes-cost.png)" = "$committed" ] \
  && pass "report.sh: the committed report untouched" || flunk "report.sh: the committed report untouched" "it changed"
QV_BENCH_CASES="method_104_outputs sizes_cmdline_D2" QV_BENCH_REPETITIONS=2 QV_BENCH_MIN_TIME=0.001 \
  expect "report.sh told to measure a case there is not" 2 "*" bash benchmarks/report.sh --out "$scratch/none"
grep -qx 'callgrind.sh: no case sizes_cmdline_D2' <<<"$err" \
  || flunk "report.sh told to measure a case there is not: says which" "stderr: $(head -c 300 <<<"$err")"

# Every case of the benchmark programs (built by report.sh above), each with every figure, in the
# committed report.
benchmarks=build/linux32/benchmarks
counted=$("$benchmarks/callgrind_driver" list | LC_ALL=C sort)
timed=$("$benchmarks/call_benchmarks" --benchmark_list_tests | sed -E 's,^(module|floor)/,,' | LC_ALL=C sort -u)
if [ -n "$counted" ] && [ "$counted" = "$timed" ] && [ "$(casesOf benchmarks/report.md)" = "$counted" ] &&
   [ "$(completeCasesOf benchmarks/report.md)" = "$counted" ]; then
  pass "the committed report: every case of the benchmark programs"
else
  flunk "the committed report: every case of the benchmark programs" \
    "$(diff <(echo "$counted") <(casesOf benchmarks/report.md) | tr '\n' ' ')"
fi

expect "plot-sizes.sh on the committed report" 0 "" bash benchmarks/plot-sizes.sh benchmarks/report.md "$scratch/again.png"
grep '^| method_' benchmarks/report.md >"$scratch/methods-only.md"
expect "plot-sizes.sh on a report without sizes rows" 1 "^plot-sizes: .* has no sizes_cmdline_D rows$" \
  bash benchmarks/plot-sizes.sh "$scratch/methods-only.md" "$scratch/none.png"
expect "report.sh with an unknown argument" 2 "^report: unknown option --refrsh; usage: " bash benchmarks/report.sh --refrsh
finish
