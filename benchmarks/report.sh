#!/usr/bin/env bash
# Runs the benchmarks and the callgrind counts and writes a report (report.md) and its plot
# (sizes-cost.png: sizes-call cost against the number of dialog parameters D, drawn by
# plot-sizes.sh from the report's table).
#
#   bash benchmarks/report.sh              writes build/benchmarks/report.md and sizes-cost.png
#   bash benchmarks/report.sh --refresh    rewrites the committed benchmarks/report.md and its plot
#   bash benchmarks/report.sh --out DIR    writes them into DIR
#
# Builds the linux32 preset first. QV_BENCH_REPETITIONS (5) and QV_BENCH_MIN_TIME (0.2 s) set how
# long Google Benchmark times each case, QV_CALLGRIND_N1 and _N2 the calls counted (callgrind.sh):
# smaller values give a quick report whose figures mean little, for checking the script itself.
# QV_BENCH_CASES (names separated by spaces) measures those cases alone (callgrind.sh too).
set -euo pipefail
source "$(dirname "$0")/../tools/cli.sh"
cliSetup report "bash benchmarks/report.sh [--refresh | --out DIR]"
out=build/benchmarks
case "${1:-}" in
  "") ;;
  --refresh) [ $# -eq 1 ] || cliUsageError "--refresh takes nothing after it"; out=benchmarks ;;
  --out) [ $# -eq 2 ] && [ -n "$2" ] || cliUsageError "--out takes one folder"
    out=$(realpath -m -- "$2")
    [ ! -e "$out" ] || [ -d "$out" ] || cliUsageError "--out $2 is not a folder" ;;
  -*) cliOption "$1" ;;
  *) cliUsageError "unknown argument '$1'" ;;
esac
cd "$(dirname "$0")/.."
buildLock "$(pwd)"
repetitions=${QV_BENCH_REPETITIONS:-5}
[[ $repetitions =~ ^[1-9][0-9]{0,5}$ ]] || cliUsageError "QV_BENCH_REPETITIONS takes a whole number of at least 1, not '$repetitions'"
min_time=${QV_BENCH_MIN_TIME:-0.2}
build=build/linux32
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target call_benchmarks callgrind_driver >/dev/null
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A case's two benchmarks are module/NAME and floor/NAME. (callgrind.sh refuses a name that is
# no case.)
filter=()
if [ -n "${QV_BENCH_CASES:-}" ]; then
  read -r -a names <<<"$QV_BENCH_CASES"
  alternatives=$(IFS='|'; echo "${names[*]}")
  filter=(--benchmark_filter="^(module|floor)/($alternatives)\$")
fi

timing="median of $repetitions repetitions"
[ "$repetitions" -gt 1 ] || timing="one run, no repetitions"
echo "report: timing (Google Benchmark, $timing)" >&2
"$build/benchmarks/call_benchmarks" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_min_time="$min_time" --benchmark_color=false "${filter[@]}" --table="$work/times.txt" >"$work/bench.log" 2>&1
echo "report: instruction counts (callgrind)" >&2
bash benchmarks/callgrind.sh "$build" >"$work/instr.tsv"

