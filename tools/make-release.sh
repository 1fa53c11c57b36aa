#!/usr/bin/env bash
# Makes a release of the checked-out commit: both module files, stripped, each beside its debug
# information in a file of its own that the module file links to (.gnu_debuglink), a MANIFEST
# (version, commit, compilers, binutils, build flags) and SHA256SUMS over all of them.
#   tools/make-release.sh [OUT_DIR]     without OUT_DIR, the project's dist/ (wherever the
#                                       command is run); a relative OUT_DIR is taken from where
#                                       it is run; an empty one is refused (exit code 2)
# The same commit gives the same bytes from any folder and at any time: build paths are mapped
# away (preset QV_REPRODUCIBLE), lld-link stamps the .mexw32 with a hash of its bytes (/Brepro),
# and every list is in a fixed order. Users check a copy with `sha256sum -c SHA256SUMS`.
# OUT_DIR ends up holding this release and nothing else: the release is made in a new folder
# beside it, whose files take the place of OUT_DIR's at the end. OUT_DIR must be new, empty, or
# a release this tool made (its MANIFEST says so); any other folder is refused (exit code 2)
# and left alone, whatever else it holds, and so is an OUT_DIR beside which nothing can be
# written. A build folder that cannot be written, or a failed build, exits 1.
set -euo pipefail
source "$(dirname "$0")/cli.sh"
cliSetup make-release "bash tools/make-release.sh [OUT_DIR]"
dest="" named=0
nameOutDir() {
  [ "$named" -eq 0 ] || cliUsageError "one OUT_DIR at most"
  [ -n "$1" ] || cliUsageError "OUT_DIR is empty: name a folder, or none for the project's dist/"
  dest=$1 named=1
}
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; [ $# -le 1 ] || cliUsageError "one OUT_DIR at most"; [ $# -eq 0 ] || nameOutDir "$1"; break ;;
    -*) cliOption "$1" ;;
    *) nameOutDir "$1"; shift ;;
  esac
done
[ -z "$dest" ] || [ "${dest:0:1}" = / ] || dest=$(pwd)/$dest
cd "$(dirname "$0")/.."
root=$(pwd)
[ -n "$dest" ] || dest=$root/dist
dest=$(realpath -m -- "$dest")

# What this tool writes first into a release's MANIFEST, and the files a release of this module
# makes. A folder is a release to replace only when its MANIFEST begins as this tool writes it;
# then its files are the release's when named here, or when named like the module and listed in
# its SHA256SUMS with the checksum they still have (an older release's own). A SHA256SUMS alone
# is anyone's file: it makes no folder a release.
manifestHead=("version: " "quorvane_sfun_autodoc release" "commit: ")
releaseFileNames=(MANIFEST SHA256SUMS quorvane_sfun_autodoc.mexw32 quorvane_sfun_autodoc.mexw32.debug
                  quorvane_sfun_autodoc.mexglx quorvane_sfun_autodoc.mexglx.debug)
