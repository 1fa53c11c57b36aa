#!/usr/bin/env bash
# The protections of the release files, read from their headers (tools/check-protections.py):
# the release is made from a fresh clone of the committed HEAD and both files must carry every
# protection. Then copies with one protection taken away each (tests/protection_fixture.py),
# the mingw-built .mexw32 and the benchmarks' floor module must each fail, naming what is missing.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check=$root/tools/check-protections.py

git clone -q --no-checkout . "$work/clone" && git -C "$work/clone" checkout -q --detach "$(git rev-parse HEAD)" || exit 1
(cd "$work/clone" && bash tools/make-release.sh "$work/dist") >"$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
release=$work/dist
cmake --preset windows32 >/dev/null && cmake --build --preset windows32 -j "$jobs" --target quorvane_sfun_autodoc >/dev/null || exit 1
cmake --preset linux32 >/dev/null && cmake --build --preset linux32 -j "$jobs" --target quorvane_bench_floor >/dev/null || exit 1

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "protections: ok    $*"; }
fail() { failed=$((failed + 1)); echo "protections: FAIL  $*"; }

for file in quorvane_sfun_autodoc.mexw32 quorvane_sfun_autodoc.mexglx; do
  if "$check" "$release/$file"; then pass "the release $file carries every protection"; else fail "the release $file lacks a protection"; fi
done

# name | file, or DEFECT:release file | what the check must say is missing
fixtures=(
  "flags cleared|pe-flags:quorvane_sfun_autodoc.mexw32|MISSING .*: ASLR: .*lacks DYNAMIC_BASE.*MISSING .*: NX: .*lacks NX_COMPAT.*MISSING .*: guard: .*lacks GUARD_CF.*MISSING .*: SEH: neither NO_SEH nor a SafeSEH table"
  "a call without the check|pe-unchecked:quorvane_sfun_autodoc.mexw32|MISSING .*: guard: 1 indirect calls without the check: call \*%e"
  "cookie not the default|pe-cookie:quorvane_sfun_autodoc.mexw32|MISSING .*: stack cookie: the cookie does not hold the default"
  "TLS callbacks|pe-tls:quorvane_sfun_autodoc.mexw32|MISSING .*: load: a TLS directory"
  "lazy binding|elf-lazy:quorvane_sfun_autodoc.mexglx|MISSING .*: RELRO: no BIND_NOW"
  "executable stack|elf-exec-stack:quorvane_sfun_autodoc.mexglx|MISSING .*: NX: an executable stack"
  "the mingw build|$root/build/windows32/quorvane_sfun_autodoc.mexw32|MISSING .*: guard: .*no load configuration.*MISSING .*: SEH: .*MISSING .*: stack cookie: no stack cookie"
  "no canary|$root/build/linux32/benchmarks/quorvane_bench_floor.so|MISSING .*: canary: no code reads the stack canary"
)
for entry in "${fixtures[@]}"; do
  IFS='|' read -r name source expected <<<"$entry"
  file=$source
  if [[ $source != /* ]]; then
    defect=${source%%:*} file=$work/fixture-$defect-${source#*:}
    /usr/bin/python3 tests/protection_fixture.py "$defect" "$release/${source#*:}" "$file" || { fail "$name: no fixture"; continue; }
  fi
  report=$("$check" "$file" 2>&1)
  status=$?
  if [ "$status" -eq 1 ] && grep -qzE "$expected" <<<"$report"; then
    pass "$name: caught"
  else
    fail "$name: the check said (status $status):"
    echo "$report"
  fi
done

total=$((passed + failed))
echo "$((100 * passed / total))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
