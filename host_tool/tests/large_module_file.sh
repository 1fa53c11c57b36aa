#!/usr/bin/env bash
# qvhost on module files over 2 GiB (sparse files of 3 GiB, which take no room): each is read
# for what it is, as a smaller one would be, not refused as a file too large to read.
#   large_module_file.sh MODULE QVHOST_COMMAND...
# Exits 77 (skipped) when the temporary folder's file system cannot hold such a file.
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
module=$1
shift
qvhost=("$@")
suffix=${module##*.}
if ! truncate -s 3G "$scratch/probe" 2>/dev/null; then
  echo "skipped: the file system of $scratch cannot hold a sparse file of 3 GiB"
  exit 77
fi
rm -f "$scratch/probe"

#   what the file holds | what it starts with | exit code | its first line on stderr
cases=(
  "3 GiB of zeros|nothing|3|^qvhost: cannot load .*large\.$suffix as a module: "
  "the module, then zeros up to 3 GiB|the module|0|"
)
largeCase() {
  local what=$1 start=$2 code=$3 line=$4 file="$scratch/large.$suffix"
  if [ "$start" = "the module" ]; then cp "$module" "$file"; else : >"$file"; fi
  truncate -s 3G "$file"
  expect "$what" "$code" "$line" "${qvhost[@]}" sizes "$file"
  if grep -q 'too large for defined data type' "$scratch/err"; then flunk "$what: read in full" "$(head -c 300 "$scratch/err")"
  else pass "$what: read in full"; fi
  rm -f "$file"
}
eachCase 4 largeCase "${cases[@]}"
finish
