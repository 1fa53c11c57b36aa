#!/usr/bin/env bash
# A bounded fuzz run: the fuzz32 build's mex_function fuzzer for about a minute on a copy of the
# seed corpus. Any crash, sanitizer report, leak or broken invariant fails the stage; so does a
# run still going five minutes after its minute (the fuzzer itself ends an input that takes more
# than 10 s).
set -euo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.."
source tools/time-limit.sh
seconds=${QV_FUZZ_SECONDS:-60}
# Built first, so that the limit is the run's alone.
cmake --preset fuzz32 >/dev/null
cmake --build --preset fuzz32 -j "$(nproc)" --target mex_function_fuzzer
limited $((seconds + 300)) "the fuzz run of $seconds s" bash tools/fuzz-long.sh --time "$seconds"
