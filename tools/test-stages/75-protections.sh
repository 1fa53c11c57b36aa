#!/usr/bin/env bash
# The protections of the release files, read from their headers (tools/check-protections.py):
# the release is made from a fresh clone of the committed HEAD and both files must carry every
# protection. Then files that lack what they are named after must each fail, naming it and
# nothing else: copies of the release files with one protection taken away each
# (tests/protection_fixture.py), the linux32 module built without its canary and linked with
# the compiler's start files (tests/protection_fixtures.cmake), and the mingw-built .mexw32;
# and a cut .mexglx gets one line saying what is wrong with it.
set -uo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.." || exit 1
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
source tools/time-limit.sh
source tools/tests/lib.sh
work=$scratch
check=$root/tools/check-protections.py

git clone -q --no-checkout . "$work/clone" && git -C "$work/clone" checkout -q --detach "$(git rev-parse HEAD)" || exit 1
(cd "$work/clone" && limited 900 "make-release.sh" bash tools/make-release.sh "$work/dist") >"$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
release=$work/dist
cmake --preset windows32 >/dev/null && cmake --build --preset windows32 -j "$jobs" --target quorvane_sfun_autodoc >/dev/null || exit 1
cmake --preset linux32 >/dev/null &&
  cmake --build --preset linux32 -j "$jobs" --target protection_fixture_no_canary protection_fixture_start_files >/dev/null || exit 1
built=$root/build/linux32/tests

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "protections: ok    $1"; }
flunk() { failed=$((failed + 1)); echo "protections: FAIL  $1${2:+: $2}"; }

for file in quorvane_sfun_autodoc.mexw32 quorvane_sfun_autodoc.mexglx; do
  if limited 120 "check-protections.py" "$check" "$release/$file"; then pass "the release $file carries every protection"; else flunk "the release $file lacks a protection"; fi
done

# name | file, or DEFECT:release file (cut-N: its first N bytes, as head -c N gives them) | how many
# protections it lacks | what the check must say
fixtures=(
  "flags cleared|pe-flags:quorvane_sfun_autodoc.mexw32|4|MISSING .*: ASLR: .*lacks DYNAMIC_BASE.*MISSING .*: NX: .*lacks NX_COMPAT.*MISSING .*: guard: .*lacks GUARD_CF.*MISSING .*: SEH: neither NO_SEH nor a SafeSEH table"
  "a call without the check|pe-unchecked:quorvane_sfun_autodoc.mexw32|1|MISSING .*: guard: 1 indirect calls without the check: call \*%e"
  "a call through a table|pe-table-call:quorvane_sfun_autodoc.mexw32|1|MISSING .*: guard: 1 indirect calls without the check: call \*0x[0-9a-f]+\(,%e[a-z]{2},4\)"
  "a jump through a writable table|pe-writable-table:quorvane_sfun_autodoc.mexw32|1|MISSING .*: guard: 1 indirect calls without the check: jmp \*0x[0-9a-f]+\(,%e[a-z]{2},4\)"
  "cookie not the default|pe-cookie:quorvane_sfun_autodoc.mexw32|1|MISSING .*: stack cookie: the cookie does not hold the default"
  "TLS callbacks|pe-tls:quorvane_sfun_autodoc.mexw32|1|MISSING .*: load: a TLS directory"
  "the mingw build|$root/build/windows32/quorvane_sfun_autodoc.mexw32|3|MISSING .*: guard: .*no load configuration.*MISSING .*: SEH: .*MISSING .*: stack cookie: no stack cookie"
  "lazy binding|elf-lazy:quorvane_sfun_autodoc.mexglx|1|MISSING .*: RELRO: no BIND_NOW"
  "no GNU_RELRO segment|elf-no-relro:quorvane_sfun_autodoc.mexglx|1|MISSING .*: RELRO: no GNU_RELRO segment"
  "executable stack|elf-exec-stack:quorvane_sfun_autodoc.mexglx|1|MISSING .*: NX: an executable stack"
  "no GNU_STACK segment|elf-no-stack:quorvane_sfun_autodoc.mexglx|1|MISSING .*: NX: no GNU_STACK segment"
  "writable code|elf-writable-code:quorvane_sfun_autodoc.mexglx|1|MISSING .*: NX: a segment both writable and executable"
  "a text relocation|elf-textrel:quorvane_sfun_autodoc.mexglx|1|MISSING .*: text: text relocations: DF_TEXTREL; 1 relocations outside writable segments"
  "a needed library|elf-needed:quorvane_sfun_autodoc.mexglx|1|MISSING .*: libraries: needs \['mexErrMsgTxt'\]"
  "no canary|$built/protection_fixture_no_canary.mexglx|1|MISSING .*: canary: no code reads the stack canary"
  "start files|$built/protection_fixture_start_files.mexglx|1|MISSING .*: load: runs code at load or unload: DT_INIT, DT_FINI, INIT_ARRAY of [1-9][0-9]* entries, FINI_ARRAY of [1-9][0-9]* entries"
  "a .mexglx cut in its dynamic section|cut-3000:quorvane_sfun_autodoc.mexglx|1|MISSING .*: file: cut short: its headers run past its 3000 bytes"
  "a .mexglx without its last 100 bytes|cut--100:quorvane_sfun_autodoc.mexglx|1|MISSING .*: file: objdump cannot read it"
)
fixtureCase() {
  local name=$1 source=$2 lacking=$3 expected=$4 file=$2 defect report status
  if [[ $source != /* ]]; then
    defect=${source%%:*} file=$work/fixture-$defect-${source#*:}
    if [[ $defect == cut-* ]]; then
      head -c "${defect#cut-}" "$release/${source#*:}" >"$file"
    else
      limited 120 "protection_fixture.py" /usr/bin/python3 tests/protection_fixture.py "$defect" "$release/${source#*:}" "$file" || { flunk "$name" "no fixture"; return; }
    fi
  fi
  report=$(limited 120 "check-protections.py" "$check" "$file" 2>&1)
  status=$?
  if [ "$status" -eq 1 ] && [ "$(grep -c '^MISSING ' <<<"$report")" -eq "$lacking" ] && grep -qzE "$expected" <<<"$report"; then
    pass "$name: caught"
  else
    flunk "$name" "the check said (status $status; $lacking protections should be missing):"
    echo "$report"
  fi
}
eachCase 4 fixtureCase "${fixtures[@]}"

total=$((passed + failed))
echo "$((100 * passed / total))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
