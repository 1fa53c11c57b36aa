#!/usr/bin/env bash
# qvhost compare on transcripts however they come: a pipe (as /dev/stdin or -), a FIFO, a file
# given as standard input; each is read once and told by its contents. What cannot be compared
# gets one line: an unreadable file with the system's reason, a module file or other text
# through a pipe, an empty pipe, standard input named twice.
#   compare_sources.sh QVHOST MODULE GOLDEN_TRANSCRIPT
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
qvhost=$1 module=$2 golden=$3
cp "$golden" "$scratch/unreadable.txt"
cp "$module" "$scratch/unreadable.mexglx"
chmod 000 "$scratch/unreadable.txt" "$scratch/unreadable.mexglx"
# Each qvhost bounded, so that one waiting on a FIFO nobody opens fails its case, not the test.
qvhost="timeout 60 $qvhost"
export qvhost module golden scratch

#   name | exit code | first line on stderr ("" for none) | the command line
cases=(
  "a pipe as /dev/stdin|0||\$qvhost transcript \$module | \$qvhost compare /dev/stdin \$golden"
  "a pipe as -|0||\$qvhost transcript \$module | \$qvhost compare \$golden -"
  "a FIFO|0||mkfifo \$scratch/fifo && { \$qvhost transcript \$module >\$scratch/fifo & \$qvhost compare \$scratch/fifo \$golden; }"
  "a file as standard input|0||\$qvhost compare - \$golden <\$golden"
  "an unreadable transcript|3|^qvhost: cannot read .*/unreadable\.txt: Permission denied$|${asUser[*]} \$qvhost compare \$scratch/unreadable.txt \$golden"
  "an unreadable module file|3|^qvhost: cannot read .*/unreadable\.mexglx: Permission denied$|${asUser[*]} \$qvhost compare \$golden \$scratch/unreadable.mexglx"
  "a module file through a pipe|3|^qvhost: standard input holds a module file: compare loads a module only from a file, so name the file itself$|cat \$module | \$qvhost compare - \$golden"
  "other text through a pipe|3|^qvhost: standard input is not a transcript$|echo hello | \$qvhost compare - \$golden"
  "an empty pipe|3|^qvhost: standard input is empty, not a transcript$|true | \$qvhost compare - \$golden"
  "standard input twice|2|^qvhost: compare reads standard input once: give - for one of A and B only; see qvhost --help$|\$qvhost compare - - </dev/null"
)
compareCase() {
  local name=$1 status=$2 pattern=$3 commandLine=$4
  expect "$name" "$status" "$pattern" bash -c "$commandLine"
  if [ "$status" -eq 0 ]; then
    if grep -q '^identical: all [0-9]* cases answer the same$' "$scratch/out"; then pass "$name: identical"
    else flunk "$name: identical" "$(head -c 300 "$scratch/out")"; fi
  fi
  rm -f "$scratch/fifo"
}
eachCase 4 compareCase "${cases[@]}"
finish