# One line per case: case ns floor_ns ratio instr floor_instr beyond own_beyond host blocks callocs matrices.
# A time is the median of the repetitions; with one repetition, Google Benchmark gives no
# aggregates and the time is that of the one run.
awk '
  FNR == NR {
    name = $1
    if (name ~ /_(mean|stddev|cv)$/) next
    aggregate = sub(/_median$/, "", name)
    side = name; sub(/\/.*/, "", side); sub(/^[a-z]+\//, "", name)
    if (aggregate || !((side, name) in fromMedian)) {
      ns[side, name] = $2; if (side == "module") ratio[name] = $3
      if (aggregate) fromMedian[side, name] = 1
    }
    next
  }
  FNR == 1 { next }
  {
    if ($2 == "floor") { fi[$1] = $3; fo[$1] = $5; next }
    order[++n] = $1; mi[$1] = $3; mh[$1] = $4; mo[$1] = $5; bl[$1] = $6; ca[$1] = $7; ma[$1] = $8
  }
  END {
    for (i = 1; i <= n; ++i) { c = order[i]
      if (!(("module", c) in ns) || !(("floor", c) in ns)) { print "report: no time for " c > "/dev/stderr"; exit 1 }
      printf "%s %.1f %.1f %.2f %.1f %.1f %.1f %.1f %.1f %s %s %s\n", c, ns["module", c], ns["floor", c], ratio[c],
        mi[c], fi[c], mi[c] - fi[c], mo[c] - fo[c], mh[c], bl[c], ca[c], ma[c] }
  }' "$work/times.txt" FS='\t' "$work/instr.tsv" >"$work/rows.txt"

# ---- The Windows module files, under Wine ----------------------------------------------------
# The release .mexw32 (preset release-windows32, the file users get), the same sources built by
# windows32-clangcl and by mingw (windows32), and the floor DLL built like the release file; each
# under a name of its own, since Windows gives a second file of one name the first. Each module
# file is loaded twice, from two copies, and timed as one: the same code's time moves with where
# it lies, and two places weigh that alike for every file.
echo "report: the Windows module files (timing under Wine, instructions under callgrind)" >&2
for preset in windows32 windows32-clangcl release-windows32; do cmake --preset "$preset" >/dev/null; done
cmake --build --preset windows32 -j "$(nproc)" --target quorvane_sfun_autodoc windows_method_timing >/dev/null
cmake --build --preset windows32-clangcl -j "$(nproc)" >/dev/null
cmake --build --preset release-windows32 -j "$(nproc)" >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target windows_path_count >/dev/null
mkdir -p "$work/windows"
cp build/release-windows32/quorvane_sfun_autodoc.mexw32 "$work/windows/release.mexw32"
cp build/windows32-clangcl/quorvane_sfun_autodoc.mexw32 "$work/windows/clangcl.mexw32"
cp build/windows32/quorvane_sfun_autodoc.mexw32 "$work/windows/mingw.mexw32"
cp build/windows32-clangcl/benchmarks/quorvane_bench_floor.dll "$work/windows/floor.dll"
for file in release clangcl mingw; do cp "$work/windows/$file.mexw32" "$work/windows/$file-again.mexw32"; done
windowsPath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
timed=()
for file in release clangcl mingw; do
  timed+=("$file=$(windowsPath "$work/windows/$file.mexw32")" "$file=$(windowsPath "$work/windows/$file-again.mexw32")")
done
windows_rounds=${QV_WINDOWS_ROUNDS:-21}
windows_calls=${QV_WINDOWS_CALLS:-200000}
(cd build/windows32 && ../../tools/wine-run.sh ./windows_method_timing.exe --tsv --rounds "$windows_rounds" \
  --calls "$windows_calls" "$(windowsPath "$work/windows/floor.dll")" \
  "${timed[@]}") >"$work/windows-times.tsv"
bash benchmarks/windows-paths.sh build/linux32/benchmarks/windows_path_count "$work/windows/floor.dll" \
  "$work/windows/release.mexw32" "$work/windows/clangcl.mexw32" "$work/windows/mingw.mexw32" >"$work/windows-paths.txt"
sizeOf() { stat -c %s "$1"; }
strippedSize() { llvm-objcopy-14 --strip-all "$1" "$work/stripped" && sizeOf "$work/stripped"; }
# One line per case: case floor q1 q3 release q1 q3 clangcl q1 q3 mingw q1 q3 instructions(floor release clangcl mingw)
awk '
  FNR == NR { t[$1, $2] = $3 " " $4 " " $5; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } next }
  { paths[$1] = $2 " " $3 " " $4 " " $5 }
  END { for (i = 1; i <= n; ++i) { c = order[i]
    print c, t[c, "floor"], t[c, "release"], t[c, "clangcl"], t[c, "mingw"], paths[c] } }' \
  FS='\t' "$work/windows-times.tsv" FS=' ' "$work/windows-paths.txt" >"$work/windows-rows.txt"

