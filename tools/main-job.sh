#!/usr/bin/env bash
# The main job: installs what is missing, builds the module file and says where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target quorvane_sfun_autodoc
echo "module file: $(pwd)/build/linux32/quorvane_sfun_autodoc.mexglx"
