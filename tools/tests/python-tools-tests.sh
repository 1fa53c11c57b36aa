#!/usr/bin/env bash
# The project's Python tools (tools/check-protections.py, tests/protection_fixture.py,
# tests/check-time-limits.py, call_inputs/make-corpus.py) at their command lines: each line a
# user may give, with the exit code and what it prints. Run in a scratch folder, by each tool's
# "#!" line, with names relative to that folder; make-corpus.py without an OUT_DIR runs in a
# copy of its own folder, whose corpus it writes anew.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
run_in=$scratch
cd "$scratch"
printf 'not a module\n' >text
mkdir full empty
echo "a file of the user's" >full/keep
echo "a file of the user's" >afile
# Stand-ins for ctest: the listing that ctest --show-only=json-v1 prints, or a failure.
listing() { printf '#!/bin/sh\ncat <<"EOF"\n{"tests": [%s]}\nEOF\n' "$1" >"$2"; chmod +x "$2"; }
limitOf() { printf '{"name": "%s", "properties": [{"name": "TIMEOUT", "value": %s}]}' "$1" "$2"; }
listing "$(limitOf held 60), $(limitOf other 5)" ctest-limited
listing "$(limitOf held 60), {\"name\": \"loose\"}, $(limitOf zero 0)" ctest-unlimited
listing "" ctest-none
printf '#!/bin/sh\necho "no such build tree" >&2\nexit 8\n' >ctest-fails
chmod +x ctest-fails

declare -A tools=([cp]=tools/check-protections.py [pf]=tests/protection_fixture.py [tl]=tests/check-time-limits.py
                  [mc]=call_inputs/make-corpus.py)
declare -A usage
for tool in "${!tools[@]}"; do
  synopsis=${tools[$tool]}
  [ "$tool" != pf ] || synopsis+=" DEFECT FILE COPY"
  [ "$tool" != tl ] || synopsis+=" CTEST BUILD_DIR"
  [ "$tool" != mc ] || synopsis+=" [OUT_DIR]"
  [ "$tool" != cp ] || synopsis+=" FILE..."
  usage[$tool]="; usage: $(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$synopsis") \\(--help for more\\)$"
done

