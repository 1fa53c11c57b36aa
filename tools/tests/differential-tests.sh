#!/usr/bin/env bash
# tools/differential.sh at its edges: every malformed option is refused with one line and exit
# code 2 before anything is built or run; --help exits 0; a short run over the seed corpus and
# a few random sets shows a progress line per set and its summary, and keeps nothing when the
# three module files answer alike; held to a module with one message changed, it keeps the
# differing cases it was shown as files that replay them, and writes over none of its files
# when run again (that run's under new names, the lines naming them); two corpora of one folder
# name keep under names of their own. A hang-up ends it, exit code 129, and every process it
# started.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
differential=$project/tools/differential.sh
echo "a file of the user's" >"$scratch/afile"
mkdir "$scratch/empty"
synopsis="tools/differential.sh [--corpus DIR]... [--random N] [--seed S] [--chunk C] [--jobs J] [--show N] [--keep DIR] [--linux FILE]"

#   name | arguments | the message
cases=(
  "--random that is not a number|--random many|--random takes a whole number from 0 to 1000000000, not 'many'"
  "--random too large|--random 1000000001|--random takes a whole number from 0 to 1000000000, not '1000000001'"
  "--random with a sign|--random +5|--random takes a whole number from 0 to 1000000000, not '+5'"
  "--seed too large for a count|--seed 99999999999999999999999|--seed takes a whole number from 0 to 1000000000000000000, not '99999999999999999999999'"
  "--chunk of zero|--chunk 0|--chunk takes a whole number from 1 to 1000000, not '0'"
  "--jobs of zero|--jobs 0|--jobs takes a whole number from 1 to 256, not '0'"
  "--jobs above the range|--jobs 257|--jobs takes a whole number from 1 to 256, not '257'"
  "--show of zero|--show 0|--show takes a whole number from 1 to 1000, not '0'"
  "--corpus without a value|--corpus|--corpus needs a value"
  "--corpus that is a file|--corpus $scratch/afile|--corpus $scratch/afile is not a folder"
  "--corpus that holds no files|--corpus $scratch/empty|--corpus $scratch/empty holds no files"
  "--keep that is a file|--keep $scratch/afile|--keep $scratch/afile is not a folder"
  "--linux that is a folder|--linux $scratch/empty|--linux $scratch/empty is not a file"
  "an unknown option|--randm 5|unknown option --randm"
  "an argument it does not take|5|unknown argument '5'"
)
refusedCase() {
  local name=$1 args=$2 message=$3
  # shellcheck disable=SC2086  # the arguments are words
  expect "differential, $name" 2 "$(literal "differential: $message; usage: $synopsis (--help for more)")" bash "$differential" $args
  [ -z "$out" ] || flunk "differential, $name: refused before building" "it printed: $(head -c 200 <<<"$out")"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] || flunk "differential, $name: one line" "$(wc -l <"$scratch/err") lines on stderr"
}
eachCase 3 refusedCase "${cases[@]}"
[ "$(cat "$scratch/afile")" = "a file of the user's" ] || flunk "differential: a --keep that is a file left as it was" "it changed"

expect "differential --help" 0 "" bash "$differential" --help
[[ $out == "usage: $synopsis"* && $out == *"--random 100000"* ]] || flunk "differential --help: the usage with the defaults" "'$(head -c 200 <<<"$out")'"

# The seed corpus in sets of 100 files, then 250 random cases from seed 40 in sets of 100: a
# progress line for each of the five sets, whatever order they end in, and nothing kept.
corpusFiles=$(find "$project/call_inputs/corpus" -maxdepth 1 -type f | wc -l)
run_in=$scratch expect "differential, a short run" 0 "" bash "$differential" --random 250 --seed 40 --chunk 100 --jobs 2 --keep kept
sets=$(( (corpusFiles + 99) / 100 + 3 ))
progress=$(grep -cE "^differential: set [0-9]+ of $sets \(.*\): mingw same; release same; [0-9]+ of $((corpusFiles + 250)) cases in [0-9]+ s, 0 differing so far$" <<<"$out" || true)
[ "$progress" -eq "$sets" ] && pass "differential, a short run: a progress line per set" ||
  flunk "differential, a short run: a progress line per set" "$progress of $sets in: $(head -c 600 <<<"$out")"
