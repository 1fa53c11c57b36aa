#!/usr/bin/env bash
# tools/wine-run.sh at its edges: a program that is missing or not a Windows program fails at once
# with one line and creates nothing, and so do a bad time limit or linger and a PATH without Wine;
# a program outside any build tree runs without a Wine prefix appearing beside it or in the
# current folder; a prefix the caller names is never removed; git ignores Wine prefixes wherever
# they are. A program whose DLLs are not where Windows looks is told which one; a link to a
# program runs as the program. A full disk behind the wrapper and a crashing module keep the
# program's stderr and exit code. A hang-up or an interrupt ends the program and its Wine
# processes, also through qvhost compare, and the wrapper exits 129, 130 or 143.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$project"
buildLock "$project"
cmake --preset windows32 >/dev/null
cmake --build --preset windows32 -j "$(nproc)" --target qvhost quorvane_sfun_autodoc qvhost_crashing_outputs_module >/dev/null
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target qvhost quorvane_sfun_autodoc >/dev/null
unset WINEPREFIX
wineRun=$project/tools/wine-run.sh

# A folder whose commands are those of /usr/bin and /bin but Wine's.
noWine=$scratch/no-wine
mkdir "$noWine"
for command in /usr/bin/* /bin/*; do
  [[ $(basename "$command") == wine* ]] || [ -e "$noWine/$(basename "$command")" ] || ln -s "$command" "$noWine/"
done
qvhostExe=$project/build/windows32/qvhost.exe

# Each case runs in an empty folder of its own (a text file named like a program beside it), which
# must hold afterwards what it held before.
#   name | exit code | first line on stderr | environment | arguments
cases=(
  "no arguments|2|^wine-run: no program given; usage: ||"
  "--help|0|||--help"
  "an option it does not take|2|^wine-run: unknown option --bogus; usage: ||--bogus"
  "a program that does not exist|127|^wine-run: no such Windows program: /nonexistent/program\.exe$||/nonexistent/program.exe"
  "a text file named .exe|126|^wine-run: not a Windows program: notes\.exe$||notes.exe"
  "a folder|126|^wine-run: not a Windows program: \.$||."
  "--prepare of a folder that does not exist|2|^wine-run: no such build folder: /nonexistent$||--prepare /nonexistent"
  "a time limit that is no number|2|^wine-run: QV_WINE_TIMEOUT must be a whole number of seconds of at least 1, not 'abc'$|QV_WINE_TIMEOUT=abc|$qvhostExe --version"
  "a time limit of 0|2|^wine-run: QV_WINE_TIMEOUT must be a whole number of seconds of at least 1, not '0'$|QV_WINE_TIMEOUT=0|$qvhostExe --version"
  "a time limit too large|2|^wine-run: QV_WINE_TIMEOUT must be a whole number of seconds of at least 1, not '99999999999999999999'$|QV_WINE_TIMEOUT=99999999999999999999|$qvhostExe --version"
  "a linger that is no number|2|^wine-run: QV_WINESERVER_LINGER must be a whole number of seconds, not 'xyz'$|QV_WINESERVER_LINGER=xyz|$qvhostExe --version"
  "a negative linger|2|^wine-run: QV_WINESERVER_LINGER must be a whole number of seconds, not '-1'$|QV_WINESERVER_LINGER=-1|$qvhostExe --version"
  "no Wine on the PATH|69|^wine-run: Wine is not installed \(wine is not on the PATH\); bash tools/install-deps\.sh installs it$|PATH=$noWine|$qvhostExe --version"
  "--prepare with no Wine on the PATH|69|^wine-run: Wine is not installed |PATH=$noWine|--prepare ."
  "--prepare of a folder that cannot be written|1|^wine-run: cannot make the Wine prefix .*/locked/wineprefix \(.+\): the build folder must be writable, or WINEPREFIX name a prefix of your own$||--prepare locked"
)
wrapperCase() {
  local name=$1 status=$2 pattern=$3 environment=$4 args=$5 here before
  here=$(mktemp -d -p "$scratch")
  echo "not a program" >"$here/notes.exe"
  mkdir "$here/locked" && chmod a-w "$here/locked"
  before=$(listing "$here")
  # shellcheck disable=SC2086  # the environment and the arguments are words
  run_in=$here expect "wine-run, $name" "$status" "$pattern" "${asUser[@]}" env $environment bash "$wineRun" $args
  if [ -n "$pattern" ] && [ "$(wc -l <"$scratch/err")" -ne 1 ]; then
    flunk "wine-run, $name: one line" "$(head -c 300 "$scratch/err")"
  fi
  unchanged "wine-run, $name: nothing created" "$here" "$before"
}
eachCase 5 wrapperCase "${cases[@]}"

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
programCase() {
  local here
  here=$(mktemp -d -p "$scratch")
  run_in=$here expect "wine-run, $1" "$3" "$4" bash "$wineRun" "$fixtures/$2" --version
}
eachCase 4 programCase "${programs[@]}"
[[ $out == "qvhost "* ]] || flunk "wine-run, a link to qvhost.exe in its build folder: its output" "'$out'"
# qvhost compare runs its Windows host through wine-run: what wine-run says reaches the user.
expect "qvhost compare with a Windows host without its DLLs" 3 "*" "$project/build/linux32/host_tool/qvhost" compare \
  --windows-host "$fixtures/copy/copy.exe" "$project/build/linux32/quorvane_sfun_autodoc.mexglx" "$project/build/windows32/quorvane_sfun_autodoc.mexw32"
