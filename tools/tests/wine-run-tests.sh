#!/usr/bin/env bash
# tools/wine-run.sh at its edges: a program that is missing or not a Windows program fails at once
# with one line and creates nothing; a program outside any build tree runs without a Wine prefix
# appearing beside it or in the current folder; a prefix the caller names is never removed; git
# ignores Wine prefixes wherever they are.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$project"
cmake --preset windows32 >/dev/null
cmake --build --preset windows32 -j "$(nproc)" --target qvhost >/dev/null
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target qvhost quorvane_sfun_autodoc >/dev/null
unset WINEPREFIX
wineRun=$project/tools/wine-run.sh

# Each case runs in an empty folder of its own (a text file named like a program beside it), which
# must hold afterwards what it held before.
#   name | exit code | first line on stderr | arguments
cases=(
  "no arguments|2|^usage: |"
  "a program that does not exist|127|^wine-run: no such Windows program: /nonexistent/program\.exe$|/nonexistent/program.exe"
  "a text file named .exe|126|^wine-run: not a Windows program: notes\.exe$|notes.exe"
  "a folder|126|^wine-run: not a Windows program: \.$|."
  "--prepare of a folder that does not exist|2|^wine-run: no such build folder: /nonexistent$|--prepare /nonexistent"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name status pattern args <<<"$entry"
  here=$(mktemp -d -p "$scratch")
  echo "not a program" >"$here/notes.exe"
  before=$(listing "$here")
  # shellcheck disable=SC2086  # the arguments are words
  run_in=$here expect "wine-run, $name" "$status" "$pattern" bash "$wineRun" $args
  unchanged "wine-run, $name: nothing created" "$here" "$before"
done

# qvhost compare hands a Windows host that does not exist to wine-run: it fails, creating nothing.
here=$(mktemp -d -p "$scratch")
set +e
(cd "$here" && "$project/build/linux32/host_tool/qvhost" compare --windows-host /nonexistent/qvhost.exe \
   "$project/build/linux32/quorvane_sfun_autodoc.mexglx" "$project/build/windows32/quorvane_sfun_autodoc.mexw32") >/dev/null 2>&1
status=$?
set -e
if [ "$status" -ne 0 ]; then pass "qvhost compare with a missing Windows host fails"; else flunk "qvhost compare with a missing Windows host fails" "exit code 0"; fi
unchanged "qvhost compare with a missing Windows host: nothing created" "$here" ""

# A Windows program outside any build tree, run from another folder: it runs, and neither folder
# gets a Wine prefix.
programDir=$(mktemp -d -p "$scratch") here=$(mktemp -d -p "$scratch")
cp build/windows32/qvhost.exe build/windows32/libmx.dll build/windows32/libmex.dll "$programDir"/
before=$(listing "$programDir")
run_in=$here expect "wine-run, a program outside any build tree" 0 "*" bash "$wineRun" "$programDir/qvhost.exe" --version
[[ $out == "qvhost "* ]] || flunk "wine-run, a program outside any build tree: its output" "'$out'"
unchanged "wine-run, a program outside any build tree: no prefix beside it" "$programDir" "$before"
unchanged "wine-run, a program outside any build tree: no prefix in the current folder" "$here" ""

# A prefix the caller names is the caller's: what it holds stays, and it is not made again.
callers=$(mktemp -d -p "$scratch")/prefix
mkdir -p "$callers" && echo "the caller's" >"$callers/keep-me"
WINEPREFIX=$callers QV_WINESERVER_LINGER=1 expect "wine-run, a prefix the caller names" 0 "*" bash "$wineRun" "$project/build/windows32/qvhost.exe" --version
if [ -f "$callers/keep-me" ] && [ ! -e "$callers/.qv-ready" ]; then
  pass "wine-run, a prefix the caller names: kept as it was"
else
  flunk "wine-run, a prefix the caller names: kept as it was" "$(ls -A "$callers" | tr '\n' ' ')"
fi
# Wine goes on filling a new prefix after the program has ended: wait for its server to end (a
# second after the last of its processes), or they would still be writing into the scratch folder
# as it is removed.
WINEPREFIX=$callers timeout 120 wineserver -w >/dev/null 2>&1 || true

for path in wineprefix wineprefix.lock some/folder/wineprefix some/folder/wineprefix.lock; do
  if git check-ignore -q --no-index "$path"; then pass "git ignores $path"; else flunk "git ignores $path" "not ignored"; fi
done
finish
