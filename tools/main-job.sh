#!/usr/bin/env bash
# The main job: installs what is missing, builds both module files and the host tool qvhost
# (presets linux32 and windows32) and the .mexw32 users get (preset release-windows32: clang-cl,
# with the control-flow guard and stack cookies), and runs `qvhost run` and `qvhost sizes` on each
# module file: natively on the .mexglx, under Wine on the two .mexw32 files; then the release
# file's protections.
set -euo pipefail
source "$(dirname "$0")/cli.sh"
cliSetup main-job "bash tools/main-job.sh"
cliNoArguments "$@"
cd "$(dirname "$0")/.."
buildLock "$(pwd)"
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf '\n==== %s\n' "$*"; }
show() { printf '$ %s\n' "$*"; "$@"; }

step "dependencies"
bash tools/install-deps.sh

step "Linux build (preset linux32): module file and qvhost"
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$jobs" --target quorvane_sfun_autodoc qvhost
linux_module=build/linux32/quorvane_sfun_autodoc.mexglx
linux_qvhost=build/linux32/host_tool/qvhost

step "Windows build (preset windows32): module file and qvhost"
cmake --preset windows32 >/dev/null
cmake --build --preset windows32 -j "$jobs" --target quorvane_sfun_autodoc qvhost
windows_module=build/windows32/quorvane_sfun_autodoc.mexw32
windows_qvhost=build/windows32/qvhost.exe

step "The .mexw32 users get (preset release-windows32: clang-cl, control-flow guard, stack cookies)"
cmake --preset release-windows32 >/dev/null
cmake --build --preset release-windows32 -j "$jobs"
release_module=build/release-windows32/quorvane_sfun_autodoc.mexw32

step "qvhost on the Linux module"
show "$linux_qvhost" run "$linux_module"
echo
show "$linux_qvhost" sizes "$linux_module"

step "qvhost under Wine on the Windows module"
show bash tools/wine-run.sh "$windows_qvhost" run "$windows_module"
echo
show bash tools/wine-run.sh "$windows_qvhost" sizes "$windows_module"

step "qvhost under Wine on the release .mexw32"
show bash tools/wine-run.sh "$windows_qvhost" run "$release_module"
echo
show bash tools/wine-run.sh "$windows_qvhost" sizes "$release_module"
echo
show /usr/bin/python3 tools/check-protections.py "$release_module"

step "module files"
echo "Linux:   $(pwd)/$linux_module"
echo "Windows: $(pwd)/$windows_module (mingw)"
echo "Windows: $(pwd)/$release_module (the release build; bash tools/make-release.sh makes the release)"
