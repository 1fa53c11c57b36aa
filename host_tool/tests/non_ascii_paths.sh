#!/usr/bin/env bash
# qvhost on a module file whose path is not ASCII: a folder "é dir" (UTF-8) and a file name with
# the byte 0xE9 (é in Latin-1, ill-formed in UTF-8). The file is found, loaded and run by every
# command; a UTF-8 path is shown as it was given, in the text and in the JSON; and the JSON is
# valid UTF-8 whatever the name.
#   non_ascii_paths.sh MODULE QVHOST_COMMAND...
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
module=$1
shift
qvhost=("$@")
# Wine reads the bytes of a Unix name and argument by the locale's character set: UTF-8 here,
# whatever the machine's locale is.
export LC_ALL=C.UTF-8
utf8Dir="$scratch/é dir"
mkdir "$utf8Dir"
utf8Copy="$utf8Dir/$(basename "$module")"
latin1Copy="$scratch/l"$'\xe9'".${module##*.}"
cp "$module" "$utf8Copy" && cp "$module" "$latin1Copy" || exit 2

# The path shown in a line of the text output, as given.
shows() { grep -qF -- "$2" <<<"$1"; }
# The value of the JSON key "module" on stdout, read strictly as UTF-8.
jsonModule() { tr -d '\r' <"$scratch/out" | python3 -c 'import json, sys; print(json.loads(sys.stdin.buffer.read().decode("utf-8"))["module"])'; }

#   name | path | command (@PATH@: the path again)
cases=(
  "UTF-8 folder|$utf8Copy|sizes"
  "UTF-8 folder|$utf8Copy|run --json"
  "UTF-8 folder|$utf8Copy|flags"
  "UTF-8 folder|$utf8Copy|compare @PATH@"
  "Latin-1 name|$latin1Copy|sizes --json"
  "Latin-1 name|$latin1Copy|compare @PATH@"
)
pathCase() {
  local kind=$1 path=$2 command=$3 name got words
  name="$kind, ${command% @PATH@}"
  read -ra words <<<"$command"
  words=("${words[@]//@PATH@/$path}")
  expect "$name" 0 "" "${qvhost[@]}" "${words[@]}" "$path"
  case "$kind,$command" in
    "UTF-8 folder,"*"--json"*)
      got=$(jsonModule) && [ "$got" = "$path" ] && pass "$name: the JSON names the path as given" ||
        flunk "$name: the JSON names the path as given" "$(head -c 300 "$scratch/out")" ;;
    "UTF-8 folder,"*)
      shows "$out" "$path" && pass "$name: the text names the path as given" ||
        flunk "$name: the text names the path as given" "$(head -c 300 "$scratch/out")" ;;
    *"--json"*)
      jsonModule >/dev/null && pass "$name: the JSON is valid UTF-8" ||
        flunk "$name: the JSON is valid UTF-8" "$(head -c 300 "$scratch/out" | od -c | head -5)" ;;
  esac
}
eachCase 3 pathCase "${cases[@]}"
finish
