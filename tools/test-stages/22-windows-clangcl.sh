#!/usr/bin/env bash
# The clang-cl build of the .mexw32 (preset windows32-clangcl, the build the release ships),
# held to what the mingw build is held to: the form test and the memory routines' check, the
# Windows suite's end-to-end tests under Wine (the windows32 tree's programs, told by
# QV_MODULE_FILE to load this module file), and the golden behaviour transcript; and its
# protections at work (tests/windows/protection_tests.cpp). All of them under the module's own
# guard check and again under the test host's enforcing one.
set -uo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.." || exit 1
source tools/ctest-summary.sh
source tools/time-limit.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset windows32-clangcl >/dev/null && cmake --build --preset windows32-clangcl -j "$jobs" >/dev/null || exit 1
cmake --preset windows32 >/dev/null && cmake --build --preset windows32 -j "$jobs" >/dev/null || exit 1
cmake --preset linux32 >/dev/null && cmake --build --preset linux32 -j "$jobs" --target qvhost >/dev/null || exit 1
tree=$PWD/build/windows32-clangcl
module=$tree/quorvane_sfun_autodoc.mexw32
out=build/transcripts
mkdir -p "$out"

passed=0 failed=0
# counted PASSED FAILED WHAT: adds a suite's counts; a suite that counted nothing has failed.
counted() {
  local good=${1:-0} bad=${2:-0}
  [ $((good + bad)) -gt 0 ] || bad=1
  passed=$((passed + good)) failed=$((failed + bad))
  if [ "$bad" -eq 0 ]; then echo "clang-cl: $3: $good passed"; else echo "clang-cl: FAIL: $3: $bad failed, $good passed"; fi
}
# check WHAT COMMAND...: one check that passes when the command does.
check() {
  local what=$1
  shift
  if "$@"; then counted 1 0 "$what"; else counted 0 1 "$what"; fi
}

check "form of the module file" limited 120 "the form check" bash tests/windows/check-module-form.sh pe i686-w64-mingw32-objdump "$module"
check "memory routines" limited 120 "the memory routines' check" bash tests/check-memory-routines.sh llvm-objdump-14 "$tree/quorvane_memory_routines.lib"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The Windows programs below end, saying so, if still running after wine-run.sh's time limit
# (QV_WINE_TIMEOUT, 600 s); ctest's tests each have their own.

# Each suite twice: under the module's own guard check, as Wine and any process that does not
# enforce the guard leave it, and under the test host's enforcing check (QV_GUARD=enforce,
# host_standin/guard_enforcement.h), as a process that enforces it has the system's.
for guard in own enforcing; do
  enforce="" inPlace="the module's own guard check in place in both test programs" transcript=$out/mexw32-clangcl.txt
  if [ "$guard" = enforcing ]; then
    enforce=enforce inPlace="the enforcing guard check in place in both test programs, and consulted"
    transcript=$out/mexw32-clangcl-enforced.txt
  fi
  QV_GUARD=$enforce QV_MODULE_FILE=$module ctest --test-dir build/windows32 -L end_to_end -j "$jobs" --output-on-failure >"$log" 2>&1
  grep -E ' \(Skipped\)$' "$log" || true  # for the total of skipped tests
  read -r total bad <<<"$(ctestCounts "$log")"
  [ "${bad:-1}" -eq 0 ] || tail -n 60 "$log"
  counted $((${total:-0} - ${bad:-0})) "${bad:-0}" "end-to-end tests of the windows32 build on it, $guard guard check"
  # Both test programs (the mingw libmex's and the throwing one's) saw the check they were given.
  seen=$(grep -cE 'GuardCheck\.IsTheEnforcingOneWhenTheHostAsksForItAndSeesTheModulesCalls \.+ +Passed' "$log")
  check "$inPlace" test "$seen" -eq 2

  (cd build/windows32 && QV_GUARD=$enforce QV_MODULE_FILE=$module ../../tools/wine-run.sh ./protection_tests.exe) >"$log" 2>&1
  good=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log")
  bad=$(sed -nE 's/^ *([0-9]+) FAILED TESTS?$/\1/p' "$log")
  [ "${bad:-0}" -eq 0 ] && [ -n "$good" ] || cat "$log"
  grep -E "^flag .* calls the module's method" "$log" || true
  counted "${good:-0}" "${bad:-0}" "its protections at work (protection_tests.exe), $guard guard check"

  transcriptMatches() {
    (cd build/windows32 && QV_GUARD=$enforce ../../tools/wine-run.sh ./qvhost.exe transcript "$module") \
      >"$transcript" 2>"$log" || { cat "$log"; return 1; }
    limited 300 "qvhost compare" build/linux32/host_tool/qvhost compare --show 3 tests/golden/transcript.txt "$transcript" &&
      { [ -z "$enforce" ] || grep -E '^standin: the enforcing guard check let [1-9][0-9]* calls through$' "$log"; }
  }
  check "behaviour transcript against tests/golden/transcript.txt, $guard guard check" transcriptMatches
done

total=$((passed + failed))
echo "$((100 * passed / total))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
