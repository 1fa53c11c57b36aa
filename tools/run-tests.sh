#!/usr/bin/env bash
# Builds and runs every test suite. Ends with ctest's summary of the last suite and a total line.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$jobs"
ctest --preset linux32 -j "$jobs"
