#!/usr/bin/env bash
# The tools at their edges (tools/tests/*-tests.sh): what the Wine wrapper, the long fuzz run, the
# release, the benchmark report and the protections check do with arguments a user may give them.
# Each check is one test.
set -uo pipefail
cd "$(dirname "$0")/../.."
source tools/time-limit.sh
passed=0 failed=0
for script in tools/tests/*-tests.sh; do
  log=$(mktemp)
  echo "tools: $script"
  # Each command a script runs has a limit of its own (tools/tests/lib.sh); this one is the
  # script's as a whole.
  limited 900 "$script" bash "$script" >"$log" 2>&1
  status=$?
  cat "$log"
  ok=$(grep -c '^ok: ' "$log") bad=$(grep -c '^FAIL: ' "$log")
  # A script that fails without naming a failed check broke down: one failure more.
  [ "$status" -eq 0 ] || [ "$bad" -gt 0 ] || { echo "FAIL: $script ended with exit code $status"; bad=1; }
  passed=$((passed + ok)) failed=$((failed + bad))
  rm -f "$log"
done
total=$((passed + failed))
echo "$(( total == 0 ? 0 : 100 * passed / total ))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ] && [ "$total" -gt 0 ]
