#!/usr/bin/env bash
# tools/make-release.sh at its edges: an OUT_DIR that holds anything but a release's files, or is
# not a folder, is refused with exit code 2 before anything is built, and left as it was; a
# relative OUT_DIR is taken from the caller's folder. (That a release replaces an older one in
# its OUT_DIR, and comes out the same from a path with spaces, is shown by the release stage.)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
makeRelease=$project/tools/make-release.sh
refusal="; name a new or empty folder, or one that holds a release"

here=$scratch/here
mkdir -p "$here/mixed" "$here/with folder/sub" "$here/model"
cp /dev/null "$here/mixed/MANIFEST"
echo "a user's notes" >"$here/mixed/notes.txt"
# A user's own files named like the module (a model, a script) are theirs, not a release's.
cp /dev/null "$here/model/quorvane_sfun_autodoc.mexglx"
echo "model" >"$here/model/quorvane_sfun_autodoc.slx"
echo "disp(1)" >"$here/model/quorvane_sfun_autodoc.m"
echo "not a folder" >"$here/file"
before=$(listing "$here")

#   name | OUT_DIR, named from $here | the message
cases=(
  "an OUT_DIR with a file of the user's|$here/mixed|make-release: $here/mixed holds more than a release (notes.txt)$refusal"
  "an OUT_DIR with a folder in it|$here/with folder|make-release: $here/with folder holds more than a release (sub)$refusal"
  "a relative OUT_DIR, from the caller's folder|mixed|make-release: $here/mixed holds more than a release (notes.txt)$refusal"
  "an OUT_DIR with the user's files named like the module|$here/model|make-release: $here/model holds more than a release (quorvane_sfun_autodoc.m quorvane_sfun_autodoc.slx)$refusal"
  "an OUT_DIR that is a file|file|make-release: $here/file is not a folder$refusal"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name dir message <<<"$entry"
  run_in=$here expect "make-release, $name" 2 "$(literal "$message")" bash "$makeRelease" "$dir"
  [ -z "$out" ] || flunk "make-release, $name: refused before building" "it printed: $(head -c 200 <<<"$out")"
done
run_in=$here expect "make-release with two folders" 2 "^usage: " bash "$makeRelease" a b
run_in=$here expect "make-release --help" 0 "" bash "$makeRelease" --help
[[ $out == "usage: "* ]] || flunk "make-release --help: its usage on stdout" "'$out'"
unchanged "make-release, refused folders left as they were" "$here" "$before"
finish
