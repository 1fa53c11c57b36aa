#!/usr/bin/env bash
# Runs the mex_function fuzzer (preset fuzz32) for a given time or number of executions, on a
# working copy of the seed corpus, over one or more worker processes, shows its progress every so
# often, and reports executions per second, total executions and findings.
#
#   tools/fuzz-long.sh [--time SECONDS | --runs N] [--jobs J] [--keep-corpus DIR] [--progress SECONDS]
#
# Findings (crash-*, leak-*, oom-*, timeout-* inputs) are kept in fuzz-findings/.
# Exit codes: 0 no findings, 1 findings (or the fuzzer failed), 2 usage, 3 the fuzzer did not build.
set -euo pipefail
caller=$(pwd)  # a relative --keep-corpus is named from here
cd "$(dirname "$0")/.."

synopsis="usage: tools/fuzz-long.sh [--time SECONDS | --runs N] [--jobs J] [--keep-corpus DIR] [--progress SECONDS]"
usage() {
  echo "$synopsis"
  echo "  --time SECONDS      stop after this long (default 600)"
  echo "  --runs N            stop after N executions in all, shared out over the workers (instead of --time)"
  echo "  --jobs J            worker processes (default 1)"
  echo "  --keep-corpus DIR   grow and keep the corpus in DIR (made if missing, seeded from call_inputs/corpus/);"
  echo "                      without it the corpus is a temporary copy of the seeds"
  echo "  --progress SECONDS  a progress line this often (default 30; 0 for none)"
  echo "Findings land in fuzz-findings/; the exit code is 1 if there are any."
}
fail() { echo "fuzz-long: $*" >&2; echo "$synopsis (--help for more)" >&2; exit 2; }
# A whole number of at least LEAST, in decimal digits alone (no sign, no unit; below 10^18).
count() {
  local option=$1 value=$2 least=$3
  [[ $value =~ ^[0-9]{1,18}$ ]] && [ $((10#$value)) -ge "$least" ] \
    || fail "$option takes a whole number of at least $least, not '$value'"
  echo $((10#$value))
}

time_limit="" runs="" jobs=1 corpus="" every=30
while [ $# -gt 0 ]; do
  option=$1
  case "$option" in
    -h|--help) usage; exit 0 ;;
    --time|--runs|--jobs|--keep-corpus|--progress)
      [ $# -ge 2 ] || fail "$option needs a value"
      value=$2
      shift 2 ;;
    *) fail "unknown argument '$option'" ;;
  esac
  case "$option" in
    --time) time_limit=$(count "$option" "$value" 1) ;;
    --runs) runs=$(count "$option" "$value" 1) ;;
    --jobs) jobs=$(count "$option" "$value" 1) ;;
    --progress) every=$(count "$option" "$value" 0) ;;
    --keep-corpus) [ -n "$value" ] || fail "--keep-corpus needs a folder"
      [ "${value:0:1}" = / ] || value=$caller/$value
      corpus=$value ;;
  esac
done
[ -z "$time_limit" ] || [ -z "$runs" ] || fail "give --time or --runs, not both"
[ -n "$runs" ] || time_limit=${time_limit:-600}

if ! { cmake --preset fuzz32 >/dev/null && cmake --build --preset fuzz32 -j "$(nproc)" --target mex_function_fuzzer >/dev/null; }; then
  echo "fuzz-long: the fuzzer (preset fuzz32) did not build" >&2
  exit 3
fi
fuzzer=$(pwd)/build/fuzz32/fuzz/mex_function_fuzzer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "$corpus" ] || corpus=$work/corpus
mkdir -p "$corpus" fuzz-findings "$work/progress"
# The workers run in $work: the corpus is named by its full path.
corpus=$(cd "$corpus" && pwd)
cp -n call_inputs/corpus/* "$corpus"/ 2>/dev/null || true
findings_before=$(find fuzz-findings -type f | wc -l)

if [ -n "$runs" ]; then
  # -runs counts per process: share the executions out over the workers.
  limit=(-runs=$(( (runs + jobs - 1) / jobs )))
  goal="until $runs executions"
else
  limit=(-max_total_time="$time_limit")
  goal="of $time_limit s"
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# Each fuzzing process keeps its count of executions in $work/progress (see the fuzz target).
export QV_FUZZ_PROGRESS_DIR=$work/progress
flags=("${limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1
       -artifact_prefix="$(pwd)/fuzz-findings/")
report_pattern='^==[0-9]+==ERROR|runtime error|fuzz invariant violated|deadly signal'
echo "fuzz-long: $fuzzer ${flags[*]} -jobs=$jobs -workers=$jobs $corpus"

# Every EVERY seconds until the run ends: time, executions so far, corpus size, findings so far.
progress() {
  local began=$1 next=$every now executions reports
  while [ ! -e "$work/done" ]; do
    sleep 1
    now=$(( $(date +%s) - began ))
    [ "$now" -ge "$next" ] || continue
    next=$((next + every))
    executions=$({ cat "$work/progress"/executions.* 2>/dev/null || true; } | awk '{ n += $1 } END { printf "%.0f", n }')
    reports=$({ cat "$work"/fuzz-*.log 2>/dev/null || true; } | grep -c -E "$report_pattern" || true)
    echo "fuzz-long: after $now s ($goal): $executions executions, corpus $(find "$corpus" -type f | wc -l) inputs," \
         "findings so far: $(( $(find fuzz-findings -type f | wc -l) - findings_before )) file(s), $reports report(s)"
  done
}

start=$(date +%s.%N)
progress_pid=""
if [ "$every" -gt 0 ]; then progress "$(date +%s)" & progress_pid=$!; fi
status=0
if [ "$jobs" -gt 1 ]; then
  (cd "$work" && "$fuzzer" "${flags[@]}" -jobs="$jobs" -workers="$jobs" "$corpus" >"$work/main.log" 2>&1) || status=$?
  logs=("$work"/fuzz-*.log)
else
  "$fuzzer" "${flags[@]}" "$corpus" >"$work/fuzz-0.log" 2>&1 || status=$?
  logs=("$work/fuzz-0.log")
fi
end=$(date +%s.%N)
touch "$work/done"
[ -z "$progress_pid" ] || wait "$progress_pid"

total=0
for log in "${logs[@]}"; do
  n=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
  total=$((total + ${n:-0}))
done
seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
findings=$(( $(find fuzz-findings -type f | wc -l) - findings_before ))
errors=$(cat "${logs[@]}" | grep -c -E "$report_pattern" || true)
echo "fuzz-long: $total executions in $seconds s over $jobs worker(s): $(awk -v n="$total" -v s="$seconds" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }') executions per second"
echo "fuzz-long: corpus now $(find "$corpus" -type f | wc -l) inputs; findings: $findings new file(s) in fuzz-findings/, $errors report(s) in the logs"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ] || [ "$errors" -ne 0 ]; then
  for log in "${logs[@]}"; do grep -B2 -A30 -E "$report_pattern" "$log" | head -n 80 || true; done
  echo "fuzz-long: FAILED (fuzzer status $status)"
  exit 1
fi
echo "fuzz-long: no findings"
