#!/usr/bin/env bash
# Runs every test stage in tools/test-stages in order (each builds what it needs and runs one
# suite), then prints one total over all of them: passed, skipped (a test that could not run
# here and said so; ctest counts it among the passed) and failed. Exits non-zero if any stage
# failed. A stage still running after 30 minutes is ended and fails (its own programs and tests
# have limits of their own, far below that: this one is for what they do not cover, a build).
set -uo pipefail
source "$(dirname "$0")/cli.sh"
cliSetup run-tests "bash tools/run-tests.sh"
cliNoArguments "$@"
cd "$(dirname "$0")/.." || exit 1
buildLock "$(pwd)"
source tools/ctest-summary.sh
source tools/time-limit.sh
logdir=$(mktemp -d)
passed=0 skipped=0 failed=0 broken=()
for stage in tools/test-stages/*.sh; do
  name=$(basename "$stage" .sh)
  echo "==== test stage: $name"
  limited 1800 "test stage $name" bash "$stage" 2>&1 | tee "$logdir/$name.log"
  status=${PIPESTATUS[0]}
  read -r total bad <<<"$(ctestCounts "$logdir/$name.log")"
  if [ -n "$total" ]; then
    passed=$((passed + total - bad)); failed=$((failed + bad))
  fi
  # ctest's list of the tests that did not run, "  21 - Suite.Name (Skipped)", each test once
  # (ctest may show the list twice).
  notRun=$(grep -E '^[[:space:]]*[0-9]+ - .+ \(Skipped\)$' "$logdir/$name.log" | sort -u | wc -l)
  skipped=$((skipped + notRun)); passed=$((passed - notRun))
  if [ "$status" -ne 0 ]; then broken+=("$name"); [ -z "$total" ] && failed=$((failed + 1)); fi
done
rm -rf "$logdir"
echo
[ ${#broken[@]} -eq 0 ] || echo "failed stages: ${broken[*]}"
echo "total: $passed passed, $skipped skipped, $failed failed"
[ ${#broken[@]} -eq 0 ]