cpu=$(sed -n 's/^Run on (\(.*\))$/\1/p' "$work/bench.log" | head -n 1)
{
  echo "# Cost of a call: the module against its floor"
  echo
  echo "Produced by \`bash benchmarks/report.sh\` on the linux32 build (g++ -m32, RelWithDebInfo, -O2),"
  echo "with the host stand-in's call logging off. Times: $timing (machine: ${cpu:-not reported});"
  echo "instructions: callgrind, per call, deterministic for the same binaries."
  echo
  echo "The floor of a method call is the host's indirect call into an entry point that makes one"
  echo "mxGetPr call to reach the flag and calls a method of the same shape through the record's slot"
  echo "with the same arguments (a stored message: the mxGetPr and the store). The floor of a sizes call"
  echo "is the same host library calls alone. *Own beyond floor* leaves out what both spend inside the"
  echo "host library (the stand-in and the C runtime it calls). Blocks: taken from the host per call"
  echo "(mxCalloc blocks + matrices from mxCreateDoubleMatrix)."
  echo
  echo "| case | ns/call | floor ns/call | ratio to floor | instructions/call | floor instructions | instructions beyond floor | own instructions beyond floor | host-library instructions | blocks taken (mxCalloc + matrices) |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  awk '{ printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s (%s + %s) |\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12 }' "$work/rows.txt"
  echo
  echo "Goal: a method call within 1.3x of its floor and under 30 instructions of its own beyond it; a"
  echo "sizes call's cost linear in D and dominated by the host library calls."
  echo
  echo "![sizes-call cost against D](sizes-cost.png)"
  echo
  echo "Timings are of a virtual machine and move by tens of per cent between runs, most for the sizes"
  echo "calls, whose cost is mostly the host allocator's; the instruction counts do not move."
  echo
  echo "## The Windows module files"
  echo
  echo "Host method calls of the release \`.mexw32\` (preset release-windows32: clang-cl, thin link-time"
  echo "optimisation, control-flow guard, stack cookies), of the same sources built by windows32-clangcl and by"
  echo "mingw (windows32), and of the floor DLL built like the release file (benchmarks/floor_module.cpp: one"
  echo "mxGetPr, one test of the flag, the method of the case's shape through its slot, the guard's check"
  echo "included; a stored text for the cases that store one). Times: \`windows_method_timing.exe\` under Wine,"
  echo "every file in turn within each of $windows_rounds rounds of $windows_calls calls, with a host library whose"
  echo "mxGetPr is one load; median ns per call and, in brackets, the interquartile range. Instructions:"
  echo "callgrind, each file mapped into a Linux process as Windows maps it (\`benchmarks/windows-paths.sh\`);"
  echo "they include the caller's loop and the one-load mxGetPr, alike for every file."
  echo
  echo "Each module file is loaded twice, from two copies, and each case timed on both in every round:"
  echo "the same code's time moves by up to a nanosecond with where it lies in the process, and two places"
  echo "weigh that alike for every file. The windows32-clangcl file's code is the release file's, byte for"
  echo "byte but for its own names; the difference between their columns is still of that kind."
  echo
  echo "Sizes of the files, stripped as the release strips them: release $(strippedSize "$work/windows/release.mexw32") bytes,"
  echo "windows32-clangcl $(strippedSize "$work/windows/clangcl.mexw32"), mingw $(strippedSize "$work/windows/mingw.mexw32")."
  echo
  echo "| case | floor ns | release ns | release / floor | windows32-clangcl ns | mingw ns | mingw / floor | release / mingw | instructions: floor | release | mingw |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  awk '{ printf "| %s | %.2f [%.2f-%.2f] | %.2f [%.2f-%.2f] | %.2f | %.2f [%.2f-%.2f] | %.2f [%.2f-%.2f] | %.2f | %.2f | %s | %s | %s |\n",
           $1, $2, $3, $4, $5, $6, $7, $5 / $2, $8, $9, $10, $11, $12, $13, $11 / $2, $5 / $11, $14, $15, $17 }' \
    "$work/windows-rows.txt"
  echo
  awk '
    { release[$1] = $5; floor[$1] = $2; mingw[$1] = $11; order[++n] = $1 }
    END {
      slower = ""; over = ""
      for (i = 1; i <= n; ++i) { c = order[i]
        if (release[c] > mingw[c]) slower = slower (slower == "" ? "" : ", ") c " (" sprintf("%.2f", release[c] / mingw[c]) ")"
        if (c ~ /^(101|104|107|111|122)_/ && release[c] > 1.5 * floor[c]) over = over (over == "" ? "" : ", ") c
      }
      print "| goal | met? |"
      print "|---|---|"
      printf "| the release file no slower than the mingw file, on every case | %s |\n", slower == "" ? "**met**" : "**not met**: slower in " slower
      printf "| the release file within 1.5x its floor on flags 101, 104, 107, 111 and 122 | %s |\n", over == "" ? "**met**" : "**not met**: " over
    }' "$work/windows-rows.txt"
  if [ -f benchmarks/changes.md ]; then echo; cat benchmarks/changes.md; fi
} >"$out/report.md"

bash benchmarks/plot-sizes.sh "$out/report.md" "$out/sizes-cost.png"
echo "report: wrote $out/report.md and $out/sizes-cost.png" >&2
