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
  local name=$1 want=$2 pattern=$3 status
  shift 3
  set +e
  (cd "${run_in:-.}" && timeout --kill-after=10 300 "$@") >"$scratch/out" 2>"$scratch/err"
  status=$?
  set -e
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
