#!/usr/bin/env bash
# Valgrind memcheck over the test executables of the linux32 build, the build that ships: any
# invalid access, use of undefined bytes or leak fails the stage. Reuses the linux32 build.
set -euo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.."
source tools/time-limit.sh
start=$(date +%s)
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)"
# Every GoogleTest executable that ctest runs, each run once as a whole under valgrind.
mapfile -t tests < <(ctest --test-dir build/linux32 --show-only=json-v1 | python3 -c '
import json, sys
seen = []
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or [""]
    exe = command[0]
    if "--gtest_filter" in " ".join(command) or any(a.startswith("--gtest") for a in command):
        if exe not in seen: seen.append(exe)
print("\n".join(seen))')
[ -n "${tests[0]:-}" ] || tests=(build/linux32/tests/unit_tests build/linux32/tests/dispatch_unit_tests build/linux32/tests/module_tests)
logdir=$(mktemp -d)
trap 'rm -rf "$logdir"' EXIT
pids=()
for exe in "${tests[@]}"; do
  name=$(basename "$exe")
  limited 600 "$name under valgrind" valgrind --tool=memcheck --error-exitcode=1 --suppressions=tests/memcheck.supp --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
           --track-origins=yes --show-leak-kinds=definite,indirect,possible --num-callers=30 \
           --log-file="$logdir/$name.valgrind" "$exe" --gtest_brief=1 >"$logdir/$name.out" 2>&1 &
  pids+=($!)
done
failed=0 passed=0
for i in "${!tests[@]}"; do
  name=$(basename "${tests[$i]}")
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    echo "valgrind: $name clean ($(grep -m1 -o 'ERROR SUMMARY: [0-9]* errors' "$logdir/$name.valgrind"))"
  else
    failed=$((failed + 1))
    echo "valgrind: $name FAILED"
    tail -n 40 "$logdir/$name.out"
    cat "$logdir/$name.valgrind"
  fi
done
echo "valgrind: took $(( $(date +%s) - start )) s"
# Summary in ctest's form, so the runner counts one test per executable.
total=$((passed + failed))
echo "$(( total == 0 ? 0 : 100 * passed / total ))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
