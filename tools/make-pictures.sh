#!/usr/bin/env bash
# Draws the pictures of the shared records and of a model run from the code, into pictures/
# (or OUT_DIR): the record maps from record_layout (the layout the module is built with and the
# block's own writes), the sequence pictures from `qvhost run --json` and `qvhost sizes --json`
# on the built .mexglx. The same code gives the same bytes.
#   bash tools/make-pictures.sh [OUT_DIR]
set -euo pipefail
source "$(dirname "$0")/cli.sh"
cliSetup make-pictures "bash tools/make-pictures.sh [OUT_DIR]"
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; [ $# -le 1 ] || cliUsageError "one OUT_DIR at most"; out=${1:-}; break ;;
    -*) cliOption "$1" ;;
    *) [ -z "$out" ] || cliUsageError "one OUT_DIR at most"; out=$1; shift ;;
  esac
done
# A relative OUT_DIR is named from the caller's folder; it must be a folder, or be made, before
# anything is built.
[ -z "$out" ] || [ "${out:0:1}" = / ] || out=$(pwd)/$out
if [ -n "$out" ]; then
  [ ! -e "$out" ] || [ -d "$out" ] || cliUsageError "$out is not a folder"
  problem=$(LC_ALL=C mkdir -p -- "$out" 2>&1) || cliUsageError "$out cannot be made (${problem##*: })"
fi
cd "$(dirname "$0")/.."
out=${out:-pictures}
buildLock "$(pwd)"
# Python leaves no byte-code beside the picture maker's modules.
export PYTHONDONTWRITEBYTECODE=1
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 -j "$(nproc)" --target quorvane_sfun_autodoc qvhost record_layout >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
module=build/linux32/quorvane_sfun_autodoc.mexglx
qvhost=build/linux32/host_tool/qvhost
build/linux32/picture_maker/record_layout >"$work/layout.json"
"$qvhost" run --json --steps 2 "$module" >"$work/run.json"
"$qvhost" sizes --json "$module" 3 gain >"$work/sizes.json"
python3 picture_maker/draw_pictures.py "$work/layout.json" "$work/run.json" "$work/sizes.json" "$out"
echo "make-pictures: $(ls "$out"/*.svg | wc -l) pictures in $out"
