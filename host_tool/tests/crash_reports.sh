#!/usr/bin/env bash
# qvhost on a module that crashes: every command that calls the module keeps what it had printed,
# says in one line on stderr where the module crashed and how (the signal, or on Windows the
# exception, with the address and the place in the module file), and exits 5.
#   crash_reports.sh CRASHING_OUTPUTS_MODULE CRASHING_MODULE QVHOST_COMMAND...
# The first module crashes in flag 104 (outputs), the second in flag 105, and in a command-line
# sizes call with flag 105.
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
crashing104=$1 crashing105=$2
shift 2
how='(SIGSEGV|exception 0xC0000005, access violation), address 0x00000010, at qvhost_crashing(_outputs)?_module\.(so|dll)\+0x[0-9a-f]+'

#   command | module | where it crashed | a line printed before | arguments
cases=(
  "sizes|$crashing105|the command-line sizes call||sizes --flag 105"
  "run|$crashing104|flag 104, outputs \(step 1\)|^flag 101, sample times: sample time 0\.5, offset 0; errorText: none$|run"
  "run --json|$crashing104|flag 104, outputs \(step 1\)|^      \"call\": \"host sizes call\",$|run --json"
  "flags|$crashing105|flag 105|^ 104  outputs +errorText \"outputs failed\"$|flags"
  "flags --json|$crashing105|flag 105|^      \"flag\": 104,$|flags --json"
  "transcript|$crashing105|case [0-9]+ \(method flag 105, [^)]*\)|^# qvhost transcript: [0-9]+ cases|transcript"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name module place before args <<<"$entry"
  # shellcheck disable=SC2086  # the arguments are words
  expect "$name" 5 "^qvhost: the module crashed in $place: $how$" "$@" $args "$module"
  lines=$(tr -d '\r' <"$scratch/err" | grep -c '' || true)
  [ "$lines" -eq 1 ] || flunk "$name: one line on stderr" "$lines lines: $(head -c 300 "$scratch/err")"
  if [ -n "$before" ]; then
    # Read to its end: grep -q would stop early, and tr's broken pipe fail the check (pipefail).
    if tr -d '\r' <"$scratch/out" | grep -E -- "$before" >/dev/null; then pass "$name: kept what was printed"
    else flunk "$name: kept what was printed" "no line matching /$before/ in: $(tail -c 300 "$scratch/out")"; fi
  fi
done
finish
