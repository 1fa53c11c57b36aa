#!/usr/bin/env bash
# Runs the mex_function fuzzer (preset fuzz32) for a given time or number of executions, on a
# working copy of the seed corpus, over one or more worker processes, shows its progress every so
# often, and reports executions per second, total executions and findings. With --differential,
# the corpus it grew and then 100,000 seeded random cases go on through tools/differential.sh:
# the .mexglx, the mingw .mexw32 and the release .mexw32 held to one another.
#
#   tools/fuzz-long.sh [--time SECONDS | --runs N] [--jobs J] [--keep-corpus DIR] [--progress SECONDS] [--differential]
#
# Findings (crash-*, leak-*, oom-*, timeout-* inputs) are kept in fuzz-findings/ of the project.
# Exit codes: 0 no findings, 1 findings (or the fuzzer failed, or the module files differ), 2 usage,
# 3 the fuzzer (or a module file) did not build.
set -euo pipefail
source "$(dirname "$0")/cli.sh"
cliSetup fuzz-long "tools/fuzz-long.sh [--time SECONDS | --runs N] [--jobs J] [--keep-corpus DIR] [--progress SECONDS] [--differential]"
caller=$(pwd)  # a relative --keep-corpus is named from here
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
  echo "usage: $cliSynopsis"
  echo "  --time SECONDS      stop after this long (default 600; 1 to $mostSeconds)"
  echo "  --runs N            stop after N executions in all, shared out over the workers (instead of --time;"
  echo "                      1 to $mostRuns); each worker first runs every input of its corpus once, and does at"
  echo "                      least that many"
  echo "  --jobs J            worker processes (default 1; 1 to $mostJobs)"
  echo "  --keep-corpus DIR   grow and keep the corpus in DIR (made if missing, seeded from call_inputs/corpus/);"
  echo "                      without it the corpus is a temporary copy of the seeds"
  echo "  --progress SECONDS  a progress line this often (default 30; 0 for none; at most $mostSeconds)"
  echo "  --differential      then the corpus and 100000 seeded random cases through the .mexglx, the mingw"
  echo "                      .mexw32 and the release .mexw32 (tools/differential.sh, with --jobs J: at most"
  echo "                      $mostDifferentialJobs with it)"
  echo "Findings land in $root/fuzz-findings/; the exit code is 1 if there are any."
  echo "Exit codes: 0 no findings, 1 findings (or the fuzzer failed, or the module files differ), 2 usage,"
  echo "3 the fuzzer (or a module file) did not build."
}
# The largest values: the fuzzer reads its time limit as an int, its runs as a 64-bit count.
mostSeconds=2147483647 mostRuns=999999999999999999 mostJobs=1024
# tools/differential.sh's most sets at a time: more jobs with --differential is refused before fuzzing.
mostDifferentialJobs=256

time_limit="" runs="" jobs=1 corpus="" every=30 differential=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --differential) differential=1; shift; continue ;;
  esac
  cliTake "--time|--runs|--jobs|--keep-corpus|--progress" "$@"
  shift 2
  case "$option" in
    --time) time_limit=$(cliCount "$option" "$value" 1 "$mostSeconds") ;;
    --runs) runs=$(cliCount "$option" "$value" 1 "$mostRuns") ;;
    --jobs) jobs=$(cliCount "$option" "$value" 1 "$mostJobs") ;;
    --progress) every=$(cliCount "$option" "$value" 0 "$mostSeconds") ;;
    --keep-corpus) [ -n "$value" ] || cliUsageError "--keep-corpus needs a folder"
      [ "${value:0:1}" = / ] || value=$caller/$value
      corpus=$value ;;
  esac
done
[ -z "$time_limit" ] || [ -z "$runs" ] || cliUsageError "give --time or --runs, not both"
[ -n "$runs" ] || time_limit=${time_limit:-600}
[ -z "$differential" ] || [ "$jobs" -le "$mostDifferentialJobs" ] ||
  cliUsageError "--differential takes --jobs up to $mostDifferentialJobs (the most tools/differential.sh runs at a time), not $jobs"
