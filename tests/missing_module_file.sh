#!/usr/bin/env bash
# The end-to-end tests given a module file that is not there (QV_MODULE_FILE names it): they stop
# saying "no such file" and the path, not a reason of some other failure.
#   missing_module_file.sh MISSING_PATH TEST_PROGRAM_COMMAND...
set -u
missing=$1
shift
output=$(QV_MODULE_FILE=$missing "$@" --gtest_filter='HostSizesCall.*' 2>&1)
status=$?
line=$(printf '%s\n' "$output" | tr -d '\r' | grep -F -- "$missing" | head -n 1)
if [ "$status" -ne 0 ] && [ "$line" = "no such file: $missing" ]; then
  echo "ok: no such file: $missing"
  exit 0
fi
echo "FAIL: exit code $status; the line naming the file: ${line:-none}"
printf '%s\n' "$output" | head -n 20
exit 1
