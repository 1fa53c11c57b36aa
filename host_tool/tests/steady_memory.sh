#!/usr/bin/env bash
# qvhost run holds no more with many output steps than with few: the steps are written out as
# they go, text and JSON alike, and every method call of the run passes the same four arrays.
# A run that kept its steps, or made arrays step by step, grows with them, and its time with the
# square of their number (each new array is looked up among all before it). Measured is the
# peak resident memory, which does not depend on the machine's speed.
#   steady_memory.sh PEAK_MEMORY QVHOST MODULE
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
peakMemory=$1 qvhost=$2 module=$3
# "Few" is enough for what is set up once and then reused (AddressSanitizer's stacks for returned
# frames take some thousand steps) to be in place.
few=5000 many=25000
allowance_kb=4096

# The exit code of a command and its peak resident memory, in KiB.
peak() { "$peakMemory" "$@"; }

#   form | options
forms=(
  "text|"
  "JSON|--json"
)
formCase() {
  local name=$1 options=$2 codeFew kbFew codeMany kbMany
  # shellcheck disable=SC2086  # the options are words
  read -r codeFew kbFew < <(peak "$qvhost" run $options --steps "$few" "$module")
  # shellcheck disable=SC2086  # the options are words
  read -r codeMany kbMany < <(peak "$qvhost" run $options --steps "$many" "$module")
  if [ "$codeFew" -ne 0 ] || [ "$codeMany" -ne 0 ]; then
    flunk "run, $name" "exit codes $codeFew and $codeMany"
  elif [ $((kbMany - kbFew)) -gt "$allowance_kb" ]; then
    flunk "run, $name" "$many steps took $kbMany KiB at their peak, $few steps $kbFew KiB: more than $allowance_kb KiB more"
  else
    pass "run, $name: $few steps $kbFew KiB, $many steps $kbMany KiB at the peak"
  fi
}
eachCase 2 formCase "${forms[@]}"
finish
