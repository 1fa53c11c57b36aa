#!/usr/bin/env bash
# A bounded fuzz run: the fuzz32 build's mex_function fuzzer for about a minute on a copy of the
# seed corpus. Any crash, sanitizer report, leak or broken invariant fails the stage.
set -euo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.."
bash tools/fuzz-long.sh --time "${QV_FUZZ_SECONDS:-60}"