isReleaseManifest() {
  local i line
  [ -f "$1/MANIFEST" ] && [ ! -L "$1/MANIFEST" ] || return 1
  for i in 0 1 2; do
    line=$(sed -n "$((i + 1))p" "$1/MANIFEST")
    [[ $line == "${manifestHead[$i]}"* ]] || return 1
  done
}
# Prints the entries of folder $1 that are not the release's (at most five), or "" when it
# holds a release of this module or nothing at all.
foreignEntries() {
  local kind entry
  if ! isReleaseManifest "$1"; then
    find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | head -n 5
    return
  fi
  find "$1" -mindepth 1 -maxdepth 1 -printf '%y %f\n' | LC_ALL=C sort -k2 | while read -r kind entry; do
    if [ "$kind" = f ] && printf '%s\n' "${releaseFileNames[@]}" | grep -qxF -- "$entry"; then continue; fi
    if [ "$kind" = f ] && [[ $entry == quorvane_sfun_autodoc.* ]] && [ -f "$1/SHA256SUMS" ] &&
       (cd "$1" && NAME=$entry awk 'substr($0, 67) == ENVIRON["NAME"]' SHA256SUMS | grep -qE '^[0-9a-f]{64}  ' &&
        NAME=$entry awk 'substr($0, 67) == ENVIRON["NAME"]' SHA256SUMS | sha256sum --status -c 2>/dev/null); then
      continue
    fi
    echo "$entry"
  done | head -n 5
}
refuseUnlessReplaceable() {
  local foreign
  if [ -e "$dest" ] && [ ! -d "$dest" ]; then
    echo "make-release: $dest is not a folder; name a new or empty folder, or one that holds a release" >&2
    exit 2
  fi
  [ -d "$dest" ] || return 0
  foreign=$(foreignEntries "$dest")
  [ -z "$foreign" ] && return
  if isReleaseManifest "$dest"; then
    echo "make-release: $dest holds more than a release ($(paste -sd ' ' <<<"$foreign")); name a new or empty folder, or one that holds a release" >&2
  else
    echo "make-release: $dest holds no release made by this tool (no MANIFEST of one) but other files ($(paste -sd ' ' <<<"$foreign")); name a new or empty folder, or one that holds a release" >&2
  fi
  exit 2
}
refuseUnlessReplaceable
writableBuild "$root"
# The release is made beside OUT_DIR: that folder must be one the user can write.
parent=$(dirname "$dest")
if ! problem=$(mkdir -p -- "$parent" 2>&1) || ! [ -w "$parent" ]; then
  echo "make-release: cannot write in $parent (${problem:+${problem##*: }; }the release is made there, beside $(basename "$dest")): name an OUT_DIR in a folder you can write" >&2
  exit 2
fi
buildLock "$root"
out=$(mktemp -d "$(dirname "$dest")/.$(basename "$dest").new.XXXXXX")
trap 'rm -rf "$out"' EXIT
chmod "$(printf '%o' $(( 0777 & ~0$(umask) )))" "$out"

export LC_ALL=C TZ=UTC
commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "make-release: the worktree has uncommitted changes; the release is marked as not of commit $commit" >&2
  commit="$commit (with uncommitted changes)"
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
jobs=$(nproc 2>/dev/null || echo 2)

# name, preset, module file, objcopy, compiler, linker. The .mexw32 is clang-cl's (the build
# with the control-flow guard): binutils cannot rewrite the debug directory lld-link writes, so
# its debug file is the whole file as linked, and llvm-objcopy strips it.
targets=(
  "linux32|release-linux32|quorvane_sfun_autodoc.mexglx|objcopy|g++|ld"
  "windows32-clangcl|release-windows32|quorvane_sfun_autodoc.mexw32|llvm-objcopy-14|clang-cl-14|lld-link-14"
)

# Build commands as the words they are, unquoted, with the source folder written as <source>: the
# same text whatever characters the folder's path holds (ninja quotes a path with a space).
sourceRelative() {
  python3 -c '
import shlex, sys
root = sys.argv[1]
for line in sys.stdin:
    print(" ".join(word.replace(root, "<source>") for word in shlex.split(line)))' "$root"
}

# The build's commands for the module file, with the source folder written as <source>: the
# compile flags (those of the entry point; the memory routines add -ffreestanding and, with g++,
# -fno-tree-loop-distribute-patterns) and the link.
buildFlags() {
  local build=$1 file=$2
  ninja -C "$build" -t commands "$file" | sourceRelative | awk -v file="$file" '
    / -c (-- )?<source>\/module\/entry_point\.cpp$/ {sub(/ -MD .*/, ""); sub(/ \/showIncludes .*/, ""); print "  compile: " $0}
    index($0, " -o " file " ") || index($0, " /out:" file " ") {
      sub(/^: && /, ""); sub(/ && :$/, ""); sub(/^.* -E vs_link_dll .* -- /, "")
      gsub(/ CMakeFiles\/[^ ]*\.(obj|o|res)/, "")
      print "  link:    " $0 " <objects>"
    }'
}

