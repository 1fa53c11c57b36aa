#!/usr/bin/env bash
# qvhost on a module file that is whole but whose headers are wrong: a table placed past the
# end, headers larger than the image, a data directory the loader would follow outside the
# image or its sections. Each is refused before loading, in one line naming the file and what
# is wrong, with exit code 3; none is called cut short, and none crashes.
#   damaged_module.sh MODULE QVHOST_COMMAND...
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
module=$1
shift
qvhost=("$@")
size=$(stat -c %s "$module")
suffix=${module##*.}
# The little-endian number of WIDTH bytes at OFFSET in FILE.
number() { od -An -tu"$3" -j "$2" -N "$3" "$1" | tr -d ' '; }

name=damaged.$suffix
if [ "$(head -c 4 "$module" | od -An -c | tr -d ' ')" = '177ELF' ]; then
  # The first program header: a loaded segment in every module file.
  first=$(number "$module" 28 4)
  [ "$(number "$module" "$first" 4)" -eq 1 ] || flunk "the first segment of $module" "is not a loaded one"
  firstOffset=$(number "$module" $((first + 4)) 4) firstMemory=$(number "$module" $((first + 20)) 4)
  #   what | offset | 4 bytes, little-endian | the problem
  cases=(
    "a segment with more file bytes than memory|$((first + 16))|\x00\x00\xf0\x7f|its segment at byte $firstOffset takes 2146435072 bytes of the file into $firstMemory bytes of memory"
    "section header table far past the end|32|\x00\x00\xf0\x7f|its headers point past its end \(its section headers at byte 2146435072; the file is $size bytes\)"
    "program header table far past the end|28|\x00\x00\xf0\x7f|its headers point past its end \(its program headers at byte 2146435072; the file is $size bytes\)"
  )
else
  pe=$(number "$module" 60 4)
  optional=$((pe + 24))
  image=$(printf '0x%x' "$(number "$module" $((optional + 56)) 4)")
  cases=(
    "PE headers far past the end|60|\xff\xff\xff\xff|its headers point past its end \(its PE headers at byte 4294967295; the file is $size bytes\)"
    "headers larger than the image|$((optional + 60))|\x00\xf0\xff\xff|its headers claim 4294963200 bytes, more than its image holds \($((image)) bytes\)"
    "import directory outside the image|$((optional + 96 + 8))|\x00\x00\xf0\x7f|its import directory \(RVA 0x7ff00000, [0-9]+ bytes\) lies outside its image \($image bytes\)"
    "export directory between the headers and the first section|$((optional + 96))|\x00\x08\x00\x00|its export directory \(RVA 0x800, [0-9]+ bytes\) lies in none of its sections"
  )
fi
damagedCase() {
  local what=$1 offset=$2 bytes=$3 problem=$4 command lines
  cp "$module" "$scratch/$name"
  # shellcheck disable=SC2059  # the bytes are escapes for printf
  printf "$bytes" | dd of="$scratch/$name" bs=1 seek="$offset" conv=notrunc status=none
  for command in sizes transcript "compare $module"; do
    # shellcheck disable=SC2086  # the command and its arguments are words
    expect "$what: $command" 3 "^qvhost: .*damaged\.$suffix is damaged: $problem$" "${qvhost[@]}" $command "$scratch/$name"
    lines=$(tr -d '\r' <"$scratch/err" | grep -c '' || true)
    [ "$lines" -eq 1 ] || flunk "$what, $command: one line on stderr" "$lines lines: $(head -c 300 "$scratch/err")"
    [ -z "$out" ] || flunk "$what, $command: nothing on stdout" "$(head -c 300 "$scratch/out")"
  done
}
eachCase 4 damagedCase "${cases[@]}"
finish