for set in "random:40:100" "random:41:100" "random:42:50" "files 1 to 100 of $project/call_inputs/corpus"; do
  grep -qF "($set, " <<<"$out" && pass "differential, a short run: the set $set" ||
    flunk "differential, a short run: the set $set" "not among the progress lines"
done
grep -qx "differential: every case answers the same in the three files" <<<"$out" &&
  pass "differential, a short run: its summary" || flunk "differential, a short run: its summary" "$(tail -n 2 <<<"$out")"
[ ! -e "$scratch/kept" ] && pass "differential, a short run: nothing kept when nothing differs" ||
  flunk "differential, a short run: nothing kept when nothing differs" "$(ls "$scratch/kept")"

# Held to the Linux module with one message text changed (a fixture of qvhost's tests).
buildLock "$project"
cmake --preset linux32 >/dev/null && cmake --build --preset linux32 --target qvhost_compare_fixtures >/dev/null
altered=$project/build/linux32/host_tool/tests/qvhost_altered_module.mexglx
qvhost=$project/build/linux32/host_tool/qvhost
differing=(bash "$differential" --random 100 --seed 40 --chunk 100 --jobs 2 --keep "$scratch/kept" --linux "$altered")
expect "differential, held to an altered module" 1 "" "${differing[@]}"
grep -qE "^differential: random-40-100, mingw: [0-9]+ of 100 cases differ$" <<<"$out" &&
  pass "differential, held to an altered module: the set that differs" ||
  flunk "differential, held to an altered module: the set that differs" "$(grep -v 'kept:' <<<"$out" | tail -n 4)"
grep -qE "^differential: FAILED: [1-9][0-9]* differing case\(s\), 0 comparison\(s\) stopped early, 0 not compared; " <<<"$out" &&
  pass "differential, held to an altered module: its summary" || flunk "differential, held to an altered module: its summary" "$(tail -n 1 <<<"$out")"
