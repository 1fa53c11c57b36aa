#!/usr/bin/env bash
# The tools at their edges (tools/tests/*-tests.sh): what the Wine wrapper, the long fuzz run, the
# release, the benchmark report and the protections check do with arguments a user may give them;
# every tool's --help and usage errors; the build folder's lock; and the commands the README and
# its pages show, on a fresh clone. Each check is one test. The tests that work only in a clone
# or copy of their own run alongside the others; the rest, which build in this tree, one by one.
set -uo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.." || exit 1
source tools/time-limit.sh
alongside="tools/tests/doc-commands-tests.sh tools/tests/arguments-tests.sh"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
declare -A pids=()
for script in $alongside; do
  limited 1800 "$script" bash "$script" >"$logs/$(basename "$script").log" 2>&1 &
  pids[$script]=$!
done
for script in tools/tests/*-tests.sh; do
  [[ " $alongside " == *" $script "* ]] && continue
  # Each command a script runs has a limit of its own (tools/tests/lib.sh); this one is the
  # script's as a whole.
  limited 900 "$script" bash "$script" >"$logs/$(basename "$script").log" 2>&1
  echo $? >"$logs/$(basename "$script").status"
done
for script in "${!pids[@]}"; do
  wait "${pids[$script]}"
  echo $? >"$logs/$(basename "$script").status"
done
passed=0 failed=0
for script in tools/tests/*-tests.sh; do
  log=$logs/$(basename "$script").log
  status=$(cat "$logs/$(basename "$script").status")
  echo "tools: $script"
  cat "$log"
  ok=$(grep -c '^ok: ' "$log") bad=$(grep -c '^FAIL: ' "$log")
  # A script that fails without naming a failed check broke down: one failure more.
  [ "$status" -eq 0 ] || [ "$bad" -gt 0 ] || { echo "FAIL: $script ended with exit code $status"; bad=1; }
  passed=$((passed + ok)) failed=$((failed + bad))
done
total=$((passed + failed))
echo "$(( total == 0 ? 0 : 100 * passed / total ))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ] && [ "$total" -gt 0 ]
