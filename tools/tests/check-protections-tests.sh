#!/usr/bin/env bash
# tools/check-protections.py on what is not a module file: one MISSING line naming the problem,
# nothing on stderr, exit status 1; without a file, or with an option, one line with its usage
# and status 2; --help, its usage on stdout and status 0. Run by a Python that lacks pefile or
# pyelftools (hidden by a module of that name on PYTHONPATH that is not found, or with no
# site-packages at all), it and the fixture maker say which in one line, status 3, and still
# answer --help.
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
notModuleCase() {
  local name=$1 file=$2 says=$3 prefix
  expect "check-protections.py on $name: status 1" 1 "" "$check" "$scratch/$file"
  prefix="MISSING $scratch/$file: file: "
  if [ "$(wc -l <<<"$out")" -eq 1 ] && [[ $out == "$prefix"* ]] && grep -qxE -- "$says" <<<"${out#"$prefix"}"; then
    pass "check-protections.py on $name: one line"
  else
    flunk "check-protections.py on $name: one line" "it wrote: $(head -c 300 <<<"$out")"
  fi
}
eachCase 3 notModuleCase "${cases[@]}"

usage="; usage: tools/check-protections\.py FILE\.\.\. \(--help for more\)$"
expect "check-protections.py without a file" 2 "^check-protections: no FILE given$usage" "$check"
expect "check-protections.py with an option" 2 "^check-protections: unknown option --json$usage" "$check" --json "$scratch/text"
expect "check-protections.py --help" 0 "" "$check" --help
[[ $out == "usage: tools/check-protections.py FILE..."* ]] || flunk "check-protections.py --help: its usage on stdout" "'$(head -n 1 <<<"$out")'"
# A module on PYTHONPATH that cannot be found, standing in front of the installed one.
hide() {
  mkdir -p "$scratch/hide-$1/$2"
  printf 'raise ModuleNotFoundError("No module named %s", name="%s")\n' "'$1'" "$1" >"$scratch/hide-$1/$2/__init__.py"
}
hide pefile pefile
hide elftools elftools
# tool | the Python's options | PYTHONPATH | the module and the package the line names
missingModules=(
  "tools/check-protections.py||$scratch/hide-pefile|pefile|python3-pefile"
  "tools/check-protections.py||$scratch/hide-elftools|elftools|python3-pyelftools"
  "tools/check-protections.py|-S||pefile|python3-pefile"
  "tests/protection_fixture.py||$scratch/hide-elftools|elftools|python3-pyelftools"
)
missingModuleCase() {
  local tool=$1 options=$2 path=$3 module=$4 package=$5 name line
  name="$tool by a Python without $module${options:+ ($options)}"
  line="$(basename "$tool" .py): this Python (/usr/bin/python3) lacks the module $module; bash tools/install-deps.sh installs it for /usr/bin/python3 (Debian's $package)"
  # shellcheck disable=SC2086  # no options, or one
  PYTHONPATH=$path expect "$name: status 3" 3 "$(literal "$line")" /usr/bin/python3 $options "$project/$tool" elf-lazy "$scratch/text" "$scratch/copy"
  [ "$(wc -l <"$scratch/err")" -eq 1 ] && [ -z "$out" ] || flunk "$name: one line" "$(head -c 300 "$scratch/err")"
  # shellcheck disable=SC2086  # no options, or one
  PYTHONPATH=$path expect "$name: --help" 0 "" /usr/bin/python3 $options "$project/$tool" --help
}
eachCase 5 missingModuleCase "${missingModules[@]}"
[ ! -e "$scratch/copy" ] && pass "no copy written without the module" || flunk "no copy written without the module" "it exists"
finish
