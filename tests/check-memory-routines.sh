#!/usr/bin/env bash
# The module's memcpy and memset call nothing: a compiler that turned their loops back into
# calls of memcpy or memset would make them call themselves for ever.
#   check-memory-routines.sh OBJDUMP ARCHIVE
set -euo pipefail
source "$(dirname "$0")/../tools/cli.sh"
cliSetup check-memory-routines "bash tests/check-memory-routines.sh OBJDUMP ARCHIVE"
case "${1:-}" in -*) cliOption "$1" ;; esac
[ $# -eq 2 ] || cliUsageError "an OBJDUMP and an ARCHIVE are needed"
dump=$("$1" -d "$2")
grep -q '<_\?memcpy>:' <<<"$dump" && grep -q '<_\?memset>:' <<<"$dump" || { echo "FAIL: $2 lacks memcpy or memset"; exit 1; }
calls=$(grep -E '\scall[lw]?\s' <<<"$dump" || true)
if [ -n "$calls" ]; then
  echo "FAIL: the memory routines make calls:"
  echo "$calls"
  exit 1
fi
echo "OK: memcpy and memset call nothing"