# The corpus folder is the user's: it must be one, or be made, before anything is built.
if [ -n "$corpus" ]; then
  [ ! -e "$corpus" ] || [ -d "$corpus" ] || cliUsageError "--keep-corpus $corpus is not a folder"
  problem=$(LC_ALL=C mkdir -p -- "$corpus" 2>&1) || cliUsageError "--keep-corpus $corpus cannot be made (${problem##*: })"
  [ -w "$corpus" ] || cliUsageError "--keep-corpus $corpus cannot be written to"
fi

buildLock "$root"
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
  goal="until $runs executions"
else
  goal="of $time_limit s"
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# Each fuzzing process keeps its count of executions in $work/progress (see the fuzz target).
export QV_FUZZ_PROGRESS_DIR=$work/progress
flags=(-timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1
       -artifact_prefix="$(pwd)/fuzz-findings/")
report_pattern='^==[0-9]+==ERROR|runtime error|fuzz invariant violated|deadly signal'
# Each worker's limit: the time, or its share of the executions (-runs counts those of one
# process, the corpus's inputs it runs first included), the shares adding up to --runs.
limits=()
for ((i = 0; i < jobs; ++i)); do
  if [ -z "$runs" ]; then limits+=("-max_total_time=$time_limit")
  elif [ $((runs / jobs + (i < runs % jobs))) -gt 0 ]; then limits+=("-runs=$((runs / jobs + (i < runs % jobs)))"); fi
done
echo "fuzz-long: ${#limits[@]} worker(s) of $fuzzer ${flags[*]} ${limits[0]} $corpus"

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
status=0 workers=() logs=()
# An interrupt ends the workers (which, started in the background, do not see a terminal's).
stopWorkers() {
  [ ${#workers[@]} -eq 0 ] || kill -TERM "${workers[@]}" 2>/dev/null || true
  [ -z "$progress_pid" ] || kill -TERM "$progress_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  echo "fuzz-long: interrupted (SIG$1)" >&2
  if [ "$1" = INT ]; then exit 130; else exit 143; fi
}
trap 'stopWorkers INT' INT
trap 'stopWorkers TERM' TERM
for i in "${!limits[@]}"; do
  # The workers share the corpus folder, each taking up what the others add to it.
  (cd "$work" && exec "$fuzzer" "${flags[@]}" "${limits[$i]}" "$corpus" >"$work/fuzz-$i.log" 2>&1) &
  workers+=($!) logs+=("$work/fuzz-$i.log")
done
for pid in "${workers[@]}"; do wait "$pid" || status=$?; done
workers=()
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
counted=""
[ -z "$runs" ] || [ "$total" -eq "$runs" ] ||
  counted=" (more than --runs $runs: each worker first runs every input of its corpus once, $(awk '$2 == "INITED" { sub(/^#/, "", $1); n += $1 } END { print n + 0 }' "${logs[@]}") of them)"
echo "fuzz-long: $total executions in $seconds s over ${#logs[@]} worker(s): $(awk -v n="$total" -v s="$seconds" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }') executions per second$counted"
kept="in $corpus/"
[ "$corpus" != "$work/corpus" ] || kept="(a copy of the seeds, not kept)"
echo "fuzz-long: corpus now $(find "$corpus" -type f | wc -l) inputs $kept; findings: $findings new file(s) in $root/fuzz-findings/, $errors report(s) in the logs"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ] || [ "$errors" -ne 0 ]; then
  for log in "${logs[@]}"; do grep -B2 -A30 -E "$report_pattern" "$log" | head -n 80 || true; done
  echo "fuzz-long: FAILED (fuzzer status $status); the inputs found are in $root/fuzz-findings/"
  exit 1
fi
echo "fuzz-long: no findings"
if [ -n "$differential" ]; then
  echo "fuzz-long: the corpus and seeded random cases through the three module files (tools/differential.sh)"
  bash tools/differential.sh --corpus "$corpus" --jobs "$jobs"
fi
