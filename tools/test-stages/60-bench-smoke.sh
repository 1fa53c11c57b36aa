#!/usr/bin/env bash
# Builds the benchmark binary and the callgrind driver and runs each once, briefly, to show they
# run. Benchmarks are not tests: no timing is asserted here.
set -euo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.."
source tools/time-limit.sh
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target call_benchmarks callgrind_driver
limited 300 "call_benchmarks" build/linux32/benchmarks/call_benchmarks --benchmark_min_time=0.001 --benchmark_color=false \
  --benchmark_filter='method_104|method_112|sizes_host|sizes_cmdline_D10$'
# The library's own --benchmark_format=json gives JSON on stdout, the ratio to the floor in it.
limited 300 "call_benchmarks" build/linux32/benchmarks/call_benchmarks --benchmark_min_time=0.001 --benchmark_filter='method_104' \
  --benchmark_format=json | python3 -c '
import json, sys
runs = json.load(sys.stdin)["benchmarks"]
ratios = {run["name"]: run["ratio_to_floor"] for run in runs}
assert set(ratios) == {"floor/method_104_outputs", "module/method_104_outputs"}, ratios
print("bench smoke: --benchmark_format=json gives", ratios)'
for c in method_104_outputs sizes_cmdline_D1; do
  limited 300 "callgrind_driver" build/linux32/benchmarks/callgrind_driver run "$c" module 10
  limited 300 "callgrind_driver" build/linux32/benchmarks/callgrind_driver run "$c" floor 10
  limited 300 "callgrind_driver" build/linux32/benchmarks/callgrind_driver blocks "$c"
done
echo "bench smoke: the benchmark binary and the callgrind driver ran"

# The Windows measurements: the timing program under Wine and the instruction counts under
# callgrind, once each on the clang-cl file and its floor, briefly; every case must be measured,
# by the timing program for the floor and for the file under its own guard check and under the
# enforcing one.
cmake --preset windows32 >/dev/null && cmake --preset windows32-clangcl >/dev/null
cmake --build --preset windows32 -j "$(nproc)" --target windows_method_timing quorvane_sfun_autodoc >/dev/null
cmake --build --preset windows32-clangcl -j "$(nproc)" >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target windows_path_count >/dev/null
floor=$PWD/build/windows32-clangcl/benchmarks/quorvane_bench_floor.dll
module=$PWD/build/windows32-clangcl/quorvane_sfun_autodoc.mexw32
cases=$(grep -c '^    {"1[0-9][0-9]_' benchmarks/windows_timed_cases.h)
# (The timing program's time limit is wine-run.sh's, QV_WINE_TIMEOUT: 600 s.)
timed=$(cd build/windows32 && ../../tools/wine-run.sh ./windows_method_timing.exe --tsv --rounds 1 --calls 1000 \
  "Z:$(echo "$floor" | tr / '\\')" "release=Z:$(echo "$module" | tr / '\\')" |
  awk -F'\t' '$3 != "failed" { subjects[$2] += 1 } END { for (s in subjects) print s, subjects[s] }' | LC_ALL=C sort)
expected=$(printf '%s %d\n' floor "$cases" release "$cases" "release enforcing" "$cases")
[ "$timed" = "$expected" ] || { echo "bench smoke: the Windows timing measured, per subject: $timed" >&2; exit 1; }
counted=$(QV_CALLGRIND_N1=2 QV_CALLGRIND_N2=4 limited 600 "windows-paths.sh" bash benchmarks/windows-paths.sh \
  build/linux32/benchmarks/windows_path_count "$floor" "$module" | awk 'NF == 3 && $2 > 0 && $3 > 0' | wc -l)
[ "$counted" -eq "$cases" ] || { echo "bench smoke: the Windows instruction counts gave $counted of $cases cases" >&2; exit 1; }
echo "bench smoke: the Windows timing program and the instruction counts ran ($cases cases)"
