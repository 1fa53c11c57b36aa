#!/usr/bin/env bash
# Runs the mex_function fuzzer (preset fuzz32) for a given time or number of executions, on a
# working copy of the seed corpus, over one or more worker processes, and reports executions
# per second, total executions and findings. Exits non-zero if anything was found.
#
#   tools/fuzz-long.sh [--time SECONDS | --runs N] [--jobs J] [--keep-corpus DIR]
#
# Findings (crash-*, leak-*, oom-*, timeout-* inputs) are kept in fuzz-findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
time_limit=600 runs="" jobs=1 corpus=""
while [ $# -gt 0 ]; do
  case "$1" in
    --time) time_limit=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --keep-corpus) corpus=$2; shift 2 ;;
    *) echo "usage: $0 [--time SECONDS | --runs N] [--jobs J] [--keep-corpus DIR]" >&2; exit 2 ;;
  esac
done

cmake --preset fuzz32 >/dev/null
cmake --build --preset fuzz32 -j "$(nproc)" --target mex_function_fuzzer >/dev/null
fuzzer=$(pwd)/build/fuzz32/fuzz/mex_function_fuzzer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$corpus" ] || corpus=$work/corpus
mkdir -p "$corpus" fuzz-findings
cp -n call_inputs/corpus/* "$corpus"/ 2>/dev/null || true
findings_before=$(find fuzz-findings -type f | wc -l)

limit=(-max_total_time="$time_limit")
if [ -n "$runs" ]; then
  # -runs counts per process: share the executions out over the workers.
  limit=(-runs=$(( (runs + jobs - 1) / jobs )))
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
flags=("${limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1
       -artifact_prefix="$(pwd)/fuzz-findings/")
echo "fuzz-long: $fuzzer ${flags[*]} -jobs=$jobs -workers=$jobs $corpus"
start=$(date +%s.%N)
status=0
if [ "$jobs" -gt 1 ]; then
  (cd "$work" && "$fuzzer" "${flags[@]}" -jobs="$jobs" -workers="$jobs" "$corpus" >"$work/main.log" 2>&1) || status=$?
  logs=("$work"/fuzz-*.log)
else
  "$fuzzer" "${flags[@]}" "$corpus" >"$work/fuzz-0.log" 2>&1 || status=$?
  logs=("$work/fuzz-0.log")
fi
end=$(date +%s.%N)

total=0
for log in "${logs[@]}"; do
  n=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
  total=$((total + ${n:-0}))
done
seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
findings=$(( $(find fuzz-findings -type f | wc -l) - findings_before ))
errors=$(cat "${logs[@]}" | grep -c -E '^==[0-9]+==ERROR|runtime error|fuzz invariant violated|deadly signal' || true)
echo "fuzz-long: $total executions in $seconds s over $jobs worker(s): $(awk -v n="$total" -v s="$seconds" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }') executions per second"
echo "fuzz-long: corpus now $(find "$corpus" -type f | wc -l) inputs; findings: $findings new file(s) in fuzz-findings/, $errors report(s) in the logs"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ] || [ "$errors" -ne 0 ]; then
  for log in "${logs[@]}"; do grep -B2 -A30 -E '^==[0-9]+==ERROR|runtime error|fuzz invariant violated|deadly signal' "$log" | head -n 80 || true; done
  echo "fuzz-long: FAILED (fuzzer status $status)"
  exit 1
fi
echo "fuzz-long: no findings"
