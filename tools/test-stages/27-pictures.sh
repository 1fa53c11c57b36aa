#!/usr/bin/env bash
# The pictures of the records and of a model run: drawn again from the code and held against the
# committed ones in pictures/, each rendered to see that it is well-formed SVG. Then, on a copy
# of the sources, two changes of the header a map is drawn from: a field moved must change the
# BlockRecord map, a field the map's table lacks must fail the build. After a deliberate change
# of the records or of what a call writes, draw them anew and commit them:
#   bash tools/make-pictures.sh
set -uo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.." || exit 1
source tools/time-limit.sh
out=build/pictures
rm -rf "$out" && mkdir -p "$out"

total=0 failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

limited 600 "make-pictures.sh" bash tools/make-pictures.sh "$out/current" || exit 1

# Each committed picture is the one the code gives, and renders.
for committed in pictures/*.svg; do
  name=$(basename "$committed")
  total=$((total + 2))
  if cmp -s "$committed" "$out/current/$name"; then
    echo "$name: the same as the code draws it"
  else
    fail "$name differs from what the code draws (- committed, + drawn); run bash tools/make-pictures.sh"
    diff -u "$committed" "$out/current/$name" | head -n 40
  fi
  if limited 120 "rsvg-convert on $name" rsvg-convert -o "$out/${name%.svg}.png" "$committed" && [ -s "$out/${name%.svg}.png" ]; then
    echo "$name: renders"
  else
    fail "$name does not render"
  fi
done
for drawn in "$out"/current/*.svg; do
  [ -e "pictures/$(basename "$drawn")" ] || { total=$((total + 1)); fail "$(basename "$drawn") is drawn but not committed"; }
done

# record_layout built from a copy of the sources whose header is changed by SED_SCRIPT; the
# compiler's messages go to $out/NAME.log.
build_copy() {
  local name=$1 sed_script=$2 tree="$out/$1"
  mkdir -p "$tree/host_tool"
  cp -r host block picture_maker "$tree/"
  cp host_tool/json_text.h host_tool/json_text.cpp "$tree/host_tool/"
  sed -i -e "$sed_script" "$tree/host/block_record.h"
  g++ -m32 -std=c++20 -Wall -Wextra -Werror -I"$tree" -I"$tree/host_tool" -o "$tree/record_layout" \
    "$tree"/picture_maker/{record_layout,record_fields,block_writes}.cpp "$tree/block/block_methods.cpp" \
    "$tree/host_tool/json_text.cpp" >"$out/$name.log" 2>&1
}

# sampleTimes and offsetTimes change places (and their offset checks go).
total=$((total + 1))
swap='/double\* sampleTimes; /{h;d};/double\* offsetTimes; /G;/offsetof(BlockRecord, sampleTimes)/d;/offsetof(BlockRecord, offsetTimes)/d'
if build_copy moved "$swap" && limited 120 "record_layout" "$out/moved/record_layout" >"$out/moved/layout.json" &&
   limited 300 "draw_pictures.py" python3 picture_maker/draw_pictures.py --maps "$out/moved/layout.json" "$out/moved"; then
  offsets=$(python3 -c 'import json, sys
fields = {f["name"]: f["offset"] for f in json.load(open(sys.argv[1]))["records"][0]["fields"]}
print(fields["offsetTimes"], fields["sampleTimes"])' "$out/moved/layout.json")
  if [ "$offsets" = "392 396" ] && ! cmp -s pictures/block-record.svg "$out/moved/block-record.svg"; then
    echo "a field moved in the header changes the BlockRecord map (offsetTimes, sampleTimes now at $offsets)"
  else
    fail "the BlockRecord map did not follow sampleTimes and offsetTimes changing places (now at $offsets)"
  fi
else
  fail "record_layout did not build or run on the header with two fields moved"
  cat "$out/moved.log"
fi

# A field put into host bytes that the table does not list.
total=$((total + 1))
if build_copy added 's/unsigned char reserved204\[60\];/int32_t addedField; unsigned char reserved204[56];/'; then
  fail "record_layout built although its table lacks a field of BlockRecord"
elif grep -q 'CoveredByTable<pictures::.*recordBlockRecord, 204>' "$out/added.log" &&
     grep -q 'is in no row of its table' "$out/added.log"; then
  echo "a field the table lacks fails the build, naming the byte: $(grep -o 'recordBlockRecord, [0-9]*' "$out/added.log" | head -n 1)"
else
  fail "record_layout failed to build, but not for the field the table lacks:"
  cat "$out/added.log"
fi

passed=$((total - failed))
echo "$((passed * 100 / total))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
