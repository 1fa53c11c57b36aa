#!/usr/bin/env bash
# Checks the form of a built module file and fails, naming each fault, unless it holds exactly:
#   check-module-form.sh pe OBJDUMP FILE.mexw32   a PE32 DLL for i386 (machine 0x14c) that
#       exports only _mexFunction and imports, from each DLL that one of our lists names
#       (host/*.def: libmx.dll, libmex.dll; platform/windows/*.def: KERNEL32.dll), exactly
#       the calls of that list, and from no other DLL;
#       The lists themselves must name exactly the calls of the table below.
#   check-module-form.sh elf NM FILE.mexglx       a 32-bit i386 ELF file whose only defined
#       dynamic symbol is _mexFunction, which needs no library and leaves undefined (other than
#       weakly) only calls of our lists.
set -euo pipefail
# The lists below are compared as sorted text, in one order whatever the machine's locale.
export LC_ALL=C

source "$(dirname "$0")/../../tools/cli.sh"
cliSetup check-module-form "bash tests/windows/check-module-form.sh pe OBJDUMP FILE | bash tests/windows/check-module-form.sh elf NM FILE"
case "${1:-}" in -*) cliOption "$1" ;; esac
[ $# -eq 3 ] || cliUsageError "three arguments are needed"
[ "$1" = pe ] || [ "$1" = elf ] || cliUsageError "the kind is pe or elf, not '$1'"
kind=$1 tool=$2 file=$3
faults=()
fault() { faults+=("$*"); }

[ -f "$file" ] || { echo "FAIL: $file does not exist"; exit 1; }

# Little-endian unsigned integer of `count` bytes at `offset`.
readUint() {
  local bytes value=0 i
  read -r -a bytes < <(od -An -tu1 -v -j "$1" -N "$2" "$file" | tr -s ' \n' ' ')
  [ ${#bytes[@]} -eq "$2" ] || { echo -1; return; }
  for ((i = $2 - 1; i >= 0; i--)); do value=$((value * 256 + bytes[i])); done
  echo "$value"
}

# Our lists of the calls the module makes, one per DLL: "LIBRARY name" and the names after
# EXPORTS (a stdcall name's "@bytes" left off, as the import library has it).
# QV_HOST_LISTS names one folder of lists instead.
sourceRoot=$(cd "$(dirname "$0")/../.." && pwd)
hostDir=${QV_HOST_LISTS:-$sourceRoot/host and $sourceRoot/platform/windows}
if [ -n "${QV_HOST_LISTS:-}" ]; then listFolders=("$QV_HOST_LISTS"); else listFolders=("$sourceRoot/host" "$sourceRoot/platform/windows"); fi
listedDlls=()
declare -A listedCalls=()
listFiles=()
for folder in "${listFolders[@]}"; do listFiles+=("$folder"/*.def); done
for def in "${listFiles[@]}"; do
  [ -f "$def" ] || continue
  dll=$(awk 'toupper($1) == "LIBRARY" {print tolower($2); exit}' "$def")
  [ -n "$dll" ] || dll=$(basename "$def" .def | tr '[:upper:]' '[:lower:]').dll
  listedDlls+=("$dll")
  listedCalls[$dll]=$(awk '{sub(/;.*/, "")} toupper($1) == "EXPORTS" {on = 1; next} on && NF {sub(/@[0-9]+$/, "", $1); print $1}' "$def" |
                      sort | tr '\n' ' ' | sed 's/ $//')
done
[ ${#listedDlls[@]} -gt 0 ] || { echo "FAIL: no lists of host calls in $hostDir"; exit 1; }

# The calls the module may make, written down here a second time so that a call added to a list
# by mistake shows too: a change of what the module imports changes this table in its commit.
declare -A allowedCalls=(
  [libmx.dll]="mxCalloc mxCreateDoubleMatrix mxGetM mxGetN mxGetPr mxGetScalar mxIsComplex mxIsDouble mxIsNumeric mxIsSparse"
  [libmex.dll]="mexErrMsgTxt"
  [kernel32.dll]="VirtualQuery"
)
if [ -z "${QV_HOST_LISTS:-}" ]; then
  for dll in "${!allowedCalls[@]}" "${listedDlls[@]}"; do
    [ "${listedCalls[$dll]:-}" = "${allowedCalls[$dll]:-}" ] ||
      { echo "FAIL: the list for $dll in $hostDir names [${listedCalls[$dll]:-}], not [${allowedCalls[$dll]:-}]"; exit 1; }
  done
fi

checkPe() {
  local header machine characteristics magic
  if [ "$(readUint 0 2)" != $((0x5a4d)) ]; then
    echo "FAIL: $file is not a PE file (no MZ header)"; exit 1
  fi
  header=$(readUint 60 4)
  if [ "$(readUint "$header" 4)" != $((0x4550)) ]; then
    echo "FAIL: $file is not a PE file (no PE signature)"; exit 1
  fi
  machine=$(readUint $((header + 4)) 2)
  characteristics=$(readUint $((header + 22)) 2)
  magic=$(readUint $((header + 24)) 2)
  [ "$machine" = $((0x14c)) ] || fault "machine type is $(printf '0x%x' "$machine"), not 0x14c (i386)"
  [ "$magic" = $((0x10b)) ] || fault "optional header magic is $(printf '0x%x' "$magic"), not 0x10b (PE32)"
  (( characteristics & 0x2000 )) || fault "the file is not marked as a DLL"

  local dump
  if ! dump=$("$tool" -p "$file" 2>&1); then
    fault "cannot be read by $(basename "$tool"): ${dump##*: }"
    return
  fi

  # Exports: the name table, and the address table's entries (which also count exports by
  # ordinal only). An entry left empty is no export: lld-link 14 counts ordinals from 0 and
  # leaves entry 0 empty, and objdump lists only the entries that hold an address.
  local exports addressCount
  exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {on = 0}
                 on {sub(/^[ \t]*\[ *[0-9]+\][ \t]*/, ""); print}' <<<"$dump")
  addressCount=$(awk '/^Export Address Table -- Ordinal Base/ && !done {on = 1; done = 1; next} on && NF == 0 {on = 0}
                      on && /(Export|Forwarder) RVA/ {n++} END {print n + 0}' <<<"$dump")
  [ "$exports" = "_mexFunction" ] || fault "exports [$(tr '\n' ' ' <<<"$exports" | sed 's/ $//')], not only _mexFunction"
  [ "$addressCount" = 1 ] || fault "export address table holds $addressCount entries, not 1"

  # Imports: "DLL Name: X" followed by "hint ordinal name" lines until a blank line.
  local imports dll functions
  imports=$(awk '/^[ \t]*DLL Name:/ {dll = tolower($3); on = 1; print dll ":"; next}
                 on && NF == 0 {on = 0}
                 on && $1 ~ /^[0-9a-fA-F]+$/ && NF >= 3 {print dll ":" $3}' <<<"$dump")
  for dll in $(cut -d: -f1 <<<"$imports" | sort -u); do
    functions=$(grep "^$dll:." <<<"$imports" | cut -d: -f2 | sort | tr '\n' ' ' | sed 's/ $//' || true)
    if [ -z "${listedCalls[$dll]+listed}" ]; then
      fault "imports from $dll [$functions]"
    elif [ "$functions" != "${listedCalls[$dll]}" ]; then
      fault "imports [$functions] from $dll, not [${listedCalls[$dll]}]"
    fi
  done
  for dll in "${listedDlls[@]}"; do
    grep -q "^$dll:\$" <<<"$imports" || fault "imports nothing from $dll"
  done
}

checkElf() {
  if [ "$(readUint 0 4)" != $((0x464c457f)) ]; then
    echo "FAIL: $file is not an ELF file"; exit 1
  fi
  [ "$(readUint 4 1)" = 1 ] || fault "ELF class is $(readUint 4 1), not 1 (32-bit)"
  [ "$(readUint 18 2)" = 3 ] || fault "ELF machine is $(readUint 18 2), not 3 (i386)"
  local defined
  defined=$("$tool" -D --defined-only "$file" | awk 'NF >= 3 {print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$defined" = "_mexFunction" ] || fault "defines the dynamic symbols [$defined], not only _mexFunction"
  local needed undefined unlisted=() name
  readelf=${tool%nm}readelf
  command -v "$readelf" >/dev/null || readelf=readelf
  needed=$(LC_ALL=C "$readelf" -d "$file" |
           sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ' | sed 's/ $//')
  [ -z "$needed" ] || fault "needs the libraries [$needed]"
  undefined=$("$tool" -D --undefined-only "$file" | awk '$1 == "U" {print $2}' | sort)
  for name in $undefined; do
    [[ " ${listedCalls[*]} " == *" $name "* ]] || unlisted+=("$name")
  done
  [ ${#unlisted[@]} -eq 0 ] || fault "leaves [${unlisted[*]}] undefined, which no list of host calls holds"
}

case "$kind" in
  pe) checkPe ;;
  elf) checkElf ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac

if [ ${#faults[@]} -ne 0 ]; then
  for f in "${faults[@]}"; do echo "FAIL: $(basename "$file") $f"; done
  exit 1
fi
echo "OK: $(basename "$file")"
