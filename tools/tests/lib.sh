# shellcheck shell=bash
# Sourced by the tool tests: each check prints "ok: NAME" or "FAIL: NAME: WHY"; finish() ends the
# script with the number of failures as its status (0: every check held). A test of this folder
# takes no arguments (the scripts of other folders that source this one take theirs); one that
# builds in the project's build folder takes its lock (buildLock "$project").
source "$(dirname "${BASH_SOURCE[0]}")/../cli.sh"
if [ "$(dirname "$cliScript")" = "$(realpath "$(dirname "${BASH_SOURCE[0]}")")" ]; then
  cliSetup "$(basename "$0" .sh)" "bash tools/tests/$(basename "$0")"
  cliNoArguments "$@"
fi
failures=0
pass() { echo "ok: $1"; }
flunk() { echo "FAIL: $1: $2"; failures=$((failures + 1)); }
finish() { exit $((failures > 0)); }

# expect NAME STATUS PATTERN COMMAND...: runs COMMAND in the folder $run_in (default: the current
# one) with its output in $out and $err, and checks its exit status and that its stderr's first
# line matches the extended regex PATTERN ("" for no stderr at all, "*" for any). A command still running after
# 5 minutes is ended, and fails its check saying so.
expect() {
  local name=$1 want=$2 pattern=$3 status errexit=$-
  shift 3
  set +e
  (cd "${run_in:-.}" && timeout --kill-after=10 300 "$@") >"$scratch/out" 2>"$scratch/err"
  status=$?
  # The caller's errexit as it was: a script run with only "set -uo pipefail" goes on after a fault.
  [[ $errexit != *e* ]] || set -e
  # shellcheck disable=SC2034  # out and err are for the caller to read
  out=$(cat "$scratch/out") err=$(cat "$scratch/err")
  if [ "$status" -ne "$want" ] && { [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; }; then
    flunk "$name" "did not finish within 300 s (ended; exit code $status)"
  elif [ "$status" -ne "$want" ]; then
    flunk "$name" "exit code $status, not $want; stderr: $(head -c 300 "$scratch/err")"
  elif [ "$pattern" = "*" ]; then
    pass "$name"
  elif [ -z "$pattern" ] && [ -s "$scratch/err" ]; then
    flunk "$name" "stderr is not empty: $(head -c 300 "$scratch/err")"
  elif [ -n "$pattern" ] && ! head -n 1 "$scratch/err" | grep -qE -- "$pattern"; then
    flunk "$name" "stderr does not start with /$pattern/: $(head -c 300 "$scratch/err")"
  else
    pass "$name"
  fi
}

# eachCase FIELDS FUNCTION ENTRY...: for each ENTRY of a table of cases, FIELDS fields separated
# by "|", calls FUNCTION with the fields as its arguments; the last field is the rest of the entry,
# "|" and all (a command line with a pipe). An entry with fewer fields is a fault of the table.
eachCase() {
  local count=$1 function=$2 entry rest i
  local -a fields
  shift 2
  for entry in "$@"; do
    fields=() rest=$entry
    for ((i = 1; i < count; i++)); do
      if [[ $rest != *"|"* ]]; then
        flunk "a case of $function" "'$entry' has $i fields, not $count"
        continue 2
      fi
      fields+=("${rest%%|*}")
      rest=${rest#*|}
    done
    "$function" "${fields[@]}" "$rest"
  done
}

# pollUntil SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds (status 0),
# or gives up after SECONDS (status 1). A bound for what a test waits for, not a measure of time:
# each is many times what the wait takes on a busy machine.
pollUntil() {
  local tenths=$(($1 * 10))
  shift
  until "$@"; do
    tenths=$((tenths - 1))
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
  done
}
# notRunning [--] PID: true once no process (or, for -PID, no process of the group) is left.
notRunning() { ! kill -0 "$@" 2>/dev/null; }

# "${asUser[@]}" COMMAND...: COMMAND bound by permissions; root reads and writes whatever they
# say, so as root without the capabilities that let it.
asUser=()
# shellcheck disable=SC2034,SC2054  # for the callers; the capabilities are one argument, with commas
[ "$(id -u)" -ne 0 ] || asUser=(setpriv --bounding-set=-dac_override,-dac_read_search)

# The extended regex that matches TEXT and nothing else.
literal() { printf '^%s$' "$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$1")"; }

# unchanged NAME FOLDER LISTING: FOLDER holds exactly the entries of LISTING (from listing()).
listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }
unchanged() {
  local now
  now=$(listing "$2")
  if [ "$now" = "$3" ]; then pass "$1"; else flunk "$1" "$(diff <(echo "$3") <(echo "$now") | tr '\n' ' ')"; fi
}

# copyOfProject DIR: the project's files, as they are in the worktree, copied into the new folder
# DIR (no build trees): where a tool may be run without touching the project's own.
copyOfProject() {
  mkdir "$1"
  (cd "$project" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$1"
}

project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
