#!/usr/bin/env bash
# tools/fuzz-long.sh at its edges: every malformed option is refused with one line and exit code 2
# before anything is built or run; --help exits 0; a run shows progress lines while it goes on; a
# relative --keep-corpus is the caller's folder's. --runs N makes N executions in all, or says
# why more; the summary names the folders it speaks of as they are; --differential goes on to
# the differential run.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
fuzzLong=$project/tools/fuzz-long.sh
echo "a file of the user's" >"$scratch/afile"

#   name | arguments | the start of the message
cases=(
  "--time that is not a number|--time abc|--time takes a whole number from 1 to 2147483647, not 'abc'"
  "--time below zero|--time -5|--time takes a whole number from 1 to 2147483647, not '-5'"
  "--time of zero|--time 0|--time takes a whole number from 1 to 2147483647, not '0'"
  "--time with a unit|--time 10s|--time takes a whole number from 1 to 2147483647, not '10s'"
  "--time without a value|--time|--time needs a value"
  "--runs that is not a number|--runs abc|--runs takes a whole number from 1 to 999999999999999999, not 'abc'"
  "--runs without a value|--runs|--runs needs a value"
  "--runs too large for any count|--runs 99999999999999999999999|--runs takes a whole number from 1 to 999999999999999999, not '99999999999999999999999'"
  "--runs just above the range|--runs 1000000000000000000|--runs takes a whole number from 1 to 999999999999999999, not '1000000000000000000'"
  "--time above the fuzzer's int|--time 2147483648|--time takes a whole number from 1 to 2147483647, not '2147483648'"
  "--jobs above the range|--jobs 1025|--jobs takes a whole number from 1 to 1024, not '1025'"
  "--jobs 0|--jobs 0|--jobs takes a whole number from 1 to 1024, not '0'"
  "--jobs that is not whole|--jobs 1.5|--jobs takes a whole number from 1 to 1024, not '1.5'"
  "--jobs above what the differential run takes|--jobs 257 --differential|--differential takes --jobs up to 256 (the most tools/differential.sh runs at a time), not 257"
  "--differential before --jobs above it|--differential --jobs 1024|--differential takes --jobs up to 256 (the most tools/differential.sh runs at a time), not 1024"
  "--progress below zero|--progress -1|--progress takes a whole number from 0 to 2147483647, not '-1'"
  "--keep-corpus without a value|--keep-corpus|--keep-corpus needs a value"
  "--time and --runs together|--time 5 --runs 10|give --time or --runs, not both"
  "an unknown option|--tim 5|unknown option --tim"
  "an argument it does not take|5|unknown argument '5'"
  "--keep-corpus that is a file|--keep-corpus $scratch/afile|--keep-corpus $scratch/afile is not a folder"
  "--keep-corpus that cannot be made|--keep-corpus $scratch/afile/corpus|--keep-corpus $scratch/afile/corpus cannot be made (Not a directory)"
)
refusedCase() {
  local name=$1 args=$2 message=$3
  # shellcheck disable=SC2086  # the arguments are words
  expect "fuzz-long, $name" 2 "$(literal "fuzz-long: $message; usage: tools/fuzz-long.sh [--time SECONDS | --runs N] [--jobs J] [--keep-corpus DIR] [--progress SECONDS] [--differential] (--help for more)")" bash "$fuzzLong" $args
  [ -z "$out" ] || flunk "fuzz-long, $name: refused before building" "it printed: $(head -c 200 <<<"$out")"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] || flunk "fuzz-long, $name: one line" "$(wc -l <"$scratch/err") lines on stderr"
}
eachCase 3 refusedCase "${cases[@]}"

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
[ "$(cat "$scratch/afile")" = "a file of the user's" ] && pass "fuzz-long: a --keep-corpus that is a file left as it was" ||
  flunk "fuzz-long: a --keep-corpus that is a file left as it was" "it changed"

# --runs N: N executions in all, shared out over the workers, when N is more than reading the
# corpus takes; fewer, and the summary says why it made more. The summary's last line names the
# findings folder by its full path, whatever folder the run was made from.
seeds=$(find "$project/call_inputs/corpus" -type f | wc -l)
#   name | arguments | the summary's first line, after "fuzz-long: "
runsCases=(
  "--runs 2000 over one worker|--runs 2000|2000 executions in [0-9.]+ s over 1 worker\(s\): [0-9]+ executions per second"
  "--runs 2001 over two workers|--runs 2001 --jobs 2|2001 executions in [0-9.]+ s over 2 worker\(s\): [0-9]+ executions per second"
  "--runs 10, fewer than the corpus holds|--runs 10|[0-9]+ executions in [0-9.]+ s over 1 worker\(s\): [0-9]+ executions per second \(more than --runs 10: each worker first runs every input of its corpus once, [0-9]+ of them\)"
)
runsCase() {
  local name=$1 args=$2 summary=$3 line
  # shellcheck disable=SC2086  # the arguments are words
  run_in=$scratch expect "fuzz-long, $name" 0 "*" bash "$fuzzLong" $args --progress 0
  if grep -qxE "fuzz-long: $summary" <<<"$out"; then pass "fuzz-long, $name: its count"
  else flunk "fuzz-long, $name: its count" "$(grep 'executions in' <<<"$out")"; fi
  line=$(grep '^fuzz-long: corpus now ' <<<"$out" || true)
  if [[ $line == *" (a copy of the seeds, not kept); findings: 0 new file(s) in $project/fuzz-findings/, 0 report(s) in the logs" ]]; then
    pass "fuzz-long, $name: the folders it names"
  else
    flunk "fuzz-long, $name: the folders it names" "'$line'"
  fi
}
eachCase 3 runsCase "${runsCases[@]}"
# --differential: after the run, its corpus and seeded random cases through the three module files.
run_in=$scratch expect "fuzz-long --differential" 0 "*" bash "$fuzzLong" --runs 200 --jobs 4 --progress 0 --differential
if grep -qx "differential: every case answers the same in the three files" <<<"$out" &&
   grep -qE "^differential: set [0-9]+ of [0-9]+ \(files 1 to [0-9]+ of .*, [0-9]+ cases\): mingw same; release same; " <<<"$out"; then
  pass "fuzz-long --differential: the corpus and random sets held alike"
else
  flunk "fuzz-long --differential: the corpus and random sets held alike" "$(tail -n 3 <<<"$out")"
fi
[ "$seeds" -gt 10 ] || flunk "fuzz-long: the seed corpus holds more inputs than --runs 10" "$seeds"
finish
