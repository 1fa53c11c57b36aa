#!/usr/bin/env bash
# Makes a release of the checked-out commit: both module files, stripped, each beside its debug
# information in a file of its own that the module file links to (.gnu_debuglink), a MANIFEST
# (version, commit, compilers, binutils, build flags) and SHA256SUMS over all of them.
#   tools/make-release.sh [OUT_DIR]     OUT_DIR defaults to dist/ in the project; a relative
#                                       OUT_DIR is taken from where the command is run
# The same commit gives the same bytes from any folder and at any time: build paths are mapped
# away (preset QV_REPRODUCIBLE), lld-link stamps the .mexw32 with a hash of its bytes (/Brepro),
# and every list is in a fixed order. Users check a copy with `sha256sum -c SHA256SUMS`.
# OUT_DIR ends up holding this release and nothing else: the release is made in a new folder
# beside it, whose files take the place of OUT_DIR's at the end. An OUT_DIR that holds anything
# but a release's files is refused (exit code 2) and left alone; a failed build exits 1.
set -euo pipefail
case "${1:-}" in
  -h|--help) echo "usage: $0 [OUT_DIR]"; exit 0 ;;
esac
[ $# -le 1 ] || { echo "usage: $0 [OUT_DIR]" >&2; exit 2; }
dest=${1:-}
[ -z "$dest" ] || [ "${dest:0:1}" = / ] || dest=$(pwd)/$dest
cd "$(dirname "$0")/.."
root=$(pwd)
[ -n "$dest" ] || dest=$root/dist
dest=$(realpath -m -- "$dest")

# What an OUT_DIR may hold for a release to replace it: the files a release of this module makes
# and what an interrupted run leaves, by their exact names, and the files the SHA256SUMS already
# there names (an older release's own). Prints anything else (a user's file named like the
# module, say), which makes the folder no release to replace.
releaseFileNames=(MANIFEST MANIFEST.body SHA256SUMS quorvane_sfun_autodoc.mexw32 quorvane_sfun_autodoc.mexw32.debug
                  quorvane_sfun_autodoc.mexglx quorvane_sfun_autodoc.mexglx.debug)
foreignEntries() {
  local entry listed
  listed=$(printf '%s\n' "${releaseFileNames[@]}"; [ ! -f "$1/SHA256SUMS" ] || cut -d' ' -f3- "$1/SHA256SUMS")
  find "$1" -mindepth 1 -maxdepth 1 -printf '%y %f\n' | LC_ALL=C sort -k2 | while read -r kind entry; do
    if [ "$kind" != f ] || ! grep -qxF -- "$entry" <<<"$listed"; then echo "$entry"; fi
  done | head -n 5
}
refuseUnlessReplaceable() {
  if [ -e "$dest" ] && [ ! -d "$dest" ]; then
    echo "make-release: $dest is not a folder; name a new or empty folder, or one that holds a release" >&2
    exit 2
  fi
  if [ -d "$dest" ] && [ -n "$(foreignEntries "$dest")" ]; then
    echo "make-release: $dest holds more than a release ($(foreignEntries "$dest" | paste -sd ' ')); name a new or empty folder, or one that holds a release" >&2
    exit 2
  fi
}
refuseUnlessReplaceable
mkdir -p "$(dirname "$dest")"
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

# The form the host needs, on the release files themselves.
bash tests/windows/check-module-form.sh elf nm "$out/quorvane_sfun_autodoc.mexglx"
bash tests/windows/check-module-form.sh pe i686-w64-mingw32-objdump "$out/quorvane_sfun_autodoc.mexw32"
# The protections a security review checks, on the release files themselves.
tools/check-protections.py "$out/quorvane_sfun_autodoc.mexglx" "$out/quorvane_sfun_autodoc.mexw32"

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
