#!/usr/bin/env bash
# Runs one qvhost command and checks its exit code and its output (stdout and stderr together).
#   expect_output.sh EXIT_CODE EXPECT_FILE COMMAND [ARG...]
# Each line of EXPECT_FILE is an extended regular expression that some output line must match,
# or, after "!", one that no line may match. "@lines N" asks for exactly N output lines and
# "@json" for stdout to parse as JSON in UTF-8, "@same-folder" for the working folder to hold the
# same entries afterwards. Blank lines and lines starting with "#" are skipped.
set -u
want_code=$1 expect_file=$2
shift 2
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
folder_before=$(ls -A)
"$@" >"$out" 2>"$err"
code=$?
folder_after=$(ls -A)
# Windows builds write CRLF line ends.
all=$(cat "$out" "$err" | tr -d '\r')
fail=0
complain() { echo "FAIL: $*"; fail=1; }

[ "$code" -eq "$want_code" ] || complain "exit code $code, expected $want_code"
while IFS= read -r pattern || [ -n "$pattern" ]; do
  case $pattern in
    ''|'#'*) ;;
    '@lines '*)
      n=${pattern#@lines }
      got=$(printf '%s\n' "$all" | grep -c '')
      [ "$got" -eq "$n" ] || complain "$got output lines, expected $n" ;;
    '@json')
      if command -v python3 >/dev/null; then
        # Strictly UTF-8, whatever the locale.
        tr -d '\r' <"$out" | python3 -c 'import json, sys; json.loads(sys.stdin.buffer.read().decode("utf-8"))' ||
          complain "stdout is not valid JSON in UTF-8"
      fi ;;
    '@same-folder')
      [ "$folder_before" = "$folder_after" ] || complain "the working folder changed: $(diff <(echo "$folder_before") <(echo "$folder_after") | tr '\n' ' ')" ;;
    '!'*)
      ! printf '%s\n' "$all" | grep -Eq -- "${pattern#!}" || complain "unexpected line matching: ${pattern#!}" ;;
    *)
      printf '%s\n' "$all" | grep -Eq -- "$pattern" || complain "no line matching: $pattern" ;;
  esac
done <"$expect_file"

if [ "$fail" -ne 0 ]; then
  echo "---- command: $*"
  echo "---- output:"
  printf '%s\n' "$all"
  exit 1
fi
echo "ok: $*"