if grep -qE "^wine-run: .*/copy/copy\.exe cannot start: it needs libmex\.dll, " <<<"$err"; then
  pass "qvhost compare with a Windows host without its DLLs: names the DLL"
else
  flunk "qvhost compare with a Windows host without its DLLs: names the DLL" "stderr: $(head -c 300 <<<"$err")"
fi

# What the program says and how it ends reach the caller whatever the wrapper does with its
# output: with standard output on a full disk, qvhost.exe's transcript is lost, and the wrapper
# says so after what the program said; a module that crashes keeps its exit code 5 and its line
# first on stderr. Nothing the wrapper passes on holds the CR of Windows line ends.
crashing=$project/build/windows32/host_tool/tests/qvhost_crashing_outputs_module.dll
module=$project/build/windows32/quorvane_sfun_autodoc.mexw32
#   name | exit code | first line on stderr | lines on stderr | stdout: "full disk" or "file" | arguments of qvhost.exe
outputs=(
  "a transcript|0||0|file|transcript $module"
  "stdout on a full disk|4|^wine-run: cannot write the standard output of .*/qvhost\.exe: .+$|1|full disk|transcript $module"
  "a module that crashes|5|^qvhost: the module crashed in flag 104, outputs \(step 1\): |1|file|run $crashing"
  "a module that crashes, stdout on a full disk|5|^qvhost: the module crashed in flag 104, outputs \(step 1\): |2|full disk|run $crashing"
)
outputCase() {
  local name=$1 status=$2 pattern=$3 lines=$4 stdout=$scratch/out args=$6
  [ "$5" = file ] || stdout=/dev/full
  # shellcheck disable=SC2016,SC2086  # the script is bash's own; the arguments are words
  expect "wine-run, $name" "$status" "$pattern" bash -c 'stdout=$1; shift; exec "$@" >"$stdout"' - "$stdout" bash "$wineRun" "$qvhostExe" $args
  if [ "$(grep -c '' "$scratch/err")" -eq "$lines" ] && ! grep -q $'\r' "$scratch/err"; then
    pass "wine-run, $name: lines on stderr: $lines"
  else
    flunk "wine-run, $name: lines on stderr: $lines" "$(head -c 400 "$scratch/err")"
  fi
  [ "$stdout" = /dev/full ] && return
  if [ -s "$scratch/out" ] && ! grep -q $'\r' "$scratch/out"; then pass "wine-run, $name: its output, without CR"
  else flunk "wine-run, $name: its output, without CR" "$(head -c 200 "$scratch/out" | od -c | head -n 4)"; fi
}
eachCase 6 outputCase "${outputs[@]}"

