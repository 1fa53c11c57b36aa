#!/usr/bin/env bash
# The main job: installs what is missing, builds the Linux module file and qvhost (preset
# linux32), then runs `qvhost run` and `qvhost sizes` on the built .mexglx. Where the Windows
# build is set up (cmake/mingw-i686.cmake), it also builds the .mexw32 and the Windows qvhost
# (preset windows32) and runs them under Wine. Exits non-zero if any part that is there fails.
set -euo pipefail
cd "$(dirname "$0")/.."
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

step "qvhost on the Linux module"
show "$linux_qvhost" run "$linux_module"
echo
show "$linux_qvhost" sizes "$linux_module"

windows_status=0
if [ ! -f cmake/mingw-i686.cmake ]; then
  step "Windows build: skipped (cmake/mingw-i686.cmake is not there yet)"
else
  step "Windows build (preset windows32): module file and qvhost"
  if cmake --preset windows32 >/dev/null &&
     cmake --build --preset windows32 -j "$jobs" --target quorvane_sfun_autodoc qvhost; then
    windows_module=build/windows32/quorvane_sfun_autodoc.mexw32
    windows_qvhost=$(find build/windows32 -name qvhost.exe -type f | head -n 1)
    if [ -z "$windows_qvhost" ] || [ ! -f "$windows_module" ]; then
      echo "main-job: the windows32 build made no qvhost.exe or no $windows_module" >&2
      windows_status=1
    else
      if [ -f tools/wine-run.sh ]; then
        wine_run=(bash tools/wine-run.sh)
      else
        # No wrapper yet: a headless prefix of our own in the build tree.
        export WINEDEBUG=-all WINEARCH=win32 WINEPREFIX="$PWD/build/windows32/wineprefix"
        export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
        unset DISPLAY WAYLAND_DISPLAY || true
        [ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
        wine_run=(wine)
      fi
      step "Windows qvhost under Wine on the Windows module"
      show "${wine_run[@]}" "$windows_qvhost" run "$windows_module" || windows_status=1
      echo
      show "${wine_run[@]}" "$windows_qvhost" sizes "$windows_module" || windows_status=1
    fi
  else
    echo "main-job: the windows32 build failed" >&2
    windows_status=1
  fi
fi

step "module files"
echo "Linux:   $(pwd)/$linux_module"
[ -f build/windows32/quorvane_sfun_autodoc.mexw32 ] && echo "Windows: $(pwd)/build/windows32/quorvane_sfun_autodoc.mexw32"
exit "$windows_status"
