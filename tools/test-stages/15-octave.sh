#!/usr/bin/env bash
# The shipped .mexglx in a real MEX host: GNU Octave loads it as quorvane_sfun_autodoc.mex and
# tests/octave/sizes_calls.m makes command-line sizes calls, once plainly and once with Octave
# under valgrind memcheck. Any memcheck error with a frame in the module file fails the stage;
# errors of Octave's own code are not ours and are only counted.
#   bash tools/test-stages/15-octave.sh [--plain]   (--plain: the plain run alone)
set -euo pipefail
source "$(dirname "$0")/../cli.sh"
cliSetup 15-octave "bash tools/test-stages/15-octave.sh [--plain]"
plainOnly=0
case "${1:-}" in
  "") ;;
  --plain) [ $# -eq 1 ] || cliUsageError "--plain takes nothing after it"; plainOnly=1 ;;
  -*) cliOption "$1" ;;
  *) cliUsageError "unknown argument '$1'" ;;
esac
cd "$(dirname "$0")/../.."
buildLock "$PWD"
root=$PWD
source tools/time-limit.sh
command -v octave-cli >/dev/null || { echo "octave: octave-cli missing (tools/install-deps.sh installs it)"; exit 1; }
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target quorvane_sfun_autodoc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build/linux32/quorvane_sfun_autodoc.mexglx "$work/quorvane_sfun_autodoc.mex"
octave=(octave-cli --no-gui --norc --no-history "$root/tests/octave/sizes_calls.m")
# Every Octave run ends with "error: ignoring const execution_exception& while preparing to
# exit" on stderr, with exit code 0; it is Octave's, so it is dropped from what is shown.
quiet() { grep -v '^error: ignoring const execution_exception& while preparing to exit$' || true; }

start=$(date +%s)
set +e
(cd "$work" && limited 300 "Octave's plain run of sizes_calls.m" "${octave[@]}") >"$work/plain.out" 2>&1
plainStatus=$?
set -e
quiet <"$work/plain.out"
plainTime=$(( $(date +%s) - start ))
groups=$(grep -c '^group ' "$work/plain.out" || true)
failedGroups=$(grep -c '^group .*: FAIL' "$work/plain.out" || true)
if ! grep -q '^octave sizes calls: ' "$work/plain.out"; then
  echo "octave: the script did not finish (exit code $plainStatus)"
  failedGroups=$((failedGroups + 1)); groups=$((groups + 1))
elif [ "$plainStatus" -ne 0 ] && [ "$failedGroups" -eq 0 ]; then
  echo "octave: exit code $plainStatus although every group passed"
  failedGroups=1
fi
if [ "$plainOnly" -eq 1 ]; then
  echo "octave: plain run $plainTime s"
  echo "$(( 100 * (groups - failedGroups) / groups ))% tests passed, $failedGroups tests failed out of $groups"
  [ "$failedGroups" -eq 0 ] && [ "$plainStatus" -eq 0 ]
  exit
fi

start=$(date +%s)
set +e
# Fewer mixed calls under memcheck (Octave's interpreter is slow there): enough for each case of
# the script to come more than once. QV_OCTAVE_MEMCHECK leaves out the carriers of fixed
# addresses whose memory the script cannot know: where the module finds memory that the kernel
# lets it read but valgrind holds unaddressable (Octave's stack below its pointer), memcheck
# would report the module's sound reads. Octave unloads the module before it exits; memcheck
# keeps its symbols so that every frame in it still names the module file.
(cd "$work" && QV_OCTAVE_ROUNDS=500 QV_OCTAVE_MEMCHECK=1 limited 900 "Octave under memcheck" \
   valgrind --tool=memcheck --num-callers=40 --keep-debuginfo=yes --xml=yes --xml-file="$work/memcheck.xml" \
     "${octave[@]}") >"$work/memcheck.out" 2>&1
memcheckStatus=$?
set -e
memcheckTime=$(( $(date +%s) - start ))
# Errors whose stack passes through the module file fail the stage. Leak records are not judged:
# the module releases nothing by design and every block it gets belongs to Octave, whose mxGetN
# itself loses a few bytes per array it is asked about (they show the module's call below it).
set +e
python3 - "$work/memcheck.xml" quorvane_sfun_autodoc.mex >"$work/memcheck.report" <<'EOF'
import sys
import xml.etree.ElementTree as ET

path, module = sys.argv[1], sys.argv[2]
ours, others, leaks = [], 0, 0
for error in ET.parse(path).getroot().iter("error"):
    if (error.findtext("kind") or "").startswith("Leak_"):
        leaks += 1
        continue
    stack = error.find("stack")
    frames = stack.findall("frame") if stack is not None else []
    if any((f.findtext("obj") or "").endswith("/" + module) for f in frames):
        ours.append(error)
    else:
        others += 1
for error in ours[:20]:
    print(error.findtext("kind"), ":", error.findtext("what") or error.findtext("xwhat/text"))
    for f in error.find("stack").findall("frame")[:8]:
        print("   ", f.findtext("fn") or "???", "in", f.findtext("obj") or "?")
print(f"memcheck: {len(ours)} errors in the module file, {others} in Octave's own code, "
      f"{leaks} leak records (not judged)")
sys.exit(1 if ours else 0)
EOF
parseStatus=$?
set -e
cat "$work/memcheck.report"
memcheckSummary=$(grep '^octave sizes calls: ' "$work/memcheck.out" || true)
if [ "$parseStatus" -eq 0 ] && [ "$memcheckStatus" -eq 0 ] && [ -n "$memcheckSummary" ] \
   && ! grep -q '^group .*: FAIL' "$work/memcheck.out"; then
  echo "octave: under memcheck: ${memcheckSummary#octave sizes calls: }, clean"
  memcheckFailed=0
else
  echo "octave: under memcheck: FAILED (exit code $memcheckStatus)"
  quiet <"$work/memcheck.out" | tail -n 40
  memcheckFailed=1
fi
echo "octave: plain run $plainTime s, under memcheck $memcheckTime s"
# Summary in ctest's form: each check group of the plain run is one test, the memcheck run one more.
total=$((groups + 1))
failed=$((failedGroups + memcheckFailed))
echo "$(( 100 * (total - failed) / total ))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ] && [ "$plainStatus" -eq 0 ]
