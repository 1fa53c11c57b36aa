#!/usr/bin/env bash
# qvhost compare on Linux holding module files against each other where one is a Windows file,
# run by the Windows qvhost under Wine: what it says of the Windows side, a crash in particular,
# which it names as the Windows qvhost saw it (the exception, its address, the place in the file).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$project"
buildLock "$project"
cmake --preset windows32 >/dev/null
cmake --build --preset windows32 -j "$(nproc)" --target qvhost quorvane_sfun_autodoc qvhost_crashing_module >/dev/null
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target qvhost quorvane_sfun_autodoc >/dev/null
qvhost=$project/build/linux32/host_tool/qvhost
linux=$project/build/linux32/quorvane_sfun_autodoc.mexglx
windows=$project/build/windows32/quorvane_sfun_autodoc.mexw32
crashing=$project/build/windows32/host_tool/tests/qvhost_crashing_module.dll

#   name | exit code | a line of stdout | A | B
cases=(
  "the .mexglx and the .mexw32|0|^identical: all [0-9]+ cases answer the same$|$linux|$windows"
  "a Windows module that crashes|1|^.*qvhost_crashing_module\.dll: the Windows qvhost transcript under Wine stopped in case [0-9]+: the module crashed \(exception 0xC0000005, access violation, address 0x00000010, at qvhost_crashing_module\.dll\+0x[0-9a-f]+\)$|$windows|$crashing"
)
compareCase() {
  local name=$1 status=$2 line=$3 first=$4 second=$5
  expect "qvhost compare, $name" "$status" "" "$qvhost" compare --show 0 "$first" "$second"
  if grep -qE -- "$line" "$scratch/out"; then pass "qvhost compare, $name: says so"
  else flunk "qvhost compare, $name: says so" "no line matching /$line/ in: $(head -c 400 "$scratch/out")"; fi
}
eachCase 5 compareCase "${cases[@]}"
finish
