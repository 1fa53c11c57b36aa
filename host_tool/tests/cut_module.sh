#!/usr/bin/env bash
# qvhost on a module file cut short, at a few lengths: inside its first header, its header
# tables, the code and data it maps, and one byte short of whole. Every command that loads a
# module, and compare, refuses it before loading it, in one line naming the file, its length and
# what its headers need beyond it, and exits 3; none crashes.
#   cut_module.sh MODULE QVHOST_COMMAND...
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
module=$1
shift
size=$(stat -c %s "$module")
suffix=${module##*.}

#   length of the cut file
lengths=(
  30
  100
  $((size / 20))
  $((size / 4))
  $((size / 2))
  $((size - 1))
)
# What the headers name, with its verb: a singular part needs, plural parts need.
needs='its (ELF header|DOS header|section table|symbol table) needs|its (program headers|segments|section headers|sections|PE headers|headers|certificates) need'
needs="($needs)"
commands=("sizes" "run" "flags --json" "transcript" "compare $module")
for length in "${lengths[@]}"; do
  cut="$scratch/cut.$suffix"
  head -c "$length" "$module" >"$cut"
  for command in "${commands[@]}"; do
    name="$command, cut at $length bytes"
    # shellcheck disable=SC2086  # the command and its arguments are words
    expect "$name" 3 "^qvhost: .*cut\.$suffix is cut short: the file is $length bytes, $needs [0-9]+$" \
      "$@" $command "$cut"
    lines=$(tr -d '\r' <"$scratch/err" | grep -c '' || true)
    [ "$lines" -eq 1 ] || flunk "$name: one line on stderr" "$lines lines: $(head -c 300 "$scratch/err")"
    [ -z "$out" ] || flunk "$name: nothing on stdout" "$(head -c 300 "$scratch/out")"
  done
done
# Whole, the same file loads.
cp "$module" "$scratch/whole.$suffix"
expect "the whole file" 0 "" "$@" sizes "$scratch/whole.$suffix"
finish
