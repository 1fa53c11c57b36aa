#!/usr/bin/env bash
# The Linux suite, the Octave stage's plain run and the .mexglx's behaviour transcript once more,
# with address randomisation off (setarch -R). Every process then has the same layout on every
# run, so a test that leans on where the system maps memory fails every time instead of now and
# then: the stack of a 32-bit process, for one, then always covers 0xFFFF0000. A fault of that
# kind shows in the answers the plain Octave run checks; its run under memcheck (half a minute,
# for memory errors, which the stage has already looked for) is not made again.
set -uo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.." || exit 1
source tools/ctest-summary.sh
source tools/time-limit.sh
start=$(date +%s)
passed=0 failed=0

# count LOG: adds the ctest-style summary line of a run ("N% tests passed, F tests failed out of
# T") to the totals; a run without one counts as one failed test.
count() {
  local total bad
  read -r total bad <<<"$(ctestCounts "$1")"
  if [ -z "$total" ]; then
    failed=$((failed + 1))
    return
  fi
  passed=$((passed + total - bad)) failed=$((failed + bad))
}

# 0x0040000 is ADDR_NO_RANDOMIZE; a sandbox may refuse the personality call that sets it.
if [ "$(setarch -R cat /proc/self/personality 2>/dev/null)" != 00040000 ]; then
  echo "fixed layout: setarch -R cannot turn address randomisation off here; none of these runs was made"
  echo "0% tests passed, 1 tests failed out of 1"
  exit 1
fi

log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
cmake --preset linux32 >/dev/null && cmake --build --preset linux32 -j "$(nproc)" >/dev/null || exit 1

echo "fixed layout: the Linux suite"
setarch -R ctest --preset linux32 -j "$(nproc)" >"$log/linux.log" 2>&1
status=$?
grep -E 'tests passed|\*\*\*Failed|Failed  |Not Run|Skipped' "$log/linux.log"
[ "$status" -eq 0 ] || tail -n 40 "$log/linux.log"
count "$log/linux.log"

echo "fixed layout: the Octave stage's plain run"
setarch -R bash tools/test-stages/15-octave.sh --plain >"$log/octave.log" 2>&1
status=$?
grep -E '^group .*FAIL|^  |^octave: |^memcheck: ' "$log/octave.log"
[ "$status" -eq 0 ] || tail -n 40 "$log/octave.log"
count "$log/octave.log"

echo "fixed layout: the transcript of the .mexglx"
golden=tests/golden/transcript.txt
qvhost=build/linux32/host_tool/qvhost
if limited 300 "qvhost transcript with randomisation off" \
     setarch -R "$qvhost" transcript build/linux32/quorvane_sfun_autodoc.mexglx >"$log/transcript.txt" &&
   limited 300 "qvhost compare" "$qvhost" compare --show 3 "$golden" "$log/transcript.txt" >"$log/transcript.compare"; then
  echo "fixed layout: the transcript matches $golden"
  passed=$((passed + 1))
else
  echo "FAIL: with randomisation off the .mexglx answers differently from $golden (- golden, + fixed layout):"
  head -n 100 "$log/transcript.compare"
  failed=$((failed + 1))
fi

echo "fixed layout: took $(( $(date +%s) - start )) s"
total=$((passed + failed))
echo "$(( 100 * passed / total ))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
