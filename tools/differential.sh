#!/usr/bin/env bash
# Holds the mingw .mexw32 (preset windows32) and the release .mexw32 (preset release-windows32)
# to the .mexglx (preset linux32) on cases no one chose: the byte strings of fuzzing corpora
# (call_inputs/corpus/ when none is given, or one grown by tools/fuzz-long.sh --keep-corpus),
# then seeded random case sets. Each set goes through `qvhost compare --cases SET` against each
# Windows file: a corpus in sets of --chunk files, the random cases as random:S:C,
# random:S+1:C, ... (S the seed, C the chunk). --jobs sets at a time; a progress line as each is
# done. The differing cases that compare shows (the first --show of each set and file; a case
# that crashed one file and not the other among them) are kept as files in --keep DIR, which
# `qvhost transcript --cases FILE MODULE` replays, beside each such compare's report. A file
# already there is never written over: a name taken gets -2, -3, ... before its extension (the
# lines name the files written). A corpus's sets are named by its folder's name (with .2, .3, ...
# for a second folder of the same name). --linux FILE holds the Windows files to another Linux
# module file instead (another build of this block, say).
#
#   tools/differential.sh [--corpus DIR]... [--random N] [--seed S] [--chunk C] [--jobs J] [--show N] [--keep DIR] [--linux FILE]
#
# Defaults: --random 100000, --seed 1, --chunk 10000, --jobs 4, --show 3, --keep differential-findings/
# of the project. Exit codes: 0 every case answers the same in the three files, 1 cases differ
# (or a file crashed or stopped, or a set could not be compared), 2 usage, 3 a file did not build.
set -euo pipefail
source "$(dirname "$0")/cli.sh"
cliSetup differential "tools/differential.sh [--corpus DIR]... [--random N] [--seed S] [--chunk C] [--jobs J] [--show N] [--keep DIR] [--linux FILE]"
caller=$(pwd)  # relative folders are named from here
cd "$(dirname "$0")/.."
root=$(pwd)

absolute() { if [ "${1:0:1}" = / ]; then echo "$1"; else echo "$caller/$1"; fi; }

corpora=() random=100000 seed=1 chunk=10000 jobs=4 show=3 keep=$root/differential-findings glx=""
while [ $# -gt 0 ]; do
  cliTake "--corpus|--random|--seed|--chunk|--jobs|--show|--keep|--linux" "$@"
  shift 2
  case "$option" in
    --corpus) [ -d "$(absolute "$value")" ] || cliUsageError "--corpus $value is not a folder"
      [ -n "$(find "$(absolute "$value")/" -maxdepth 1 -type f -print -quit)" ] || cliUsageError "--corpus $value holds no files"
      corpora+=("$(cd "$(absolute "$value")" && pwd)") ;;
    --linux) [ -f "$(absolute "$value")" ] || cliUsageError "--linux $value is not a file"
      glx=$(absolute "$value") ;;
    --random) random=$(cliCount "$option" "$value" 0 1000000000) ;;
    --seed) seed=$(cliCount "$option" "$value" 0 1000000000000000000) ;;
    --chunk) chunk=$(cliCount "$option" "$value" 1 1000000) ;;
    --jobs) jobs=$(cliCount "$option" "$value" 1 256) ;;
    --show) show=$(cliCount "$option" "$value" 1 1000) ;;
    --keep) [ -n "$value" ] || cliUsageError "--keep needs a folder"
      keep=$(absolute "$value") ;;
  esac
done
[ ${#corpora[@]} -gt 0 ] || corpora=("$root/call_inputs/corpus")
[ ! -e "$keep" ] || [ -d "$keep" ] || cliUsageError "--keep $keep is not a folder"

buildLock "$root"
built() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$(nproc)" --target "${@:2}" >/dev/null; }
for preset in linux32 windows32 release-windows32; do
  case $preset in
    linux32|windows32) targets=(qvhost quorvane_sfun_autodoc) ;;
    *) targets=(quorvane_sfun_autodoc) ;;
  esac
  if ! built "$preset" "${targets[@]}"; then
    echo "differential: the preset $preset did not build" >&2
    exit 3
  fi
