#!/usr/bin/env bash
# qvhost with a standard output it cannot write: every command says so in one line on stderr and
# exits 4, natively and, with --wine BUILD_DIR, as a Windows program run by Wine itself (not
# through tools/wine-run.sh, which passes the output on through files of its own).
#   write_failures.sh [--wine BUILD_DIR] QVHOST MODULE
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
launcher=()
if [ "${1:-}" = --wine ]; then
  bash "$project/tools/wine-run.sh" --prepare "$2" || exit 1
  export WINEPREFIX=$2/wineprefix WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  launcher=(wine)
  shift 2
fi
qvhost=$1 module=$2

#   command | what it writes | arguments
commands=(
  "transcript|the transcript|transcript $module"
  "run|the model run|run $module"
  "run --json|the model run|run --json --steps 100 $module"
  "sizes|the sizes|sizes $module"
  "flags --json|the method flags|flags --json $module"
  "compare|the comparison|compare $module $module"
  "--version|the version|--version"
  "--help|the usage|--help"
)
#   way of failing the write | what the system says
failings=(
  "a full disk|No space left on device"
  "a closed standard output|Bad file descriptor"
)
# commandCase NAME SUBJECT ARGS: the command, its output failing each way.
commandCase() {
  local name=$1 subject=$2 args=$3
  eachCase 2 failingCase "${failings[@]}"
}
failingCase() {
  local way=$1 reason=$2 status want err
  # shellcheck disable=SC2086  # the arguments are words
  if [ "$way" = "a full disk" ]; then
    timeout 300 "${launcher[@]}" "$qvhost" $args >/dev/full 2>"$scratch/err"
  else
    timeout 300 "${launcher[@]}" "$qvhost" $args 2>"$scratch/err" >&-
  fi
  status=$?
  want="qvhost: cannot write $subject to standard output: $reason"
  err=$(tr -d '\r' <"$scratch/err")
  if [ "$status" -ne 4 ]; then
    flunk "$name, $way" "exit code $status, not 4; stderr: $(head -c 300 <<<"$err")"
  elif [ "$err" != "$want" ]; then
    flunk "$name, $way" "stderr is not the one line \"$want\": $(head -c 300 <<<"$err")"
  else
    pass "$name, $way"
  fi
}
eachCase 3 commandCase "${commands[@]}"
finish
