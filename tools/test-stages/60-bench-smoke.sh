#!/usr/bin/env bash
# Builds the benchmark binary and the callgrind driver and runs each once, briefly, to show they
# run. Benchmarks are not tests: no timing is asserted here.
set -euo pipefail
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
