#!/usr/bin/env bash
# qvhost on a module that crashes: every command that calls the module keeps what it had printed,
# says in one line on stderr where the module crashed and how (the signal, or on Windows the
# exception, with the address and the place in the module file), and exits 5. With --json the
# document stays valid JSON: it ends with the crash, the stderr line but for "qvhost: ".
#   crash_reports.sh CRASHING_SIZES_MODULE CRASHING_OUTPUTS_MODULE CRASHING_MODULE QVHOST_COMMAND...
# The first module crashes in its sizes calls, the second in flag 104 (outputs), the third in
# flag 105, and in a command-line sizes call with flag 105.
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
crashing0=$1 crashing104=$2 crashing105=$3
shift 3
qvhost=("$@")
how='(SIGSEGV|exception 0xC0000005, access violation), address 0x00000010, at qvhost_crashing(_sizes|_outputs)?_module\.(so|dll)\+0x[0-9a-f]+'
for checker in python3 jq; do
  command -v "$checker" >/dev/null || flunk "$checker" "needed to check the JSON"
done

#   command | module | where it crashed | a line printed before | what the JSON holds besides | arguments
cases=(
  "sizes|$crashing105|the command-line sizes call|||sizes --flag 105"
  "sizes --json|$crashing105|the command-line sizes call||keys_unsorted == [\"module\", \"crash\"]|sizes --json --flag 105"
  "run, host sizes call|$crashing0|the host sizes call|^host record: block name \"qvhost_crashing_sizes_module\"$||run"
  "run --json, host sizes call|$crashing0|the host sizes call||keys_unsorted == [\"module\", \"blockName\", \"outputSteps\", \"result\", \"crash\"]|run --json"
  "run|$crashing104|flag 104, outputs \(step 1\)|^flag 101, sample times: sample time 0\.5, offset 0; errorText: none$||run"
  "run --json|$crashing104|flag 104, outputs \(step 1\)||[.steps[].flag] == [0, 101] and keys_unsorted[-3:] == [\"steps\", \"result\", \"crash\"]|run --json"
  "flags|$crashing105|flag 105|^ 104  outputs +errorText \"outputs failed\"$||flags"
  "flags --json|$crashing105|flag 105||[.flags[].flag] == [101, 102, 103, 104] and .flags[-1].errorText == \"outputs failed\"|flags --json"
  "transcript|$crashing105|case [0-9]+ \(method flag 105, [^)]*\)|^# qvhost transcript: [0-9]+ cases||transcript"
)
crashCase() {
  local name=$1 module=$2 place=$3 before=$4 holds=$5 args=$6 lines report
  # shellcheck disable=SC2086  # the arguments are words
  expect "$name" 5 "^qvhost: the module crashed in $place: $how$" "${qvhost[@]}" $args "$module"
  lines=$(tr -d '\r' <"$scratch/err" | grep -c '' || true)
  [ "$lines" -eq 1 ] || flunk "$name: one line on stderr" "$lines lines: $(head -c 300 "$scratch/err")"
  if [ -n "$before" ]; then
    # Read to its end: grep -q would stop early, and tr's broken pipe fail the check (pipefail).
    if tr -d '\r' <"$scratch/out" | grep -E -- "$before" >/dev/null; then pass "$name: kept what was printed"
    else flunk "$name: kept what was printed" "no line matching /$before/ in: $(tail -c 300 "$scratch/out")"; fi
  fi
  case $args in
    *--json*)
      report=$(tr -d '\r' <"$scratch/err")
      tr -d '\r' <"$scratch/out" >"$scratch/document"
      if ! python3 -c 'import json, sys; json.loads(open(sys.argv[1], "rb").read().decode("utf-8"))' "$scratch/document"; then
        flunk "$name: valid JSON" "$(tail -c 300 "$scratch/document")"
      elif ! jq -e --arg crash "${report#qvhost: }" ".crash == \$crash and ($holds)" "$scratch/document" >/dev/null; then
        flunk "$name: the JSON ends with the crash" "not .crash == \"${report#qvhost: }\" and $holds: $(tail -c 300 "$scratch/document")"
      else
        pass "$name: valid JSON, ending with the crash"
      fi ;;
  esac
}
eachCase 6 crashCase "${cases[@]}"
finish
