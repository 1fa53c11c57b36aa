#!/bin/sh
# Compiler launcher of the reproducible clang-cl build: runs the compile command with each path
# under the source folder (the first argument) written relative to the build folder, where the
# command runs. clang-cl names a file's anonymous namespace after a hash of the path it was
# given for the file, which no prefix map reaches; relative paths make it the same from any
# folder.
source=$1
shift
here=$(pwd -P)
for argument in "$@"; do
  case $argument in
    "$source"/*) argument=$(realpath -m --relative-to="$here" "$argument") ;;
  esac
  set -- "$@" "$argument"
  shift
done
exec "$@"