# A program that runs until it is stopped, once it has said so on stdout and in the marker file
# that QV_TEST_MARKER names; each signal must end it and every process of its run (their command
# lines name the program's unique path) and make the wrapper say so. Through qvhost compare, which
# runs the Windows host through the wrapper and hands the signal on to it, the same.
printf '%s\n' '#include <stdio.h>' '#include <stdlib.h>' '#include <windows.h>' \
  'int main(void) { puts("started"); fflush(stdout); fclose(fopen(getenv("QV_TEST_MARKER"), "w")); Sleep(INFINITE); return 0; }' \
  >"$fixtures/sleeper.c"
i686-w64-mingw32-gcc -o "$fixtures/sleeper.exe" "$fixtures/sleeper.c"
linuxModule=$project/build/linux32/quorvane_sfun_autodoc.mexglx
#   signal | exit code of the wrapper | the command, "wrapper" or "compare"
interrupts=("INT|130|wrapper" "TERM|143|wrapper" "HUP|129|wrapper" "HUP|129|compare" "TERM|143|compare")
interruptCase() {
  local signal=$1 status=$2 through=$3 sleeper marker wrapper got left name command
  name="wine-run, SIG$signal$([ "$through" = wrapper ] || echo ", through qvhost compare")"
  sleeper=$fixtures/sleeper-$signal-$through-$$.exe marker=$fixtures/started-$signal-$through
  cp "$fixtures/sleeper.exe" "$sleeper"
  command=(bash "$wineRun" "$sleeper")
  [ "$through" = wrapper ] || command=("$project/build/linux32/host_tool/qvhost" compare --windows-host "$sleeper" "$linuxModule" "$module")
  # A background job of a script starts with SIGINT ignored; a user's command does not.
  QV_TEST_MARKER="Z:$marker" env --default-signal="$signal" "${command[@]}" >"$scratch/out" 2>"$scratch/err" &
  wrapper=$!
  pollUntil 60 test -e "$marker" || flunk "$name" "the program did not start within 60 s"
  kill -"$signal" "$wrapper"
  # (A job that a signal ended is reported on stderr when it is reaped: not here.)
  if ! pollUntil 30 notRunning "$wrapper" 2>/dev/null; then
    flunk "$name" "still running 30 s after the signal"
    kill -KILL "$wrapper"
  fi
  set +e
  wait "$wrapper" 2>/dev/null
  got=$?
  set -e
  left=$(pgrep -f -- "$sleeper" || true)
  if [ "$through" = compare ]; then
    if [ "$got" -eq "$status" ] && [ -z "$left" ]; then pass "$name: the program ended, exit code $status"
    else flunk "$name: the program ended, exit code $status" "exit code $got; left running: $(tr '\n' ' ' <<<"$left"); stderr '$(head -c 200 "$scratch/err")'"; fi
  elif [ "$got" -eq "$status" ] && [ -z "$left" ] && [ "$(cat "$scratch/out")" = started ] &&
     grep -qx "wine-run: interrupted (SIG$signal): $sleeper stopped" "$scratch/err"; then
    pass "$name: the program ended, exit code $status"
  else
    flunk "$name: the program ended, exit code $status" \
      "exit code $got; left running: $(tr '\n' ' ' <<<"$left"); stdout '$(head -c 100 "$scratch/out")'; stderr '$(head -c 200 "$scratch/err")'"
  fi
  # What a wrapper that ignored the signal left behind is ended here, by its process ids.
  for pid in $left; do kill -KILL "$pid" 2>/dev/null || true; done
}
eachCase 3 interruptCase "${interrupts[@]}"

for path in wineprefix wineprefix.lock some/folder/wineprefix some/folder/wineprefix.lock; do
  if git check-ignore -q --no-index "$path"; then pass "git ignores $path"; else flunk "git ignores $path" "not ignored"; fi
done
finish
