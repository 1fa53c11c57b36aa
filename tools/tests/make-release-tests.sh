#!/usr/bin/env bash
# tools/make-release.sh at its edges: an OUT_DIR that is not new, empty or a release this tool
# made, or not a folder, or in a folder that cannot be written, or empty, is refused with exit
# code 2 before anything is built, and left as it was, whatever a SHA256SUMS in it names; a
# relative OUT_DIR is taken from the caller's folder.
# A release made over an older one holds the new release alone, and its check lines name the
# files in OUT_DIR, not the folder they were made in. (That the release comes out the same from
# a path with spaces is shown by the release stage.)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
makeRelease=$project/tools/make-release.sh
refusal="; name a new or empty folder, or one that holds a release"
notOurs="holds no release made by this tool (no MANIFEST of one) but other files"

# The head of a MANIFEST as the tool writes it: a folder with one is a release of this module.
releaseManifest() { printf 'version: 1.0.0\nquorvane_sfun_autodoc release\ncommit: 0123abcd\n' >"$1/MANIFEST"; }

here=$scratch/here
mkdir -p "$here/mixed" "$here/with folder/sub" "$here/model" "$here/photos" "$here/listed" "$here/changed" "$here/theirs"
cp /dev/null "$here/mixed/MANIFEST"
echo "a user's notes" >"$here/mixed/notes.txt"
# A user's own files named like the module (a model, a script) are theirs, not a release's.
cp /dev/null "$here/model/quorvane_sfun_autodoc.mexglx"
echo "model" >"$here/model/quorvane_sfun_autodoc.slx"
echo "disp(1)" >"$here/model/quorvane_sfun_autodoc.m"
# A SHA256SUMS is anyone's file: naming the user's files does not make them a release's.
echo "a photo" >"$here/photos/photo.jpg" && echo "a thesis" >"$here/photos/thesis.pdf"
(cd "$here/photos" && sha256sum photo.jpg thesis.pdf >SHA256SUMS)
# A release's MANIFEST, and a photo its SHA256SUMS names: only files named like the module are an
# older release's own.
releaseManifest "$here/listed" && echo "a photo" >"$here/listed/photo.jpg"
(cd "$here/listed" && sha256sum photo.jpg MANIFEST >SHA256SUMS)
# A file named like the module that a release listed, changed since: the user's now.
releaseManifest "$here/changed" && echo "an older module file" >"$here/changed/quorvane_sfun_autodoc.mexw64"
(cd "$here/changed" && sha256sum quorvane_sfun_autodoc.mexw64 >SHA256SUMS)
echo "edited by the user" >>"$here/changed/quorvane_sfun_autodoc.mexw64"
# A MANIFEST that is not this tool's, beside files named as a release's.
echo "my shopping list" >"$here/theirs/MANIFEST" && echo "data" >"$here/theirs/quorvane_sfun_autodoc.mexglx"
echo "not a folder" >"$here/file"
mkdir "$here/locked" && chmod a-w "$here/locked"
before=$(listing "$here")

#   name | OUT_DIR, named from $here | the message
cases=(
  "an OUT_DIR with a file of the user's|$here/mixed|make-release: $here/mixed $notOurs (MANIFEST notes.txt)$refusal"
  "an OUT_DIR with a folder in it|$here/with folder|make-release: $here/with folder $notOurs (sub)$refusal"
  "a relative OUT_DIR, from the caller's folder|mixed|make-release: $here/mixed $notOurs (MANIFEST notes.txt)$refusal"
  "an OUT_DIR with the user's files named like the module|$here/model|make-release: $here/model $notOurs (quorvane_sfun_autodoc.m quorvane_sfun_autodoc.mexglx quorvane_sfun_autodoc.slx)$refusal"
  "an OUT_DIR of the user's files and a SHA256SUMS naming them|$here/photos|make-release: $here/photos $notOurs (SHA256SUMS photo.jpg thesis.pdf)$refusal"
  "a release whose SHA256SUMS names a photo|$here/listed|make-release: $here/listed holds more than a release (photo.jpg)$refusal"
  "a release with a module-named file changed since it was listed|$here/changed|make-release: $here/changed holds more than a release (quorvane_sfun_autodoc.mexw64)$refusal"
  "an OUT_DIR with a MANIFEST that is not a release's|$here/theirs|make-release: $here/theirs $notOurs (MANIFEST quorvane_sfun_autodoc.mexglx)$refusal"
  "an OUT_DIR that is a file|file|make-release: $here/file is not a folder$refusal"
  "an OUT_DIR in a folder that cannot be written|locked/release|make-release: cannot write in $here/locked (the release is made there, beside release): name an OUT_DIR in a folder you can write"
  "an empty OUT_DIR||make-release: OUT_DIR is empty: name a folder, or none for the project's dist/; usage: bash tools/make-release.sh [OUT_DIR] (--help for more)"
)
refusedCase() {
  local name=$1 dir=$2 message=$3
  run_in=$here expect "make-release, $name" 2 "$(literal "$message")" "${asUser[@]}" bash "$makeRelease" "$dir"
  [ -z "$out" ] || flunk "make-release, $name: refused before building" "it printed: $(head -c 200 <<<"$out")"
}
eachCase 3 refusedCase "${cases[@]}"
run_in=$here expect "make-release with two folders" 2 "^make-release: one OUT_DIR at most; usage: " bash "$makeRelease" a b
run_in=$here expect "make-release with an option it does not take" 2 "^make-release: unknown option -v; usage: " bash "$makeRelease" -v
run_in=$here expect "make-release --help" 0 "" bash "$makeRelease" --help
[[ $out == "usage: "* ]] || flunk "make-release --help: its usage on stdout" "'$out'"
unchanged "make-release, refused folders left as they were" "$here" "$before"
chmod u+w "$here/locked"

# Over an older release (its MANIFEST, a module file the new one does not make, listed with its
# checksum): the folder ends up holding the new release alone, and every check line names the
# file where it now is.
older="$scratch/older release"
mkdir -p "$older" && releaseManifest "$older"
echo "a module file an older release held" >"$older/quorvane_sfun_autodoc.mexw64"
(cd "$older" && sha256sum MANIFEST quorvane_sfun_autodoc.mexw64 >SHA256SUMS)
expect "make-release over an older release" 0 "*" bash "$makeRelease" "$older"
made=$(cd "$older" && ls -A | LC_ALL=C sort | paste -sd ' ')
want="MANIFEST SHA256SUMS quorvane_sfun_autodoc.mexglx quorvane_sfun_autodoc.mexglx.debug quorvane_sfun_autodoc.mexw32 quorvane_sfun_autodoc.mexw32.debug"
[ "$made" = "$want" ] && pass "make-release over an older release: the new release alone" ||
  flunk "make-release over an older release: the new release alone" "it holds: $made"
checks=$(grep -E '^(OK|MISSING) ' <<<"$out" || true)
if [ "$(wc -l <<<"$checks")" -ge 12 ] && ! grep -vqF -- " $older/quorvane_sfun_autodoc.mex" <<<"$checks" &&
   ! grep -qF ".new." <<<"$out$err"; then
  pass "make-release: its check lines name the files in OUT_DIR"
else
  flunk "make-release: its check lines name the files in OUT_DIR" "$(head -c 400 <<<"$checks")"
fi
finish
