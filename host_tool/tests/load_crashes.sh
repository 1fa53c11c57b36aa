#!/usr/bin/env bash
# qvhost on a module that crashes while it is being loaded: in a constructor of its own, and (on
# Linux) a whole file whose dynamic segment the headers place where nothing is mapped, which
# faults the loader itself. Every command that loads a module says so in one line on stderr and
# exits 5, as for any crash of the module; compare says it has no transcript of it.
#   load_crashes.sh CRASHING_LOAD_MODULE MODULE QVHOST_COMMAND...
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
crashing=$1 module=$2
shift 2
qvhost=("$@")
how='(SIGSEGV|exception 0xC0000005, access violation), address 0x[0-9a-f]+, at [^ ]+'
# The little-endian number of WIDTH bytes at OFFSET in FILE.
number() { od -An -tu"$3" -j "$2" -N "$3" "$1" | tr -d ' '; }

modules=("$crashing")
if [ "$(head -c 4 "$module" | od -An -c | tr -d ' ')" = '177ELF' ]; then
  # The dynamic segment's p_vaddr (8 bytes into its program header) moved far off.
  damaged="$scratch/damaged_dynamic.${module##*.}"
  cp "$module" "$damaged"
  table=$(number "$module" 28 4) entry=$(number "$module" 42 2) count=$(number "$module" 44 2)
  for ((i = 0; i < count; i++)); do
    if [ "$(number "$module" $((table + i * entry)) 4)" -eq 2 ]; then
      printf '\x00\x00\xf0\x7f' | dd of="$damaged" bs=1 seek=$((table + i * entry + 8)) conv=notrunc status=none
    fi
  done
  modules+=("$damaged")
fi

#   command | exit code | the line on stderr
cases=(
  "sizes|5|the module crashed in the loading of @NAME@: $how"
  "run|5|the module crashed in the loading of @NAME@: $how"
  "flags --json|5|the module crashed in the loading of @NAME@: $how"
  "transcript|5|the module crashed in the loading of @NAME@: $how"
  "compare $module|3|no transcript of .*@NAME@: the module crashed while being loaded \($how\)"
)
# loadCase COMMAND CODE LINE: for the module file $crashes.
loadCase() {
  local command=$1 code=$2 line=$3 name what lines
  name=$(basename "$crashes")
  line=${line//@NAME@/${name//./\\.}}
  what="$name, $command"
  # shellcheck disable=SC2086  # the command and its arguments are words
  expect "$what" "$code" "^qvhost: $line$" "${qvhost[@]}" $command "$crashes"
  lines=$(tr -d '\r' <"$scratch/err" | grep -c '' || true)
  [ "$lines" -eq 1 ] || flunk "$what: one line on stderr" "$lines lines: $(head -c 300 "$scratch/err")"
}
for crashes in "${modules[@]}"; do
  eachCase 3 loadCase "${cases[@]}"
done
finish
