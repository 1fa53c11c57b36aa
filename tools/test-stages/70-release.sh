#!/usr/bin/env bash
# The release (tools/make-release.sh), made twice from two fresh clones of the committed HEAD in
# two different folders, one after the other, must come out the same in every byte: the second
# folder's path holds spaces, and its dist/ holds an older release with a file this one does not
# make, which must be gone. Then the end-to-end tests run on the release files themselves:
# natively on the .mexglx, under Wine on the .mexw32 (the test programs of the linux32 and
# windows32 builds, told by QV_MODULE_FILE which module file to load); and their behaviour
# transcripts must match the golden one. The .mexw32's, under the module's own guard check and
# again under the test host's enforcing one (QV_GUARD=enforce, host_standin/guard_enforcement.h).
# The .mexw32 must stay within 16 KiB.
set -euo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.."
source tools/ctest-summary.sh
source tools/time-limit.sh
start=$(date +%s)
jobs=$(nproc 2>/dev/null || echo 2)
commit=$(git rev-parse HEAD)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cloneAt() {
  git clone -q --no-checkout . "$1"
  git -C "$1" checkout -q --detach "$commit"
}
makeRelease() {
  (cd "$1" && limited 900 "make-release.sh in $1" bash tools/make-release.sh) >"$1.log" 2>&1 || { cat "$1.log"; return 1; }
}
first=$work/first
second="$work/a/second/folder with spaces/and a longer name"
mkdir -p "$(dirname "$second")"
echo "release: making the release of $commit in $first"
cloneAt "$first"
makeRelease "$first"
sleep 1
echo "release: making it again in $second, over an older release in its dist/"
cloneAt "$second"
mkdir "$second/dist"
cp "$first/dist"/* "$second/dist"/
echo "a module file an older release held" >"$second/dist/quorvane_sfun_autodoc.mexw64"
(cd "$second/dist" && sha256sum quorvane_sfun_autodoc.mexw64 >>SHA256SUMS)
(umask 0002 && makeRelease "$second")

# Every byte of every file, and no file that SHA256SUMS does not name.
differences=0
for dist in "$first/dist" "$second/dist"; do
  if ! diff <(cd "$dist" && ls -A) <({ cut -d' ' -f3- "$dist/SHA256SUMS"; echo SHA256SUMS; } | LC_ALL=C sort); then
    echo "release: $dist holds other files than its SHA256SUMS names"
    differences=1
  fi
done
if ! diff <(cd "$first/dist" && ls -A) <(cd "$second/dist" && ls -A); then
  echo "release: the two releases hold different files"
  differences=1
fi
for f in $(cd "$first/dist" && ls -A); do
  if cmp -s "$first/dist/$f" "$second/dist/$f"; then
    echo "release: identical  $(sha256sum "$first/dist/$f" | cut -c1-16)  $f ($(stat -c %s "$first/dist/$f") bytes)"
  else
    echo "release: DIFFERENT  $f: $(cmp -l "$first/dist/$f" "$second/dist/$f" 2>/dev/null | wc -l) bytes differ"
    [ "$f" != MANIFEST ] || diff "$first/dist/$f" "$second/dist/$f" || true
    differences=1
  fi
done
(cd "$first/dist" && sha256sum --quiet -c SHA256SUMS) || differences=1
[ "$differences" -eq 0 ] || { echo "release: the two builds differ"; exit 1; }
echo "release: built twice in $(( $(date +%s) - start )) s, the same in every byte"
# The .mexw32 users get stays within its size bound.
mexw32Bytes=$(stat -c %s "$first/dist/quorvane_sfun_autodoc.mexw32")
if [ "$mexw32Bytes" -gt 16384 ]; then
  echo "release: the .mexw32 has $mexw32Bytes bytes, more than its bound of 16 KiB"
  exit 1
fi
echo "release: the .mexw32 has $mexw32Bytes bytes, within its bound of 16384"

# The end-to-end tests on the release files.
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$jobs"
cmake --preset windows32 >/dev/null
cmake --build --preset windows32 -j "$jobs"
passed=0 failed=0 status=0
runOn() {
  local preset=$1 file=$2 guard=${3:-} log
  log=$(mktemp -p "$work")
  echo "release: end-to-end tests of the $preset build on $file${guard:+, under the enforcing guard check}"
  # A module file that is not there must fail the tests, or they are not loading the one named.
  if QV_MODULE_FILE=$work/no-such-module ctest --test-dir "build/$preset" -L end_to_end -R 'MethodCall' \
       --stop-on-failure >/dev/null 2>&1; then
    echo "release: the $preset tests ignore QV_MODULE_FILE"
    failed=$((failed + 1)) status=1
    return
  fi
  QV_GUARD=$guard QV_MODULE_FILE=$file ctest --test-dir "build/$preset" -L end_to_end -j "$jobs" --output-on-failure >"$log" 2>&1 ||
    status=1
  grep -E 'tests passed|\*\*\*Failed|Not Run| \(Skipped\)$' "$log" || true
  [ "$status" -eq 0 ] || tail -n 60 "$log"
  local total bad
  read -r total bad <<<"$(ctestCounts "$log")"
  passed=$((passed + ${total:-0} - ${bad:-0})) failed=$((failed + ${bad:-1}))
  # Enforcing, both test programs (the mingw libmex's and the throwing one's) saw the check.
  if [ -n "$guard" ]; then
    if [ "$(grep -cE 'GuardCheck\.IsTheEnforcingOneWhenTheHostAsksForItAndSeesTheModulesCalls \.+ +Passed' "$log")" -eq 2 ]; then
      echo "release: the enforcing guard check was in place in both test programs, and consulted"
      passed=$((passed + 1))
    else
      echo "release: FAIL: the enforcing guard check was not seen in place in both test programs"
      failed=$((failed + 1)) status=1
    fi
  fi
}
runOn linux32 "$first/dist/quorvane_sfun_autodoc.mexglx"
runOn windows32 "$first/dist/quorvane_sfun_autodoc.mexw32"
runOn windows32 "$first/dist/quorvane_sfun_autodoc.mexw32" enforce

# The release .mexw32's protections at work (the .mexglx's run among its end-to-end tests).
protectionLog=$work/protection_tests.log
for guard in "" enforce; do
  checkName="${guard:+, under the enforcing guard check}"
  if (cd build/windows32 && QV_GUARD=$guard QV_MODULE_FILE=$first/dist/quorvane_sfun_autodoc.mexw32 \
        ../../tools/wine-run.sh ./protection_tests.exe) >"$protectionLog" 2>&1; then
    grep -E "^flag .* calls the module's method" "$protectionLog" | sed 's/^/release: /' || true
    echo "release: the protections of the release mexw32 hold$checkName ($(grep -E '^\[  PASSED  \]' "$protectionLog"))"
    passed=$((passed + 1))
  else
    cat "$protectionLog"
    echo "release: FAIL: the protections of the release mexw32 do not hold$checkName"
    failed=$((failed + 1)) status=1
  fi
done

# The behaviour transcripts of the release files against the golden one (as in 25-transcript.sh).
transcriptOf() {
  local name=$1 transcript=$work/$1.transcript
  shift
  if "$@" >"$transcript" &&
     limited 300 "qvhost compare" build/linux32/host_tool/qvhost compare --show 3 tests/golden/transcript.txt "$transcript"; then
    echo "release: the transcript of the release $name matches tests/golden/transcript.txt"
    passed=$((passed + 1))
  else
    echo "release: FAIL: the release $name answers differently from tests/golden/transcript.txt"
    failed=$((failed + 1)) status=1
  fi
}
transcriptOf mexglx limited 300 "qvhost transcript of the release .mexglx" \
  build/linux32/host_tool/qvhost transcript "$first/dist/quorvane_sfun_autodoc.mexglx"
# (Under Wine, here and above, the time limit is wine-run.sh's, QV_WINE_TIMEOUT: 600 s.)
transcriptOf mexw32 bash tools/wine-run.sh build/windows32/qvhost.exe transcript "$first/dist/quorvane_sfun_autodoc.mexw32"
# enforcing COMMAND...: the command under the enforcing guard check, which must have let calls through.
enforcing() {
  local err=$work/enforcing.err
  QV_GUARD=enforce "$@" 2>"$err" || { cat "$err" >&2; return 1; }
  cat "$err" >&2
  grep -qE '^standin: the enforcing guard check let [1-9][0-9]* calls through$' "$err" ||
    { echo "release: the enforcing guard check let no call through" >&2; return 1; }
}
transcriptOf "mexw32 (enforcing guard check)" enforcing bash tools/wine-run.sh build/windows32/qvhost.exe transcript \
  "$first/dist/quorvane_sfun_autodoc.mexw32"

echo "release: took $(( $(date +%s) - start )) s"
total=$((passed + failed))
echo "$(( total == 0 ? 0 : 100 * passed / total ))% tests passed, $failed tests failed out of $total"
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
