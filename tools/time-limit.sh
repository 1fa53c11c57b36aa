# shellcheck shell=bash
# Sourced by the test stages and the runner: a time limit for a program that runs outside ctest
# (whose tests each have one of their own), so that a program that hangs fails its stage, saying
# what hung, instead of holding the run up for good.
#
#   limited SECONDS WHAT COMMAND [ARGS...]
#
# runs COMMAND; if it is still running after SECONDS it is ended with every process of its group
# (TERM, then KILL 10 s later), "time limit: WHAT did not finish within SECONDS s" goes to stderr
# and the status is 124. Otherwise the status is COMMAND's. Each limit is many times what the
# program takes on a busy 2-core machine, so that only a hang reaches it.
#
# timeout(1) puts COMMAND in a process group of its own, which an interrupt at the terminal does
# not reach: an INT or TERM this shell gets is handed on, and then ends this shell too.
limited() {
  local seconds=$1 what=$2 status=0 pid interrupted="" began=$SECONDS
  shift 2
  timeout --kill-after=10 "$seconds" "$@" <&0 &
  pid=$!
  trap 'interrupted=INT; kill -INT "$pid" 2>/dev/null' INT
  trap 'interrupted=TERM; kill -TERM "$pid" 2>/dev/null' TERM
  # A trapped signal ends a wait early; wait again until timeout itself has ended.
  while :; do
    wait "$pid" && status=0 || status=$?
    kill -0 "$pid" 2>/dev/null || break
  done
  trap - INT TERM
  if [ -n "$interrupted" ]; then kill -s "$interrupted" $$; fi
  # KILL (137) after TERM went unheeded; a KILL from elsewhere before the limit is the program's.
  if [ "$status" -eq 124 ] || { [ "$status" -eq 137 ] && [ $((SECONDS - began)) -ge "$seconds" ]; }; then
    echo "time limit: $what did not finish within $seconds s" >&2
    return 124
  fi
  return "$status"
}

# Run on its own rather than sourced: it does nothing but answer --help and refuse the rest.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then source "$(dirname "$0")/cli.sh" && cliSourcedOnly "$@"; fi
