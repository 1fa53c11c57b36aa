#!/usr/bin/env bash
# tools/fuzz-long.sh at its edges: every malformed option is refused with one line and exit code 2
# before anything is built or run; --help exits 0; a run shows progress lines while it goes on; a
# relative --keep-corpus is the caller's folder's.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
fuzzLong=$project/tools/fuzz-long.sh

#   name | arguments | the start of the message
cases=(
  "--time that is not a number|--time abc|--time takes a whole number of at least 1, not 'abc'"
  "--time below zero|--time -5|--time takes a whole number of at least 1, not '-5'"
  "--time of zero|--time 0|--time takes a whole number of at least 1, not '0'"
  "--time with a unit|--time 10s|--time takes a whole number of at least 1, not '10s'"
  "--time without a value|--time|--time needs a value"
  "--runs that is not a number|--runs abc|--runs takes a whole number of at least 1, not 'abc'"
  "--runs without a value|--runs|--runs needs a value"
  "--jobs 0|--jobs 0|--jobs takes a whole number of at least 1, not '0'"
  "--jobs that is not whole|--jobs 1.5|--jobs takes a whole number of at least 1, not '1.5'"
  "--progress below zero|--progress -1|--progress takes a whole number of at least 0, not '-1'"
  "--keep-corpus without a value|--keep-corpus|--keep-corpus needs a value"
  "--time and --runs together|--time 5 --runs 10|give --time or --runs, not both"
  "an unknown argument|--tim 5|unknown argument '--tim'"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name args message <<<"$entry"
  # shellcheck disable=SC2086  # the arguments are words
  expect "fuzz-long, $name" 2 "$(literal "fuzz-long: $message")" bash "$fuzzLong" $args
  [ -z "$out" ] || flunk "fuzz-long, $name: refused before building" "it printed: $(head -c 200 <<<"$out")"
done

expect "fuzz-long --help" 0 "" bash "$fuzzLong" --help
[[ $out == usage:* && $out == *"default 600"* ]] || flunk "fuzz-long --help: the usage with the defaults" "'$(head -c 200 <<<"$out")'"

# A run twice as long as the progress interval shows a progress line before its summary.
expect "fuzz-long, a short run" 0 "*" bash "$fuzzLong" --time 2 --progress 1
progress='^fuzz-long: after [0-9]+ s \(of 2 s\): [0-9]+ executions, corpus [0-9]+ inputs, findings so far: 0 file\(s\), 0 report\(s\)$'
if grep -qE "$progress" <<<"$out"; then pass "fuzz-long, a short run: progress lines"
else flunk "fuzz-long, a short run: progress lines" "none in: $(head -c 400 <<<"$out")"; fi
grep -q '^fuzz-long: no findings$' <<<"$out" || flunk "fuzz-long, a short run: its summary" "no 'no findings' line"

# A relative --keep-corpus is named from the caller's folder, and the corpus kept there.
here=$(mktemp -d -p "$scratch")
run_in=$here expect "fuzz-long, a relative --keep-corpus" 0 "*" bash "$fuzzLong" --runs 200 --progress 0 --keep-corpus kept
if [ -n "$(ls -A "$here/kept" 2>/dev/null)" ] && [ ! -e "$project/kept" ]; then
  pass "fuzz-long, a relative --keep-corpus: kept in the caller's folder"
else
  flunk "fuzz-long, a relative --keep-corpus: kept in the caller's folder" "not in $here/kept"
fi
finish
