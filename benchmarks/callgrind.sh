#!/usr/bin/env bash
# Instructions per call of every benchmarked case and its floor, counted by valgrind's callgrind,
# and the blocks a module call takes from the host allocator. Deterministic: the same binaries
# give the same counts on any machine.
#
#   benchmarks/callgrind.sh [BUILD_DIR] > figures.tsv      (BUILD_DIR defaults to build/linux32;
#                                                          it must hold the built callgrind_driver)
#
# Each side of each case runs N1 and N2 times under callgrind, counting the calls only; one
# call costs (total(N2) - total(N1)) / (N2 - N1). "host" is the part spent in the host library
# (the stand-in and the C and C++ runtime it calls); "own" is the rest: the host's loop and
# indirect call, the entry point and what it runs.
# Output columns: case side instr_per_call host_instr_per_call own_instr_per_call blocks callocs matrices
# QV_BENCH_CASES (names separated by spaces) counts those cases alone, in that order.
set -euo pipefail
source "$(dirname "$0")/../tools/cli.sh"
cliSetup callgrind "bash benchmarks/callgrind.sh [BUILD_DIR] > figures.tsv"
build=""
case "${1:-}" in
  -*) cliOption "$1" ;;
esac
[ $# -le 1 ] || cliUsageError "one BUILD_DIR at most"
# A BUILD_DIR is named from the caller's folder.
if [ -n "${1:-}" ]; then
  [ -d "$1" ] || cliUsageError "no such build folder: $1"
  build=$(cd "$1" && pwd)
fi
cd "$(dirname "$0")/.."
build=${build:-build/linux32}
driver=$build/benchmarks/callgrind_driver
n1=${QV_CALLGRIND_N1:-1000}
n2=${QV_CALLGRIND_N2:-3000}
[ -x "$driver" ] || { echo "callgrind.sh: $driver not built (cmake --build --preset linux32)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed (tools/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "<total> <host>" for one callgrind output file: the self cost of every function, summed
# by the object it lies in (the "ob=" context of its "fn=" lines; a "calls=" line is followed by
# the callee's inclusive cost, which is skipped).
counts() {
  awk '
    /^totals:/ { total = $2 }
    /^ob=/ {
      id = $1; sub(/^ob=/, "", id); name = $0; sub(/^ob=\([0-9]+\) ?/, "", name)
      if (name != "") names[id] = name
      object = names[id]; next
    }
    /^cob=/ {
      id = $1; sub(/^cob=/, "", id); name = $0; sub(/^cob=\([0-9]+\) ?/, "", name)
      if (name != "") names[id] = name
      next
    }
    /^calls=/ { skip = 1; next }
    /^[0-9+*-]/ {
      if (skip) { skip = 0; next }
      if (object ~ /(libquorvane_host_standin\.so|libc\.so|libstdc\+\+|libgcc_s|ld-linux|libm\.so)/) host += $NF
    }
    END { printf "%d %d\n", total, host }' "$1"
}

echo -e "case\tside\tinstr_per_call\thost_instr_per_call\town_instr_per_call\tblocks\tcallocs\tmatrices"
cases=$("$driver" list)
if [ -n "${QV_BENCH_CASES:-}" ]; then
  for name in $QV_BENCH_CASES; do
    grep -qxF -- "$name" <<<"$cases" || { echo "callgrind.sh: no case $name" >&2; exit 2; }
  done
  cases=$QV_BENCH_CASES
fi
for case in $cases; do
  read -r _ _ blocks _ callocs _ matrices _ < <("$driver" blocks "$case")
  for side in floor module; do
    for n in $n1 $n2; do
      valgrind --tool=callgrind --collect-atstart=no --compress-strings=yes --callgrind-out-file="$work/$n.out" \
        "$driver" run "$case" "$side" "$n" >/dev/null 2>"$work/log" ||
        { cat "$work/log" >&2; echo "callgrind.sh: $case $side failed" >&2; exit 1; }
    done
    read -r t1 h1 < <(counts "$work/$n1.out")
    read -r t2 h2 < <(counts "$work/$n2.out")
    awk -v c="$case" -v s="$side" -v t1="$t1" -v t2="$t2" -v h1="$h1" -v h2="$h2" -v n=$((n2 - n1)) \
        -v b="$blocks" -v a="$callocs" -v m="$matrices" 'BEGIN {
      t = (t2 - t1) / n; h = (h2 - h1) / n
      if (s == "floor") { b = "-"; a = "-"; m = "-" }
      printf "%s\t%s\t%.1f\t%.1f\t%.1f\t%s\t%s\t%s\n", c, s, t, h, t - h, b, a, m }'
  done
done
