#!/usr/bin/env bash
# Runs a command on a copy of a module file in a folder named "caf" and the byte 0xE9 (é in
# Latin-1, ill-formed in UTF-8). In the arguments, @MODULE@ becomes the copy's path and @E9@
# the byte itself.
#   latin1_path.sh MODULE COMMAND [ARG...]
set -u
export LC_ALL=C
module=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
e9=$'\xe9'
mkdir "$dir/caf$e9"
copy="$dir/caf$e9/$(basename "$module")"
cp "$module" "$copy" || exit 2
args=()
for arg in "$@"; do
  arg=${arg//@MODULE@/$copy}
  args+=("${arg//@E9@/$e9}")
done
"${args[@]}"
