#!/usr/bin/env bash
# tools/check-protections.py on what is not a module file: one MISSING line naming the problem,
# nothing on stderr, exit status 1; without a file, or with an option, one line with its usage
# and status 2; --help, its usage on stdout and status 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
check=$project/tools/check-protections.py

mkdir "$scratch/folder"
printf 'not a module\n' >"$scratch/text"
: >"$scratch/empty"
printf '\177ELF\001\001\001' >"$scratch/elf-cut-short"
{ printf '\177ELF\002\001\001'; head -c 57 /dev/zero; } >"$scratch/elf-64-bit"
{ printf 'MZ'; head -c 126 /dev/zero; } >"$scratch/mz-only"

# name | file in the scratch folder | what the one line says after "MISSING FILE: file: "
cases=(
  "a missing file|absent|no such file or directory"
  "a folder|folder|a folder, not a module file"
  "a text file|text|neither a PE nor an ELF file"
  "an empty file|empty|neither a PE nor an ELF file"
  "an ELF header cut short|elf-cut-short|cut short: its headers run past its 7 bytes"
  "a 64-bit ELF file|elf-64-bit|not a 32-bit little-endian ELF file"
  "an MZ header and nothing more|mz-only|not a PE file: .+"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name file says <<<"$entry"
  expect "check-protections.py on $name: status 1" 1 "" "$check" "$scratch/$file"
  prefix="MISSING $scratch/$file: file: "
  if [ "$(wc -l <<<"$out")" -eq 1 ] && [[ $out == "$prefix"* ]] && grep -qxE -- "$says" <<<"${out#"$prefix"}"; then
    pass "check-protections.py on $name: one line"
  else
    flunk "check-protections.py on $name: one line" "it wrote: $(head -c 300 <<<"$out")"
  fi
done

usage="; usage: tools/check-protections\.py FILE\.\.\. \(--help for more\)$"
expect "check-protections.py without a file" 2 "^check-protections: no FILE given$usage" "$check"
expect "check-protections.py with an option" 2 "^check-protections: unknown option --json$usage" "$check" --json "$scratch/text"
expect "check-protections.py --help" 0 "" "$check" --help
[[ $out == "usage: tools/check-protections.py FILE..."* ]] || flunk "check-protections.py --help: its usage on stdout" "'$(head -n 1 <<<"$out")'"
finish
