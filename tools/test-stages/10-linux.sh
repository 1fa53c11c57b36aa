#!/usr/bin/env bash
# The 32-bit Linux build: unit tests and the end-to-end tests on the built .mexglx.
set -euo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.."
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)"
ctest --preset linux32 -j "$(nproc)"
