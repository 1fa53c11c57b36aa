#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine: the 32-bit toolchain and
# libraries, the Windows cross-compilers (mingw-w64; clang-cl with lld-link and the LLVM tools,
# for the release .mexw32 and the stand-in's libmex that throws as hosts built with the platform
# compiler do), Wine, the checkers (python3-pefile reads the PE headers, python3-pyelftools the
# ELF headers), GNU Octave (32-bit), a real MEX host that loads the .mexglx, git (the release
# stage clones), rsvg-convert (librsvg2-bin: the pictures stage renders the pictures), CLI11
# (libcli11-dev, header-only: qvhost reads its command line with it, in both builds),
# nlohmann/json (nlohmann-json3-dev, header-only: qvhost's JSON, in both builds), jq (the tests
# read qvhost's JSON with it), the shell scripts' checker, shellcheck, which the tools stage runs
# on every script, and xxd (the differential run writes the cases it keeps as bytes). Safe to
# run again.
set -euo pipefail
source "$(dirname "$0")/cli.sh"
cliSetup install-deps "bash tools/install-deps.sh"
cliNoArguments "$@"
need=(g++-multilib g++-mingw-w64-i686 wine wine32:i386 libgtest-dev:i386 libbenchmark-dev:i386
      valgrind libc6-dbg:i386 cmake ninja-build binutils-mingw-w64-i686 gnuplot-nox clang
      libclang-rt-14-dev clang-tools-14 lld-14 llvm-14 googletest python3 octave:i386 git python3-pefile
      python3-pyelftools librsvg2-bin libcli11-dev nlohmann-json3-dev jq shellcheck xxd)
missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
