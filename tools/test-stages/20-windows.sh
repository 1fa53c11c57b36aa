#!/usr/bin/env bash
# The 32-bit Windows build: the .mexw32 with its form test, and the end-to-end tests as Windows
# programs under Wine (a prefix in build/windows32/wineprefix, made once by the build).
set -euo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.."
cmake --preset windows32 >/dev/null
cmake --build --preset windows32 -j "$(nproc)"
ctest --preset windows32 -j "$(nproc)"