report=$scratch/kept/random-40-100.mingw.compare.txt
mapfile -t kept < <(grep -oE "^  kept: case [0-9]+ \(.*\): $scratch/kept/random-40-100-case[0-9]+\.bin$" <<<"$out" | sed 's/.*: //' | sort -u)
if [ -f "$report" ] && [ ${#kept[@]} -ge 1 ] && [ ${#kept[@]} -le 3 ]; then pass "differential, held to an altered module: the shown cases kept"
else flunk "differential, held to an altered module: the shown cases kept" "${#kept[@]} files; $(ls "$scratch/kept" | head)"; fi
# replayed REPORT FILE...: each kept case is the case compare showed in REPORT: replayed alone,
# it makes the same input and differs alike.
replayed() {
  local report=$1 file number shown replayed header
  shift
  for file in "$@"; do
    number=${file##*-case} number=${number%.bin} number=${number%-*}
    shown=$(awk -v n="$number" '$0 ~ "^[-+ ] case " n ":" { on = 1; next } on && /^[-+ ]   input: / { sub(/^[-+ ]   /, ""); print; exit }' "$report")
    replayed=$("$qvhost" transcript --cases "$file" "$altered" | grep '^  input: ' | sed 's/^  //')
    header=$("$qvhost" transcript --cases "$file" "$altered" | head -n 1)
    if [ -n "$shown" ] && [ "$shown" = "$replayed" ] && [[ $header == *"(file $(basename "$file"))"* ]]; then
      pass "differential, kept $(basename "$file"): replays the case compare showed"
    else
      flunk "differential, kept $(basename "$file"): replays the case compare showed" "shown '${shown:0:60}', replayed '${replayed:0:60}', header '$header'"
    fi
    expect "differential, kept $(basename "$file"): differs from ours alone" 1 "" "$qvhost" compare --cases "$file" "$altered" "$project/build/linux32/quorvane_sfun_autodoc.mexglx"
  done
}
replayed "$report" "${kept[@]}"
# Run again: what it kept stays as it was, a file changed since among it; this run's report and
# cases are kept beside them under new names, the ones its lines give.
echo "changed since" >"${kept[0]}"
before=$(listing "$scratch/kept")
expect "differential, held to an altered module again" 1 "" "${differing[@]}"
[ "$(cat "${kept[0]}")" = "changed since" ] && pass "differential, run again: no kept file written over" ||
  flunk "differential, run again: no kept file written over" "${kept[0]} was"
[ -z "$(comm -23 <(echo "$before") <(listing "$scratch/kept"))" ] && pass "differential, run again: what was kept is still there" ||
  flunk "differential, run again: what was kept is still there" "$(comm -23 <(echo "$before") <(listing "$scratch/kept") | tr '\n' ' ')"
again=$(grep -oE "^  kept: report $scratch/kept/random-40-100\.mingw\.compare-2\.txt$" <<<"$out" | sed 's/.*report //' || true)
mapfile -t keptAgain < <(grep -oE "^  kept: case [0-9]+ \(.*\): $scratch/kept/random-40-100-case[0-9]+-2\.bin$" <<<"$out" | sed 's/.*: //' | sort -u)
if [ -f "$again" ] && [ ${#keptAgain[@]} -eq ${#kept[@]} ] && ! sed 's/.*: //' <<<"$out" | grep -qxF -- "${kept[0]}"; then
  pass "differential, run again: this run's files under new names"
else
  flunk "differential, run again: this run's files under new names" "report '$again', ${#keptAgain[@]} cases: $(grep 'kept:' <<<"$out" | head -n 4 | tr '\n' ' ')"
fi
replayed "$again" "${keptAgain[@]}"

# Two corpora in folders of one name: the sets of each named apart, each keeping its own.
mkdir -p "$scratch/one/corpus" "$scratch/two/corpus"
cp "$project"/call_inputs/corpus/* "$scratch/one/corpus/" && cp "$project"/call_inputs/corpus/* "$scratch/two/corpus/"
expect "differential, two corpora of one name" 1 "" bash "$differential" --corpus "$scratch/one/corpus" --corpus "$scratch/two/corpus" \
  --random 0 --jobs 2 --keep "$scratch/same-name" --linux "$altered"
reports=$(grep -oE "^  kept: report .*" <<<"$out" | sed 's/.*report //' | sort)
if [ "$reports" = "$(printf '%s\n' "$scratch/same-name/corpus-1.mingw.compare.txt" "$scratch/same-name/corpus-1.release.compare.txt" \
     "$scratch/same-name/corpus.2-1.mingw.compare.txt" "$scratch/same-name/corpus.2-1.release.compare.txt")" ]; then
  pass "differential, two corpora of one name: a report for each"
else
  flunk "differential, two corpora of one name: a report for each" "$(tr '\n' ' ' <<<"$reports")"
fi

# A hang-up while the sets are compared: it ends with every process it started (their command
# lines name the seed of this run's random set), exit code 129.
seed=$((RANDOM * 32768 + RANDOM + 1000000))
env --default-signal=HUP bash "$differential" --random 1000000 --seed "$seed" --chunk 1000000 --jobs 2 --keep "$scratch/hup" \
  >"$scratch/hup.out" 2>"$scratch/hup.err" &
hung=$!
pollUntil 300 pgrep -f -- "random:$seed:1000000" >/dev/null || flunk "differential, SIGHUP" "no compare started within 300 s"
kill -HUP "$hung"
if ! pollUntil 60 notRunning "$hung"; then
  flunk "differential, SIGHUP" "still running 60 s after the signal"
  kill -KILL "$hung"
fi
set +e
wait "$hung"
status=$?
set -e
left=$(pgrep -f -- "random:$seed:1000000" || true)
if [ "$status" -eq 129 ] && [ -z "$left" ] && grep -qx "differential: interrupted (SIGHUP)" "$scratch/hup.err"; then
  pass "differential, SIGHUP: ended with what it started, exit code 129"
else
  flunk "differential, SIGHUP: ended with what it started, exit code 129" "exit code $status; left running: $(tr '\n' ' ' <<<"$left"); stderr '$(head -c 200 "$scratch/hup.err")'"
fi
# What a run that ignored the signal left behind is ended here, by its process ids.
for pid in $left; do kill -KILL "$pid" 2>/dev/null || true; done
finish
