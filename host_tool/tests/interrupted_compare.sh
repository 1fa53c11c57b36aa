#!/usr/bin/env bash
# qvhost compare interrupted while a transcript is being written for it: it passes the signal on
# to the process writing the transcript (here a stand-in for the Wine runner that waits), which
# ends; nothing is left in $TMPDIR; and compare ends by the same signal.
#   interrupted_compare.sh QVHOST TRANSCRIPT WINDOWS_FORM_FILE
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
qvhost=$1 transcript=$2 windowsForm=$3

#   signal | exit status of the shell's view of a process it ended
signals=(
  "INT|130"
  "TERM|143"
  "HUP|129"
)
signalCase() {
  local signal=$1 want=$2 here compare runner status left
  here=$(mktemp -d -p "$scratch")
  mkdir "$here/tmp"
  printf '#!/bin/sh\necho $$ >"%s/started"\nexec sleep 300\n' "$here" >"$here/runner.sh"
  chmod +x "$here/runner.sh"
  # A background job of a script starts with SIGINT ignored; a user's compare does not.
  TMPDIR=$here/tmp env --default-signal="$signal" "$qvhost" compare --windows-host "$windowsForm" --wine "$here/runner.sh" \
    "$transcript" "$windowsForm" >"$here/out" 2>&1 &
  compare=$!
  if ! pollUntil 30 test -s "$here/started"; then
    kill -KILL "$compare" 2>/dev/null
    flunk "SIG$signal" "the runner never started: $(head -c 300 "$here/out")"
    return
  fi
  runner=$(cat "$here/started")
  kill -"$signal" "$compare"
  if ! pollUntil 30 notRunning "$compare"; then
    kill -KILL "$compare"
    flunk "SIG$signal" "compare did not end"
  fi
  wait "$compare"
  status=$?
  [ "$status" -eq "$want" ] && pass "SIG$signal: compare ended by it" || flunk "SIG$signal: compare ended by it" "exit status $status, not $want"
  left=$(ls -A "$here/tmp")
  [ -z "$left" ] && pass "SIG$signal: nothing left in TMPDIR" || flunk "SIG$signal: nothing left in TMPDIR" "$left"
  if kill -0 "$runner" 2>/dev/null; then
    flunk "SIG$signal: the process writing the transcript ended" "process $runner still runs"
    kill -KILL "$runner"
  else
    pass "SIG$signal: the process writing the transcript ended"
  fi
}
eachCase 2 signalCase "${signals[@]}"
finish
