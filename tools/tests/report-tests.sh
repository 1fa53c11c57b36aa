#!/usr/bin/env bash
# benchmarks/report.sh, made quick (one short timing, few counted calls): it writes a report with
# every case, each with its time, and its plot where it is told to and leaves the committed
# report alone; the plot can be drawn again from a report's table alone.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$project"
committed=$(sha256sum benchmarks/report.md benchmarks/sizes-cost.png)
# The cases of a report's table, by name.
casesOf() { grep -oE '^\| (method|sizes)_[A-Za-z0-9_]+ \| [0-9.]+ \|' "$1" | cut -d' ' -f2 | LC_ALL=C sort; }

run_in=$scratch QV_BENCH_REPETITIONS=1 QV_BENCH_MIN_TIME=0.001 QV_CALLGRIND_N1=10 QV_CALLGRIND_N2=20 QV_WINDOWS_ROUNDS=1 QV_WINDOWS_CALLS=1000 \
  expect "report.sh --out, a quick report" 0 "*" bash "$project/benchmarks/report.sh" --out quick
if [ "$(casesOf "$scratch/quick/report.md")" = "$(casesOf benchmarks/report.md)" ]; then
  pass "report.sh: the cases of the committed report, each with its figures"
else
  flunk "report.sh: the cases of the committed report, each with its figures" \
    "$(diff <(casesOf benchmarks/report.md) <(casesOf "$scratch/quick/report.md") | tr '\n' ' ')"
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

expect "plot-sizes.sh on the committed report" 0 "" bash benchmarks/plot-sizes.sh benchmarks/report.md "$scratch/again.png"
grep '^| method_' benchmarks/report.md >"$scratch/methods-only.md"
expect "plot-sizes.sh on a report without sizes rows" 1 "^plot-sizes: .* has no sizes_cmdline_D rows$" \
  bash benchmarks/plot-sizes.sh "$scratch/methods-only.md" "$scratch/none.png"
expect "report.sh with an unknown argument" 2 "^report: unknown option --refrsh; usage: " bash benchmarks/report.sh --refrsh
finish
