#!/usr/bin/env bash
# Runs a Windows program of the windows32 build under Wine, headless and without prompts.
#   tools/wine-run.sh PROGRAM.exe [ARGS...]   run it; its exit status is the program's
#   tools/wine-run.sh --prepare BUILD_DIR     only create the Wine prefix of that build
# The prefix lives in a build tree: BUILD/wineprefix, BUILD being the nearest directory above the
# program that holds a CMakeCache.txt, or this project's windows32 build (build/windows32) for a
# program outside any build tree. It is created once, under a lock (BUILD/wineprefix.lock) so
# that parallel runs wait for it, and reused afterwards; one left half made is made again. A
# prefix the caller names in WINEPREFIX is the caller's: it is used as it is, and never made
# again or removed here.
# A PROGRAM that is a symbolic link runs as the program it points to, beside that one's DLLs.
# Before anything is created: a PROGRAM that does not exist exits 127, one that is not a Windows
# program (no "MZ" header) 126, as a shell answers a command it cannot find or run; usage: 2.
# A prefix that cannot be made where it belongs (a build folder the user cannot write) exits 1.
# Without Wine on the PATH (wine, wineboot, wineserver) it says so and exits 69, before anything
# runs; bash tools/install-deps.sh installs Wine.
# A program that Windows cannot start for a DLL it does not find exits 53 (the low byte of
# STATUS_DLL_NOT_FOUND), and this says which DLL and where it was looked for.
# The program's stdout and stderr reach this one's, without the CR of Windows line ends; its exit
# status is this one's. Its stderr is shown whatever becomes of its stdout: when stdout cannot be
# written (a full disk), this says so on stderr after the program's own lines, and exits 4 if the
# program itself ended well (its own status otherwise: a crash's 5 stays 5).
# A hang-up or an interrupt (SIGHUP, SIGINT, SIGTERM) ends the program and its Wine processes and
# exits 129, 130 or 143.
# QV_WINE_TIMEOUT: the seconds a program may run (600; it is ended after that, exit 124);
# QV_WINESERVER_LINGER: the seconds the Wine server stays up after the last program (20). Each a
# whole number (QV_WINE_TIMEOUT at least 1); another value is refused with exit code 2.
set -euo pipefail
source "$(dirname "$0")/cli.sh"
cliSetup wine-run "tools/wine-run.sh PROGRAM.exe [ARGS...] | tools/wine-run.sh --prepare BUILD_DIR"
[ $# -ge 1 ] || cliUsageError "no program given"
# wholeSeconds NAME DEFAULT LEAST: the value of the environment variable NAME (DEFAULT when unset
# or empty), which must be a whole number of at least LEAST (and of at most 9 digits).
wholeSeconds() {
  local value=${!1:-$2}
  if ! [[ $value =~ ^[0-9]{1,9}$ ]] || [ $((10#$value)) -lt "$3" ]; then
    echo "wine-run: $1 must be a whole number of seconds$([ "$3" -eq 0 ] || echo " of at least $3"), not '$value'" >&2
    exit 2
  fi
  echo $((10#$value))
}
project=$(cd "$(dirname "$0")/.." && pwd)
# The build folders' locks of the tools that run this are not Wine's to hold: the Wine services
# a program starts outlive it, and would keep the folders locked.
for fd in ${QV_BUILD_LOCK_FDS:-}; do
  if [[ $fd =~ ^[0-9]+$ ]]; then eval "exec $fd>&-"; fi
done
unset QV_BUILD_LOCK_FDS

buildDirAbove() {
  local dir
  dir=$(cd "$1" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  if [ -f "$dir/CMakeCache.txt" ]; then echo "$dir"; else echo "$project/build/windows32"; fi
}

# A hang-up or an interrupt ends what runs now: the program's process group (timeout makes one
# of its own, which holds wine, the Windows program and what it starts, and which a terminal's
# signals do not reach), then this script, 129, 130 or 143.
child="" stopping=""
stop() {
  stopping=$1
  [ -z "$child" ] || kill -TERM -- "-$child" 2>/dev/null || kill -TERM "$child" 2>/dev/null || true
}
declare -A signalStatus=([HUP]=129 [INT]=130 [TERM]=143)
for signal in "${!signalStatus[@]}"; do
  # shellcheck disable=SC2064  # the signal's name is meant to be fixed now
  trap "stop $signal" "$signal"
done
# runStoppable COMMAND...: runs COMMAND (a timeout command, whose process group is its own) and
# sets status to its exit status; after an interrupt, ends it (killed if it is not gone within
# 10 s). The caller then calls stopped, outside any redirection of its own.
runStoppable() {
  "$@" &
  child=$!
  while :; do
    set +e
    wait "$child"
    status=$?
    set -e
    [ -z "$stopping" ] || break
    kill -0 "$child" 2>/dev/null || break
  done
  if [ -n "$stopping" ]; then
    local _
    for _ in $(seq 100); do kill -0 -- "-$child" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  child=""
}
stopped() {
  [ -z "${out:-}" ] || showOutput
  # (After a hang-up there may be no terminal left to say it on.)
  echo "wine-run: interrupted (SIG$stopping)${program:+: $program stopped}" >&2 || true
  exit "${signalStatus[$stopping]}"
}

ownPrefix=1
[ -z "${WINEPREFIX:-}" ] || ownPrefix=0
prepareOnly=0 program=""
case "$1" in
  --prepare)
    [ $# -eq 2 ] || cliUsageError "--prepare takes one BUILD_DIR"
    [ -d "$2" ] || { echo "wine-run: no such build folder: $2" >&2; exit 2; }
    prepareOnly=1
    : "${WINEPREFIX:=$(cd "$2" && pwd)/wineprefix}" ;;
  --) shift; [ $# -ge 1 ] || cliUsageError "no program given" ;;
  -*) cliOption "$1" ;;
esac
timeoutSeconds=$(wholeSeconds QV_WINE_TIMEOUT 600 1) || exit 2
lingerSeconds=$(wholeSeconds QV_WINESERVER_LINGER 20 0) || exit 2
if [ "$prepareOnly" -eq 0 ]; then
  program=$1
  shift
  [ -e "$program" ] || { echo "wine-run: no such Windows program: $program" >&2; exit 127; }
  if [ ! -f "$program" ] || [ "$(head -c 2 -- "$program")" != MZ ]; then
    echo "wine-run: not a Windows program: $program" >&2
    exit 126
  fi
  run=$(realpath -- "$program")
  : "${WINEPREFIX:=$(buildDirAbove "$(dirname "$run")")/wineprefix}"
fi
for command in wine wineboot wineserver; do
  if ! command -v "$command" >/dev/null; then
    echo "wine-run: Wine is not installed ($command is not on the PATH); bash tools/install-deps.sh installs it" >&2
    exit 69
  fi
done
export WINEPREFIX
export WINEDEBUG=-all
export WINEARCH=win32
# No Mono or Gecko (nothing here needs them, and their installers would prompt), no menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ "$ownPrefix" -eq 1 ] && [ ! -f "$WINEPREFIX/.qv-ready" ]; then
  if ! problem=$({ mkdir -p -- "$(dirname "$WINEPREFIX")" && : >>"$WINEPREFIX.lock"; } 2>&1); then
    echo "wine-run: cannot make the Wine prefix $WINEPREFIX (${problem##*: }): the build folder must be writable, or WINEPREFIX name a prefix of your own" >&2
    exit 1
  fi
  exec {prefixLock}>"$WINEPREFIX.lock"
  flock "$prefixLock"
  if [ ! -f "$WINEPREFIX/.qv-ready" ]; then
    rm -rf "$WINEPREFIX"
    runStoppable timeout 300 wineboot -i >/dev/null 2>&1
    [ -z "$stopping" ] || stopped
    if [ "$status" -ne 0 ]; then
      echo "wine-run: could not create the Wine prefix $WINEPREFIX" >&2
      exit 1
    fi
    runStoppable timeout 60 wineserver -w
    [ -z "$stopping" ] || stopped
    touch "$WINEPREFIX/.qv-ready"
  fi
  exec {prefixLock}>&-
fi
[ "$prepareOnly" -eq 0 ] || exit 0

# Keep the Wine server up for a while after the last program, so that a test run's many short
# programs do not each pay for starting it.
wineserver -p"$lingerSeconds" </dev/null >/dev/null 2>&1 || true

# The DLLs a PE file imports, one name a line.
importsOf() {
  local objdump=objdump
  command -v i686-w64-mingw32-objdump >/dev/null && objdump=i686-w64-mingw32-objdump
  "$objdump" -p -- "$1" 2>/dev/null | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -fu
}
# Folders Wine takes its own DLLs from, as "name|folder" lines.
wineDllFolders() {
  local folder
  for folder in ${WINEDLLPATH:+${WINEDLLPATH//:/ }} /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows \
                /usr/lib32/wine/i386-windows /usr/local/lib/wine/i386-windows /opt/wine-stable/lib/wine/i386-windows \
                "$WINEPREFIX/drive_c/windows/system32"; do
    [ -d "$folder" ] && echo "$folder"
  done
}
# findDll NAME FOLDER...: the first FOLDER holding the DLL NAME, in any case (a link is followed).
findDll() {
  local name=$1 folder found
  shift
  for folder in "$@"; do
    found=$(find -L "$folder" -maxdepth 1 -type f -iname "$name" -print -quit 2>/dev/null)
    [ -z "$found" ] || { echo "$found"; return 0; }
  done
  return 1
}
# After exit 53: the first DLL that the program, or a DLL found beside it, imports and that is in
# none of the folders Windows looks in. Prints "DLL|who needs it", nothing when all are found.
missingDll() {
  local programDir queue=("$1") seen="" file dll found folders
  programDir=$(dirname "$1")
  mapfile -t folders < <(echo "$programDir"; pwd; wineDllFolders)
  while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
      [ -n "$dll" ] || continue
      [[ $dll != api-ms-win-* && $dll != ext-ms-* ]] || continue
      if ! found=$(findDll "$dll" "${folders[@]}"); then
        echo "$dll|$(basename "$file")"
        return
      fi
      if [ "$(dirname "$found")" = "$programDir" ] && [[ $seen != *"|$found|"* ]]; then
        seen+="|$found|"
        queue+=("$found")
      fi
    done < <(importsOf "$file")
  done
}

# The program's output goes through files, not pipes: the Wine services a program starts in a
# fresh server session inherit its stderr and would hold a caller's pipe open until the server
# exits. Windows consoles end lines with CR LF; drop the CR so output reads as on Linux.
# The program's stderr is shown whatever became of its stdout; a stdout that cannot be written (a
# full disk) is said after it, and makes the status 4 where the program's own was 0.
out=$(mktemp) err=$(mktemp) copyErr=$(mktemp)
trap 'rm -f "$out" "$err" "$copyErr"' EXIT
unwritten=""
showOutput() {
  tr -d '\r' <"$out" 2>"$copyErr" || unwritten=$(head -n 1 "$copyErr")
  tr -d '\r' <"$err" >&2 || true
  [ -n "$unwritten" ] || return 0
  echo "wine-run: cannot write the standard output of $program: ${unwritten##*: }" >&2 || true
}
# Wine itself (a Unix process) now and then dies of a signal as a program exits, after the
# program has done its work; a Windows program that faults ends with an exception code instead.
# Such a run is made again, at most twice, and says so.
for attempt in 1 2 3; do
  runStoppable timeout "$timeoutSeconds" wine "$run" "$@" >"$out" 2>"$err"
  [ -z "$stopping" ] || stopped
  if [ "$status" -le 128 ] || [ "$attempt" -eq 3 ]; then break; fi
  echo "wine-run: wine ended by signal $((status - 128)) running $program; running it again" >&2
done
showOutput
if [ "$status" -eq 124 ]; then
  echo "wine-run: $program did not finish within $timeoutSeconds s" >&2
elif [ "$status" -eq 53 ]; then
  missing=$(missingDll "$run")
  if [ -n "$missing" ]; then
    IFS='|' read -r dll needer <<<"$missing"
    who="it needs $dll"
    [ "$needer" = "$(basename "$run")" ] || who="$needer, which it loads, needs $dll"
    echo "wine-run: $program cannot start: $who, which Windows looks for beside the program" \
         "($(dirname "$run")/), in the current folder ($(pwd)/) and in Wine's system folders" \
         "($(wineDllFolders | paste -sd ' ')), and finds in none; put $dll beside the program, or run the program where it was built" >&2
  fi
fi
[ -z "$unwritten" ] || [ "$status" -ne 0 ] || status=4
exit "$status"
