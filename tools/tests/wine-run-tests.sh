#!/usr/bin/env bash
# tools/wine-run.sh at its edges: a program that is missing or not a Windows program fails at once
# with one line and creates nothing; a program outside any build tree runs without a Wine prefix
# appearing beside it or in the current folder; a prefix the caller names is never removed; git
# ignores Wine prefixes wherever they are. A program whose DLLs are not where Windows looks is
# told which one; a link to a program runs as the program. An interrupt ends the program and
# its Wine processes, and the wrapper exits 130 for SIGINT and 143 for SIGTERM.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$project"
buildLock "$project"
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
  "no arguments|2|^wine-run: no program given; usage: |"
  "--help|0||--help"
  "an option it does not take|2|^wine-run: unknown option --bogus; usage: |--bogus"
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

# Programs whose DLLs are not where Windows looks: a copy of qvhost.exe alone; a program beside
# its one DLL, which needs a DLL that is nowhere. A link to qvhost.exe in its build folder runs.
fixtures=$(mktemp -d -p "$scratch")
mkdir "$fixtures/copy" "$fixtures/nested" "$fixtures/link"
cp build/windows32/qvhost.exe "$fixtures/copy/copy.exe"
ln -s "$project/build/windows32/qvhost.exe" "$fixtures/link/qvhost.exe"
printf 'int absentCall(void);\n__declspec(dllexport) int helperCall(void) { return absentCall(); }\n' >"$fixtures/helper.c"
printf 'int helperCall(void);\nint main(void) { return helperCall(); }\n' >"$fixtures/uses-helper.c"
printf 'LIBRARY absent.dll\nEXPORTS\nabsentCall\n' >"$fixtures/absent.def"
i686-w64-mingw32-dlltool -d "$fixtures/absent.def" -l "$fixtures/libabsent.a"
i686-w64-mingw32-gcc -shared -o "$fixtures/nested/helper.dll" "$fixtures/helper.c" "$fixtures/libabsent.a"
i686-w64-mingw32-gcc -o "$fixtures/nested/uses-helper.exe" "$fixtures/uses-helper.c" "$fixtures/nested/helper.dll"
#   name | program | exit code | first line on stderr
programs=(
  "a copy of qvhost.exe without its DLLs|copy/copy.exe|53|^wine-run: .*/copy/copy\.exe cannot start: it needs libmex\.dll, which Windows looks for beside the program \(.*/copy/\), in the current folder \(.*\) and in Wine's system folders \(.+\), and finds in none; put libmex\.dll beside the program, or run the program where it was built$"
  "a program whose DLL needs a DLL that is nowhere|nested/uses-helper.exe|53|^wine-run: .*/nested/uses-helper\.exe cannot start: helper\.dll, which it loads, needs absent\.dll, which Windows looks for beside the program \(.*/nested/\)"
  "a link to qvhost.exe in its build folder|link/qvhost.exe|0|"
)
for entry in "${programs[@]}"; do
  IFS='|' read -r name program status pattern <<<"$entry"
  here=$(mktemp -d -p "$scratch")
  run_in=$here expect "wine-run, $name" "$status" "$pattern" bash "$wineRun" "$fixtures/$program" --version
done
[[ $out == "qvhost "* ]] || flunk "wine-run, a link to qvhost.exe in its build folder: its output" "'$out'"
# qvhost compare runs its Windows host through wine-run: what wine-run says reaches the user.
expect "qvhost compare with a Windows host without its DLLs" 3 "*" "$project/build/linux32/host_tool/qvhost" compare \
  --windows-host "$fixtures/copy/copy.exe" "$project/build/linux32/quorvane_sfun_autodoc.mexglx" "$project/build/windows32/quorvane_sfun_autodoc.mexw32"
if grep -qE "^wine-run: .*/copy/copy\.exe cannot start: it needs libmex\.dll, " <<<"$err"; then
  pass "qvhost compare with a Windows host without its DLLs: names the DLL"
else
  flunk "qvhost compare with a Windows host without its DLLs: names the DLL" "stderr: $(head -c 300 <<<"$err")"
fi

# A program that runs until it is stopped, once it has said so on stdout and in a marker file;
# each interrupt must end it and every process of its run (their command lines name the
# program's unique path) and make the wrapper say so.
printf '%s\n' '#include <stdio.h>' '#include <windows.h>' \
  'int main(int argc, char** argv) { puts("started"); fflush(stdout); fclose(fopen(argv[1], "w")); Sleep(INFINITE); return 0; }' \
  >"$fixtures/sleeper.c"
#   signal | exit code of the wrapper
interrupts=("INT|130" "TERM|143")
for entry in "${interrupts[@]}"; do
  IFS='|' read -r signal status <<<"$entry"
  sleeper=$fixtures/sleeper-$signal-$$.exe marker=$fixtures/started-$signal
  i686-w64-mingw32-gcc -o "$sleeper" "$fixtures/sleeper.c"
  env --default-signal=INT bash "$wineRun" "$sleeper" "Z:$marker" >"$scratch/out" 2>"$scratch/err" &
  wrapper=$!
  for tenths in $(seq 600); do [ ! -e "$marker" ] || break; sleep 0.1; done
  kill -"$signal" "$wrapper"
  for tenths in $(seq 300); do kill -0 "$wrapper" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$wrapper" 2>/dev/null; then
    flunk "wine-run, SIG$signal" "still running 30 s after the signal"
    kill -KILL "$wrapper"
  fi
  set +e
  wait "$wrapper"
  got=$?
  set -e
  left=$(pgrep -f -- "$sleeper" || true)
  if [ "$got" -eq "$status" ] && [ -z "$left" ] && [ "$(cat "$scratch/out")" = started ] &&
     grep -qx "wine-run: interrupted (SIG$signal): $sleeper stopped" "$scratch/err"; then
    pass "wine-run, SIG$signal: the program ended, exit code $status"
  else
    flunk "wine-run, SIG$signal: the program ended, exit code $status" \
      "exit code $got; left running: $(tr '\n' ' ' <<<"$left"); stdout '$(head -c 100 "$scratch/out")'; stderr '$(head -c 200 "$scratch/err")'"
  fi
  # What a wrapper that ignored the signal left behind is ended here, by its process ids.
  for pid in $left; do kill -KILL "$pid" 2>/dev/null || true; done
done

for path in wineprefix wineprefix.lock some/folder/wineprefix some/folder/wineprefix.lock; do
  if git check-ignore -q --no-index "$path"; then pass "git ignores $path"; else flunk "git ignores $path" "not ignored"; fi
done
finish