# The Debian package that holds a program, and its version ("12-posix" is all mingw's g++ says).
packageVersion() {
  local path package
  path=$(readlink -f "$(command -v "$1")")
  package=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)
  if [ -n "$package" ]; then echo "Debian package $package $(dpkg-query -W -f='${Version}' "$package")"; else echo "package unknown"; fi
}

manifest=$out/MANIFEST
version=""
{
  echo "quorvane_sfun_autodoc release"
  echo "commit: $commit"
  echo "source date: $(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ) (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
} >"$manifest.body"
files=()
for entry in "${targets[@]}"; do
  IFS='|' read -r name preset file objcopy compiler linker <<<"$entry"
  build=build/$preset
  echo "make-release: building $file (preset $preset)"
  cmake --preset "$preset" --fresh >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
  built=$build/$file
  [ -f "$built" ] || { echo "make-release: $built was not built" >&2; exit 1; }
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

  # The debug information into FILE.debug, the module file stripped of everything else that a
  # host does not use, and linked to its debug file by name and checksum.
  rm -f "$out/$file" "$out/$file.debug"
  if [[ $objcopy == llvm-objcopy* ]]; then cp "$built" "$out/$file.debug"; else "$objcopy" --only-keep-debug "$built" "$out/$file.debug"; fi
  "$objcopy" --strip-all --remove-section=.comment "$built" "$out/$file.stripped"
  (cd "$out" && "$objcopy" --add-gnu-debuglink="$file.debug" "$file.stripped" "$file")
  rm -f "$out/$file.stripped"
  chmod 644 "$out/$file" "$out/$file.debug"
  files+=("$file" "$file.debug")

  {
    echo
    echo "$file ($name, preset $preset):"
    echo "  compiler: $("$compiler" --version | head -n 1) ($(packageVersion "$compiler"))"
    echo "  linker:   $("$linker" --version | head -n 1)"
    buildFlags "$build" "$file"
  } >>"$manifest.body"
done

# The checks' lines name the files where they will be, in OUT_DIR: the folder they are made in
# is gone by the end.
asFinal() {
  FROM=$out TO=$dest awk '{ s = $0; r = ""
    while ((i = index(s, ENVIRON["FROM"])) > 0) { r = r substr(s, 1, i - 1) ENVIRON["TO"]; s = substr(s, i + length(ENVIRON["FROM"])) }
    print r s }'
}
# The form the host needs, on the release files themselves.
bash tests/windows/check-module-form.sh elf nm "$out/quorvane_sfun_autodoc.mexglx" 2>&1 | asFinal
bash tests/windows/check-module-form.sh pe i686-w64-mingw32-objdump "$out/quorvane_sfun_autodoc.mexw32" 2>&1 | asFinal
# The protections a security review checks, on the release files themselves.
tools/check-protections.py "$out/quorvane_sfun_autodoc.mexglx" "$out/quorvane_sfun_autodoc.mexw32" 2>&1 | asFinal

{
  echo "version: $version"
  cat "$manifest.body"
} >"$manifest"
rm -f "$manifest.body"
files+=(MANIFEST)
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)

# The new release takes the place of whatever release OUT_DIR held; the folder itself stays.
refuseUnlessReplaceable
if [ -d "$dest" ]; then
  find "$dest" -mindepth 1 -maxdepth 1 -type f -delete
  mv "$out"/* "$dest"/
  rmdir "$out"
else
  mv "$out" "$dest"
fi
echo "make-release: release $version of $commit in $dest:"
(cd "$dest" && ls -l "${files[@]}" SHA256SUMS | awk '{printf "  %8d  %s\n", $5, $NF}')
