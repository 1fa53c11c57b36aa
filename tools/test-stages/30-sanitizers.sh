#!/usr/bin/env bash
# The whole test suite built with clang -m32, AddressSanitizer (leak checking included) and
# UndefinedBehaviorSanitizer, the module file too. Any report ends the test that made it.
set -euo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.."
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
start=$(date +%s)
cmake --preset asan32 >/dev/null
cmake --build --preset asan32 -j "$(nproc)"
ctest --preset asan32 -j "$(nproc)"
echo "sanitizers: asan32 build and tests took $(( $(date +%s) - start )) s"
