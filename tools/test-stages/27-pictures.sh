#!/usr/bin/env bash
# The pictures of the records and of a model run: drawn again from the code and held against the
# committed ones in pictures/, each rendered to see that it is well-formed SVG. Then, on a copy
# of the sources, changes of the header and of the records' description the maps are drawn from:
# a field moved or added in the header alone, or a row dropped from the description, must fail
# the build; a field moved in both must change the BlockRecord map. After a deliberate change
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

# record_layout built from a copy of the sources whose record header is changed by SED_SCRIPT and
# whose description of the records by DESCRIPTION_SED (none when empty); the compiler's messages
# go to $out/NAME.log.
build_copy() {
  local name=$1 sed_script=$2 description_sed=${3:-} tree="$out/$1"
  mkdir -p "$tree/host_tool/rendering"
  cp -r host host_layout module block picture_maker "$tree/"
  cp host_tool/rendering/json_document.h host_tool/rendering/json_string.h host_tool/rendering/json_document.cpp \
    "$tree/host_tool/rendering/"
  [ -z "$sed_script" ] || sed -i -e "$sed_script" "$tree/host/block_record.h"
  [ -z "$description_sed" ] || sed -i -e "$description_sed" "$tree/host_layout/shared_records.h"
  g++ -m32 -std=c++20 -Wall -Wextra -Werror -I"$tree" -I"$tree/host_tool" -o "$tree/record_layout" \
    "$tree"/picture_maker/{record_layout,block_writes}.cpp "$tree/block/block_methods.cpp" \
    "$tree/host_layout/method_flags.cpp" "$tree/host_tool/rendering/json_document.cpp" >"$out/$name.log" 2>&1
}

# builds_not NAME WHAT PATTERN HEADER_SED [DESCRIPTION_SED]: the copy must fail to build, with a
# message that matches PATTERN.
builds_not() {
  local name=$1 what=$2 pattern=$3
  total=$((total + 1))
  if build_copy "$name" "$4" "${5:-}"; then
    fail "record_layout built although $what"
  elif grep -q "$pattern" "$out/$name.log"; then
    echo "$what fails the build: $(grep -o "$pattern" "$out/$name.log" | head -n 1)"
  else
    fail "record_layout failed to build, but not because $what:"
    cat "$out/$name.log"
  fi
}

# sampleTimes and offsetTimes change places in the header (and its offset checks go): the
# description still says otherwise, and the build names the field's described and actual offset.
swap='/double\* sampleTimes; /{h;d};/double\* offsetTimes; /G;/offsetof(BlockRecord, sampleTimes)/d;/offsetof(BlockRecord, offsetTimes)/d'
builds_not moved_in_header "a field moved in the header alone" 'HeldTo<hostlayout::recordBlockRecord, 392, 396>' "$swap"

# Moved in both: the BlockRecord map follows.
total=$((total + 1))
swap_described='/BlockRecord, sampleTimes, 392,/{s/392/396/;h;d};/BlockRecord, offsetTimes, 396,/{s/396/392/;G}'
if build_copy moved "$swap" "$swap_described" && limited 120 "record_layout" "$out/moved/record_layout" >"$out/moved/layout.json" &&
   limited 300 "draw_pictures.py" python3 picture_maker/draw_pictures.py --maps "$out/moved/layout.json" "$out/moved"; then
  offsets=$(python3 -c 'import json, sys
fields = {f["name"]: f["offset"] for f in json.load(open(sys.argv[1]))["records"][0]["fields"]}
print(fields["offsetTimes"], fields["sampleTimes"])' "$out/moved/layout.json")
  if [ "$offsets" = "392 396" ] && ! cmp -s pictures/block-record.svg "$out/moved/block-record.svg"; then
    echo "a field moved in the header and its description changes the BlockRecord map (offsetTimes, sampleTimes now at $offsets)"
  else
    fail "the BlockRecord map did not follow sampleTimes and offsetTimes changing places (now at $offsets)"
  fi
else
  fail "record_layout did not build or run on the header and description with two fields moved"
  cat "$out/moved.log"
fi

# A field put into host bytes of the header that the description does not list.
builds_not added "a field the description lacks" 'HeldTo<hostlayout::recordBlockRecord, 204, 208>' \
  's/unsigned char reserved204\[60\];/int32_t addedField; unsigned char reserved204[56];/'

# A row dropped from the description: the byte it covered is named.
builds_not dropped "a row missing from the description" 'CoveredByTable<hostlayout::recordBlockRecord, 200>' \
  "" '/QV_FIELD_AT(BlockRecord, dialogParams, /d'

passed=$((total - failed))
echo "$((passed * 100 / total))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
