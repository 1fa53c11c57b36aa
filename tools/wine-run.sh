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
# Before anything is created: a PROGRAM that does not exist exits 127, one that is not a Windows
# program (no "MZ" header) 126, as a shell answers a command it cannot find or run; usage: 2.
set -euo pipefail

usage() { echo "usage: $0 PROGRAM.exe [ARGS...] | --prepare BUILD_DIR" >&2; exit 2; }
[ $# -ge 1 ] || usage
project=$(cd "$(dirname "$0")/.." && pwd)

buildDirAbove() {
  local dir
  dir=$(cd "$1" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  if [ -f "$dir/CMakeCache.txt" ]; then echo "$dir"; else echo "$project/build/windows32"; fi
}

ownPrefix=1
[ -z "${WINEPREFIX:-}" ] || ownPrefix=0
prepareOnly=0
if [ "$1" = --prepare ]; then
  [ $# -eq 2 ] || usage
  [ -d "$2" ] || { echo "wine-run: no such build folder: $2" >&2; exit 2; }
  prepareOnly=1
  : "${WINEPREFIX:=$(cd "$2" && pwd)/wineprefix}"
else
  program=$1
  shift
  [ -e "$program" ] || { echo "wine-run: no such Windows program: $program" >&2; exit 127; }
  if [ ! -f "$program" ] || [ "$(head -c 2 -- "$program")" != MZ ]; then
    echo "wine-run: not a Windows program: $program" >&2
    exit 126
  fi
  : "${WINEPREFIX:=$(buildDirAbove "$(dirname "$program")")/wineprefix}"
fi
export WINEPREFIX
export WINEDEBUG=-all
export WINEARCH=win32
# No Mono or Gecko (nothing here needs them, and their installers would prompt), no menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ "$ownPrefix" -eq 1 ] && [ ! -f "$WINEPREFIX/.qv-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.qv-ready" ]; then
      rm -rf "$WINEPREFIX"
      if ! timeout 300 wineboot -i >/dev/null 2>&1; then
        echo "wine-run: could not create the Wine prefix $WINEPREFIX" >&2
        exit 1
      fi
      timeout 60 wineserver -w || true
      touch "$WINEPREFIX/.qv-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
[ "$prepareOnly" -eq 0 ] || exit 0

# Keep the Wine server up for a while after the last program, so that a test run's many short
# programs do not each pay for starting it.
wineserver -p"${QV_WINESERVER_LINGER:-20}" </dev/null >/dev/null 2>&1 || true

# The program's output goes through files, not pipes: the Wine services a program starts in a
# fresh server session inherit its stderr and would hold a caller's pipe open until the server
# exits. Windows consoles end lines with CR LF; drop the CR so output reads as on Linux.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
timeoutSeconds=${QV_WINE_TIMEOUT:-600}
# Wine itself (a Unix process) now and then dies of a signal as a program exits, after the
# program has done its work; a Windows program that faults ends with an exception code instead.
# Such a run is made again, at most twice, and says so.
for attempt in 1 2 3; do
  set +e
  timeout "$timeoutSeconds" wine "$program" "$@" >"$out" 2>"$err"
  status=$?
  set -e
  if [ "$status" -le 128 ] || [ "$attempt" -eq 3 ]; then break; fi
  echo "wine-run: wine ended by signal $((status - 128)) running $program; running it again" >&2
done
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
if [ "$status" -eq 124 ]; then
  echo "wine-run: $program did not finish within $timeoutSeconds s" >&2
fi
exit "$status"
