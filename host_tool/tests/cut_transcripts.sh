#!/usr/bin/env bash
# qvhost compare on a saved transcript cut short inside a case that makes several calls: after
# the outcome of its first call, inside that line, inside the line before it, at its end, and
# the whole transcript but its last line end. The case the cut falls in (or may fall in) is said
# to be cut short and is not compared: the cases before it answer the same, none differs.
#   cut_transcripts.sh QVHOST GOLDEN_TRANSCRIPT
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
qvhost=$1 golden=$2
cases=$(grep -c '^case ' "$golden")
# The first case with two calls: its number, its header line (unused), its first outcome, its last line.
read -r number _ firstOutcome last < <(awk '
  /^case / { if (calls >= 2) { print number, header, first, NR - 1; found = 1; exit }
             number = substr($2, 1, length($2) - 1); header = NR; calls = 0; first = 0 }
  /^  call: / { calls++ }
  /^    outcome: / { if (!first) first = NR }' "$golden")
[ -n "$last" ] || { flunk "a case with two calls in $golden" "none found"; finish; }
before=$((number - 1))

#   where the cut falls @ the command that cuts (a pipe) @ how the transcript ends @ cases both reached
rows=(
  "after the first call's outcome@head -n $firstOutcome@in or just after case $number, which may be cut short@$before"
  "inside the first call's outcome line@head -n $firstOutcome | head -c -8@inside case $number, which is cut short@$before"
  "inside the line before that outcome@head -n $((firstOutcome - 1)) | head -c -5@inside case $number, which is cut short@$before"
  "at the case's end@head -n $last@in or just after case $number, which may be cut short@$before"
  "before the last line end of the last case@head -c -1@inside case $cases, which is cut short@$((cases - 1))"
)
for row in "${rows[@]}"; do
  IFS='@' read -r where cutting ending reached <<<"$row"
  eval "$cutting" <"$golden" >"$scratch/cut.txt"
  left=$((cases - reached))
  for order in "golden cut" "cut golden"; do
    if [ "$order" = "golden cut" ]; then pair=("$golden" "$scratch/cut.txt"); else pair=("$scratch/cut.txt" "$golden"); fi
    what="cut $where, compared as $([ "$order" = "golden cut" ] && echo B || echo A)"
    expect "$what" 1 "" "$qvhost" compare "${pair[@]}"
    if grep -qE -- "cut\.txt ends $ending; $left cases? not reached$" "$scratch/out"; then pass "$what: its end said"
    else flunk "$what: its end said" "no line ending /$ending; $left cases not reached/ in: $(head -c 600 "$scratch/out")"; fi
    if grep -qx -- "the $reached cases both reached answer the same" "$scratch/out"; then pass "$what: none differs"
    else flunk "$what: none differs" "$(tail -c 300 "$scratch/out")"; fi
  done
done
finish