# tool | its arguments (words) | exit code | a line of stdout (ERE; "" for none) | stderr's first
# line (ERE; "" for none), its only one for a usage error (exit code 2)
cases=(
  "cp||2||^check-protections: no FILE given${usage[cp]}"
  "cp|--help|0|^usage: tools/check-protections\.py FILE\.\.\.$|"
  "cp|-h|0|^usage: tools/check-protections\.py FILE\.\.\.$|"
  "cp|text --json|2||^check-protections: unknown option --json${usage[cp]}"
  "cp|-x text|2||^check-protections: unknown option -x${usage[cp]}"
  "cp|--he text|2||^check-protections: unknown option --he${usage[cp]}"
  "cp|text|1|^MISSING text: file: neither a PE nor an ELF file$|"
  "cp|text afile|1|^MISSING afile: file: neither a PE nor an ELF file$|"
  "cp|empty|1|^MISSING empty: file: a folder, not a module file$|"
  "cp|absent|1|^MISSING absent: file: no such file or directory$|"
  "cp|text --help|0|^usage: tools/check-protections\.py FILE\.\.\.$|"
  "cp|-- -x|1|^MISSING -x: file: no such file or directory$|"
  "cp|-|1|^MISSING -: file: no such file or directory$|"
  "pf||2||^protection_fixture: a DEFECT, a FILE and a COPY are needed${usage[pf]}"
  "pf|elf-lazy text|2||^protection_fixture: a DEFECT, a FILE and a COPY are needed${usage[pf]}"
  "pf|elf-lazy text copy more|2||^protection_fixture: a DEFECT, a FILE and a COPY are needed${usage[pf]}"
  "pf|--help|0|^usage: tests/protection_fixture\.py DEFECT FILE COPY$|"
  "pf|-h|0|^  elf-needed +\.mexglx: |"
  "pf|--bogus elf-lazy text copy|2||^protection_fixture: unknown option --bogus${usage[pf]}"
  "pf|elf-lazy text --bogus copy|2||^protection_fixture: unknown option --bogus${usage[pf]}"
  "pf|bogus text copy|2||^protection_fixture: unknown defect bogus${usage[pf]}"
  "pf|pe-bogus text copy|2||^protection_fixture: unknown defect pe-bogus${usage[pf]}"
  "pf|elf-lazy text copy|1||^protection_fixture: elf-lazy cannot be made: its headers cannot be read: .+"
  "pf|pe-flags text copy|1||^protection_fixture: pe-flags cannot be made: not a PE file: .+"
  "pf|elf-lazy absent copy|1||^protection_fixture: absent: No such file or directory$"
  "tl||2||^check-time-limits: a CTEST and a BUILD_DIR are needed${usage[tl]}"
  "tl|./ctest-limited|2||^check-time-limits: a CTEST and a BUILD_DIR are needed${usage[tl]}"
  "tl|./ctest-limited . more|2||^check-time-limits: a CTEST and a BUILD_DIR are needed${usage[tl]}"
  "tl|--bogus ./ctest-limited .|2||^check-time-limits: unknown option --bogus${usage[tl]}"
  "tl|--help|0|^usage: tests/check-time-limits\.py CTEST BUILD_DIR$|"
  "tl|-h|0|^and names each one without a TIMEOUT; exit code 1 if there is any, 0 otherwise\.$|"
  "tl|./ctest-limited .|0|^2 tests, 0 without a time limit$|"
  "tl|./ctest-unlimited .|1|^no time limit: loose$|"
  "tl|./ctest-unlimited .|1|^no time limit: zero$|"
  "tl|./ctest-unlimited .|1|^3 tests, 2 without a time limit$|"
  "tl|./ctest-none .|1|^0 tests, 0 without a time limit$|"
  "tl|./ctest-fails .|1||^ctest could not list the tests of \.:$"
  "tl|./absent .|1||^ctest could not list the tests of \.: \./absent: No such file or directory$"
  "mc|--help|0|^usage: call_inputs/make-corpus\.py \[OUT_DIR\]$|"
  "mc|-h|0|^An OUT_DIR other than call_inputs/corpus/ must be new or empty: its contents are never removed\.$|"
  "mc|--bogus|2||^make-corpus: unknown option --bogus${usage[mc]}"
  "mc|new --bogus|2||^make-corpus: unknown option --bogus${usage[mc]}"
  "mc|one two|2||^make-corpus: one OUT_DIR at most${usage[mc]}"
  "mc|afile|2||^make-corpus: afile is not a new or empty folder${usage[mc]}"
  "mc|full|2||^make-corpus: full is not a new or empty folder${usage[mc]}"
  "mc|-- -x|0|^make-corpus: [1-9][0-9]* inputs in -x$|"
  "mc|new|0|^make-corpus: [1-9][0-9]* inputs in new$|"
  "mc|empty|0|^make-corpus: [1-9][0-9]* inputs in empty$|"
)
toolCase() {
  local tool=$1 words=$2 status=$3 stdout=$4 stderr=$5 name arguments
  read -ra arguments <<<"$words"
  name="${tools[$tool]} ${words:-(no arguments)}"
  expect "$name: exit code $status${stdout:+, stdout /$stdout/}" "$status" "$stderr" "$project/${tools[$tool]}" "${arguments[@]}"
  if [ "$status" -eq 2 ] && [ "$(wc -l <"$scratch/err")" -ne 1 ]; then
    flunk "$name: one line on stderr" "$(wc -l <"$scratch/err") lines: $(head -c 300 "$scratch/err")"
  fi
  if [ -z "$stdout" ] && [ -n "$out" ]; then
    flunk "$name: nothing on stdout" "$(head -c 300 <<<"$out")"
  elif [ -n "$stdout" ] && ! grep -qE -- "$stdout" <<<"$out"; then
    flunk "$name: no line of stdout matches /$stdout/" "$(head -c 300 <<<"$out")"
  fi
}
eachCase 5 toolCase "${cases[@]}"

# What make-corpus.py wrote: the same inputs in a new folder and in an empty one; the user's
# file in a folder it refused, left; its own corpus written anew.
if [ -n "$(ls new)" ] && diff -r new empty >/dev/null; then pass "make-corpus.py: the same inputs in a new and an empty folder"
else flunk "make-corpus.py: the same inputs in a new and an empty folder" "$(ls new | head -3) / $(ls empty | head -3)"; fi
[ "$(ls full)" = keep ] && pass "make-corpus.py: a folder it refused left as it was" ||
  flunk "make-corpus.py: a folder it refused left as it was" "it holds: $(ls full | tr '\n' ' ')"
mkdir -p own/call_inputs/corpus own/tools
cp "$project/call_inputs/make-corpus.py" own/call_inputs/
cp "$project/tools/cli.py" own/tools/
echo stale >own/call_inputs/corpus/stale-input
expect "make-corpus.py (no arguments): exit code 0" 0 "" ./own/call_inputs/make-corpus.py
if [ ! -e own/call_inputs/corpus/stale-input ] && diff -r new own/call_inputs/corpus >/dev/null; then
  pass "make-corpus.py (no arguments): its own corpus written anew"
else
  flunk "make-corpus.py (no arguments): its own corpus written anew" "$(ls own/call_inputs/corpus | head -3 | tr '\n' ' ')"
fi
finish
