#!/usr/bin/env bash
# Behaviour transcripts: the fixed case set of `qvhost transcript` on the .mexglx (natively) and
# on the .mexw32 (through the Windows qvhost under Wine), each held against the golden
# transcript tests/golden/transcript.txt. A difference fails the stage and shows the first
# differing cases. After a deliberate change of behaviour, write the golden file anew:
#   build/linux32/host_tool/qvhost transcript build/linux32/quorvane_sfun_autodoc.mexglx > tests/golden/transcript.txt
set -uo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.." || exit 1
source tools/time-limit.sh
golden=tests/golden/transcript.txt
out=build/transcripts
mkdir -p "$out"

cmake --preset linux32 >/dev/null && cmake --build --preset linux32 -j "$(nproc)" --target qvhost quorvane_sfun_autodoc >/dev/null || exit 1
cmake --preset windows32 >/dev/null && cmake --build --preset windows32 -j "$(nproc)" --target qvhost quorvane_sfun_autodoc >/dev/null || exit 1
qvhost=build/linux32/host_tool/qvhost

total=0 failed=0
# check NAME COMMAND...: writes the transcript with COMMAND, then compares it with the golden one.
check() {
  local name=$1
  shift
  total=$((total + 1))
  local start status ms cases
  start=$(date +%s%N)
  "$@" >"$out/$name.txt"
  status=$?
  ms=$((($(date +%s%N) - start) / 1000000))
  cases=$(grep -c '^case ' "$out/$name.txt")
  printf 'transcript of the %s: %s cases in %d.%03d s\n' "$name" "$cases" $((ms / 1000)) $((ms % 1000))
  if [ "$status" -ne 0 ]; then
    echo "FAIL: qvhost transcript on the $name exited with status $status"
    failed=$((failed + 1))
  fi
  if limited 300 "qvhost compare" "$qvhost" compare --show 3 "$golden" "$out/$name.txt" >"$out/$name.compare"; then
    echo "$name: matches $golden"
  else
    echo "FAIL: the $name answers differently from $golden (- golden, + $name):"
    head -n 200 "$out/$name.compare"
    failed=$((failed + 1))
  fi
}

check mexglx limited 300 "qvhost transcript of the .mexglx" "$qvhost" transcript build/linux32/quorvane_sfun_autodoc.mexglx
# (Under Wine the time limit is wine-run.sh's, QV_WINE_TIMEOUT: 600 s.)
check mexw32 bash -c 'cd build/windows32 && ../../tools/wine-run.sh ./qvhost.exe transcript quorvane_sfun_autodoc.mexw32'

passed=$((total - failed))
echo "$((passed * 100 / total))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
