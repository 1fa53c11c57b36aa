#!/usr/bin/env bash
# Runs one qvhost command and checks its exit code and its output (stdout and stderr together).
#   expect_output.sh EXIT_CODE EXPECT_FILE COMMAND [ARG...]
# Each line of EXPECT_FILE is an extended regular expression that some output line must match,
# or, after "!", one that no line may match. "@lines N" asks for exactly N output lines,
# "@same-folder" for the working folder to hold the same entries afterwards. "@json" asks for
# stdout to be one JSON document in strict UTF-8 (python3), and "@jq EXPRESSION" for jq's
# EXPRESSION on that document to be true: the values are compared, not the layout. A checker
# that is missing fails the test. Blank lines and lines starting with "#" are skipped.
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
      if ! command -v python3 >/dev/null; then
        complain "python3 is needed to check the JSON"
      else
        # Strictly UTF-8, whatever the locale; NaN and Infinity are not JSON.
        tr -d '\r' <"$out" | python3 -c 'import json, sys
def refuse(name): raise ValueError(name + " is not JSON")
json.loads(sys.stdin.buffer.read().decode("utf-8"), parse_constant=refuse)' ||
          complain "stdout is not valid JSON in UTF-8"
      fi ;;
    '@jq '*)
      if ! command -v jq >/dev/null; then
        complain "jq is needed to check the JSON"
      else
        tr -d '\r' <"$out" | jq -e "${pattern#@jq }" >/dev/null 2>&1 || complain "the JSON does not have: ${pattern#@jq }"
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