done
qvhost=$root/build/linux32/host_tool/qvhost
glx=${glx:-$root/build/linux32/quorvane_sfun_autodoc.mexglx}
fileNames=(mingw release)
files=("$root/build/windows32/quorvane_sfun_autodoc.mexw32" "$root/build/release-windows32/quorvane_sfun_autodoc.mexw32")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/kept"  # LABEL-caseN PATH: the case files this run wrote
# The sets: SET|LABEL|WHAT|CASES, the corpora's first, each in folders of at most --chunk files.
sets=()
declare -A taken=()
for corpus in "${corpora[@]}"; do
  mapfile -t names < <(cd "$corpus" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
  base=$(basename "$corpus") k=1
  while [ -n "${taken[$base]:-}" ]; do k=$((k + 1)) base=$(basename "$corpus").$k; done
  taken[$base]=1
  for ((from = 0, part = 1; from < ${#names[@]}; from += chunk, ++part)); do
    folder=$work/sets/$(printf '%03d' "${#sets[@]}")/$base
    mkdir -p "$folder"
    (cd "$corpus" && cp -- "${names[@]:from:chunk}" "$folder"/)
    n=$((${#names[@]} - from < chunk ? ${#names[@]} - from : chunk))
    sets+=("$folder|$base-$part|files $((from + 1)) to $((from + n)) of $corpus|$n")
  done
done
for ((from = 0, k = 0; from < random; from += chunk, ++k)); do
  n=$((random - from < chunk ? random - from : chunk))
  sets+=("random:$((seed + k)):$n|random-$((seed + k))-$n|random:$((seed + k)):$n|$n")
done
total=0
for entry in "${sets[@]}"; do total=$((total + ${entry##*|})); done
echo "differential: $total cases in ${#sets[@]} set(s) (${corpora[*]}; $random random from seed $seed), $jobs at a time," \
     "through $glx against ${files[*]}"

# compareSet INDEX SET: each Windows file against the .mexglx; output, errors and status kept.
compareSet() {
  local index=$1 set=$2 i
  for i in "${!files[@]}"; do
    "$qvhost" compare --show "$show" --cases "$set" "$glx" "${files[$i]}" >"$work/$index.$i.out" 2>"$work/$index.$i.err" \
      && echo 0 >"$work/$index.$i.status" || echo $? >"$work/$index.$i.status"
  done
}

# fresh STEM EXTENSION: a new empty file STEM EXTENSION, or STEM-2 EXTENSION, STEM-3 ... when
# that is taken (made at once: no other run takes the name); prints its path.
fresh() {
  local path=$1$2 n=1
  until (set -C && : >"$path") 2>/dev/null; do
    [ -e "$path" ] || { echo "differential: cannot write $path" >&2; return 1; }
    n=$((n + 1)) path=$1-$n$2
  done
  echo "$path"
}

# keepCases INDEX I LABEL: the differing cases compare showed, as files of their bytes, and its
# report; prints what it kept.
keepCases() {
  local index=$1 i=$2 label=$3 report number hex name file
  mkdir -p "$keep"
  report=$(fresh "$keep/$label.${fileNames[$i]}.compare" .txt) && cp "$work/$index.$i.out" "$report" || return 1
  echo "report $report"
  # A shown case: its "case N: NAME" line, then its input line, each marked " ", "-" or "+". A
  # case of the set kept for the other Windows file is the same bytes: its file is named again.
  while IFS='|' read -r number name hex; do
    file=$(awk -v key="$label-case$number" '$1 == key { sub(/^[^ ]* /, ""); print; exit }' "$work/kept")
    if [ -z "$file" ]; then
      file=$(fresh "$keep/$label-case$number" .bin) && xxd -r -p <<<"$hex" >"$file" || return 1
      echo "$label-case$number $file" >>"$work/kept"
    fi
    echo "case $number ($name): $file"
  done < <(awk '
    /^[-+ ] case [0-9]+: / { sub(/^[-+ ] case /, ""); number = $0; sub(/:.*/, "", number); name = $0; sub(/^[0-9]+: /, "", name); next }
    /^[-+ ]   input: [0-9]+ bytes? ?[0-9a-f]*$/ && number != "" {
      hex = $0; if (sub(/.* bytes? /, "", hex) == 0) hex = ""  # no bytes at all: no hex
      print number "|" name "|" hex; number = "" }' "$work/$index.$i.out")
}

began=$SECONDS done=0 doneCases=0 differing=0 problems=0 crashes=0
declare -A running=()
summaries=()
# finish INDEX: the set's outcome for each Windows file, in a progress line.
finish() {
  local index=$1 entry=${sets[$1]} i status line outcome outcomes=() kept
  local label what cases
  IFS='|' read -r _ label what cases <<<"$entry"
  for i in "${!files[@]}"; do
    status=$(cat "$work/$index.$i.status")
    line=$(tail -n 1 "$work/$index.$i.out" 2>/dev/null || true)
    case $status in
      0) outcome="same" ;;
      1) outcome=${line%% (the first*}
         grep -q 'stopped in case' "$work/$index.$i.out" && crashes=$((crashes + 1)) \
           && outcome="$(grep -h 'stopped in case' "$work/$index.$i.out" | head -n 1 | sed 's/^[^:]*: //'); $outcome"
         [[ $line =~ ^([0-9]+)\ of ]] && differing=$((differing + BASH_REMATCH[1]))
         kept=$(keepCases "$index" "$i" "$label")
         summaries+=("$label, ${fileNames[$i]}: $outcome" "$kept") ;;
      *) outcome="not compared (exit code $status): $(head -n 1 "$work/$index.$i.err")"
         problems=$((problems + 1))
         summaries+=("$label, ${fileNames[$i]}: $outcome" "") ;;
    esac
    outcomes+=("${fileNames[$i]} $outcome")
  done
  done=$((done + 1)) doneCases=$((doneCases + cases))
  echo "differential: set $((index + 1)) of ${#sets[@]} ($what, $cases cases): ${outcomes[0]}; ${outcomes[1]};" \
       "$doneCases of $total cases in $((SECONDS - began)) s, $differing differing so far"
}

# stopAll SIGNAL: ends each set's process group, and waits until nothing of them is left (compare
# ends the Wine processes it started first) before the work folder they write in goes.
stopAll() {
  local pid tenths=300
  for pid in "${!running[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for pid in "${!running[@]}"; do
    while kill -0 -- "-$pid" 2>/dev/null && [ $((tenths -= 1)) -gt 0 ]; do sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  echo "differential: interrupted (SIG$1)" >&2
  exit $((128 + $(kill -l "$1")))
}
for signal in INT TERM HUP; do
  # shellcheck disable=SC2064  # the signal's name now, in the trap
  trap "stopAll $signal" "$signal"
done
set -m  # each set in a process group of its own, for a signal to end with what it started
next=0
while [ "$next" -lt "${#sets[@]}" ] || [ ${#running[@]} -gt 0 ]; do
  while [ "$next" -lt "${#sets[@]}" ] && [ ${#running[@]} -lt "$jobs" ]; do
    compareSet "$next" "${sets[$next]%%|*}" &
    running[$!]=$next
    next=$((next + 1))
  done
  pid=""
  wait -n -p pid "${!running[@]}" || true
  [ -n "$pid" ] || continue
  finish "${running[$pid]}"
  unset "running[$pid]"
done
set +m

echo "differential: $total cases in $((SECONDS - began)) s through $(basename "$glx"), the mingw .mexw32 and the release .mexw32"
if [ "$differing" -eq 0 ] && [ "$problems" -eq 0 ] && [ "$crashes" -eq 0 ]; then
  echo "differential: every case answers the same in the three files"
  exit 0
fi
for ((k = 0; k < ${#summaries[@]}; k += 2)); do
  echo "differential: ${summaries[k]}"
  [ -z "${summaries[k + 1]}" ] || sed 's/^/  kept: /' <<<"${summaries[k + 1]}"
done
echo "differential: FAILED: $differing differing case(s), $crashes comparison(s) stopped early, $problems not compared; replay a kept case with" \
     "build/linux32/host_tool/qvhost transcript --cases FILE $glx"
exit 1
