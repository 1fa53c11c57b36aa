#!/usr/bin/env bash
# Every tool answers --help with its usage on stdout and exit code 0, and refuses an option it does
# not take (and, where it takes none, an argument) with one line on stderr and exit code 2, in
# one style: "NAME: PROBLEM; usage: SYNOPSIS (--help for more)". Each runs in a copy of the
# project's files, so a tool that ignored its arguments and went on to build or run would do so
# there; it is stopped after 30 s. Every tool is committed with its run bit, and every file of
# the project that starts with "#!" is one of the tools below or named as no tool. The files of
# functions that the tools source answer the same when run on their own, and refuse being run
# without arguments too.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
copy=$scratch/copy
copyOfProject "$copy"

# tool, from the project's folder | NAME its messages start with | the synopsis after "usage: "
tools=(
  ".ci/run|ci|bash .ci/run"
  "tools/install-deps.sh|install-deps|bash tools/install-deps.sh"
  "tools/main-job.sh|main-job|bash tools/main-job.sh"
  "tools/run-tests.sh|run-tests|bash tools/run-tests.sh"
  "tools/wine-run.sh|wine-run|tools/wine-run.sh PROGRAM.exe [ARGS...] | tools/wine-run.sh --prepare BUILD_DIR"
  "tools/make-release.sh|make-release|bash tools/make-release.sh [OUT_DIR]"
  "tools/make-pictures.sh|make-pictures|bash tools/make-pictures.sh [OUT_DIR]"
  "tools/fuzz-long.sh|fuzz-long|tools/fuzz-long.sh [--time SECONDS | --runs N] [--jobs J] [--keep-corpus DIR] [--progress SECONDS] [--differential]"
  "tools/differential.sh|differential|tools/differential.sh [--corpus DIR]... [--random N] [--seed S] [--chunk C] [--jobs J] [--show N] [--keep DIR] [--linux FILE]"
  "tools/check-protections.py|check-protections|tools/check-protections.py FILE..."
  "benchmarks/report.sh|report|bash benchmarks/report.sh [--refresh | --out DIR]"
  "benchmarks/callgrind.sh|callgrind|bash benchmarks/callgrind.sh [BUILD_DIR] > figures.tsv"
  "benchmarks/plot-sizes.sh|plot-sizes|bash benchmarks/plot-sizes.sh REPORT.md OUT.png"
  "benchmarks/windows-paths.sh|windows-paths|bash benchmarks/windows-paths.sh DRIVER FILE..."
  "tests/check-memory-routines.sh|check-memory-routines|bash tests/check-memory-routines.sh OBJDUMP ARCHIVE"
  "tests/windows/check-module-form.sh|check-module-form|bash tests/windows/check-module-form.sh pe OBJDUMP FILE | bash tests/windows/check-module-form.sh elf NM FILE"
  "tests/protection_fixture.py|protection_fixture|tests/protection_fixture.py DEFECT FILE COPY"
  "tests/check-time-limits.py|check-time-limits|tests/check-time-limits.py CTEST BUILD_DIR"
  "call_inputs/make-corpus.py|make-corpus|call_inputs/make-corpus.py [OUT_DIR]"
  "picture_maker/draw_pictures.py|draw_pictures|draw_pictures.py LAYOUT_JSON RUN_JSON SIZES_JSON OUT_DIR | draw_pictures.py --maps LAYOUT_JSON OUT_DIR"
)
sourced="tools/cli.sh tools/time-limit.sh tools/ctest-summary.sh"
for file in $sourced; do
  tools+=("$file|$(basename "$file" .sh)|source $file")
done
# The test stages take no arguments, but for the Octave stage's --plain.
for stage in "$project"/tools/test-stages/*.sh; do
  name=$(basename "$stage" .sh)
  synopsis="bash tools/test-stages/$name.sh"
  [ "$name" != 15-octave ] || synopsis+=" [--plain]"
  tools+=("tools/test-stages/$name.sh|$name|$synopsis")
done
for test in "$project"/tools/tests/*-tests.sh; do
  name=$(basename "$test" .sh)
  tools+=("tools/tests/$name.sh|$name|bash tools/tests/$name.sh")
done
# Files that start with "#!" and are no tool of their own, and why.
notTools=(
  "cmake/relative-source-path.sh|the clang-cl build's compiler launcher: its arguments are the compiler's command line, passed on as they are"
  "host_tool/tests/alter_module.py|a fixture maker of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/compare_sources.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/crash_reports.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/interrupted_compare.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/steady_memory.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/write_failures.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/expect_output.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/command_lines.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/latin1_path.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/cut_module.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/non_ascii_paths.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/damaged_module.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/load_crashes.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/large_module_file.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "host_tool/tests/cut_transcripts.sh|a runner of qvhost's output tests, run by ctest with the arguments CMake gives"
  "tests/missing_module_file.sh|a runner of the end-to-end tests' loader check, run by ctest with the arguments CMake gives"
  "host_tool/tests/transcript_fixtures.sh|a fixture maker of qvhost's output tests, run by ctest with the arguments CMake gives"
)
# Tools that take no arguments at all refuse a word too: these, the test stages and the tests.
noArguments=".ci/run tools/install-deps.sh tools/main-job.sh tools/run-tests.sh $sourced"

# argumentCase NAME TOOL STATUS STDOUT STDERR ARGUMENTS...: runs TOOL ARGUMENTS in the copy (by
# its "#!" line; a file without one by python3 or bash) and checks the exit code and the first
# line of stdout and of stderr (extended regexes; "" for none at all).
argumentCase() {
  local name=$1 tool=$2 want=$3 stdoutPattern=$4 stderrPattern=$5 status runner=()
  shift 5
  if ! head -c 2 "$copy/$tool" | grep -q '#!'; then
    if [[ $tool == *.sh ]]; then runner=(bash); else runner=(python3); fi
  fi
  set +e
  (cd "$copy" && timeout -k 5 30 "${runner[@]}" "./$tool" "$@") \
    >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  set -e
  local firstOut firstErr
  firstOut=$(head -n 1 "$scratch/out") firstErr=$(head -n 1 "$scratch/err")
  if [ "$status" -ne "$want" ]; then
    flunk "$name" "exit code $status, not $want$([ "$status" -ne 124 ] || echo ' (still running after 30 s)'); stderr: $(head -c 200 "$scratch/err")"
  elif { [ -z "$stdoutPattern" ] && [ -s "$scratch/out" ]; } || { [ -n "$stdoutPattern" ] && ! grep -qE -- "$stdoutPattern" <<<"$firstOut"; }; then
    flunk "$name" "stdout: '$(head -c 200 "$scratch/out")'"
  elif { [ -z "$stderrPattern" ] && [ -s "$scratch/err" ]; } || { [ -n "$stderrPattern" ] && ! grep -qE -- "$stderrPattern" <<<"$firstErr"; }; then
    flunk "$name" "stderr: '$(head -c 300 "$scratch/err")'"
  elif [ -n "$stderrPattern" ] && [ "$(wc -l <"$scratch/err")" -ne 1 ]; then
    flunk "$name" "$(wc -l <"$scratch/err") lines on stderr, not one: $(head -c 300 "$scratch/err")"
  else
    pass "$name"
  fi
}

listed=""
toolCase() {
  local tool=$1 name=$2 synopsis=$3 usage mode
  listed+="$tool "
  usage="; usage: $(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$synopsis") \(--help for more\)$"
  argumentCase "$tool --help" "$tool" 0 "$(literal "usage: $synopsis")" "" --help
  argumentCase "$tool --bogus" "$tool" 2 "" "^$name: unknown option --bogus$usage" --bogus
  if [[ " $noArguments " == *" $tool "* || ($tool == tools/test-stages/* && $tool != */15-octave.sh) || $tool == tools/tests/* ]]; then
    argumentCase "$tool extra" "$tool" 2 "" "^$name: no arguments are taken, not 'extra'$usage" extra
  fi
  if [[ " $sourced " == *" $tool "* ]]; then
    argumentCase "$tool, run without arguments" "$tool" 2 "" "^$name: it is sourced by the project's tools, not run$usage"
  fi
  # A file without a "#!" line is run by python3 or bash, and needs no run bit.
  [ "$(head -c 2 "$project/$tool")" = '#!' ] || return 0
  mode=$(cd "$project" && git ls-files -s -- "$tool" | cut -d' ' -f1)
  if [ "$mode" = 100755 ]; then pass "$tool: committed with its run bit"
  else flunk "$tool: committed with its run bit" "mode ${mode:-none}"; fi
}
eachCase 3 toolCase "${tools[@]}"

# A file where a folder is wanted: refused before anything is built, the file left as it was.
echo "a file of the user's" >"$scratch/afile"
#   tool | its arguments | NAME | the problem its line names
folderCases=(
  "tools/make-pictures.sh|$scratch/afile|make-pictures|$scratch/afile is not a folder"
  "tools/make-release.sh|$scratch/afile|make-release|"
  "tools/fuzz-long.sh|--keep-corpus $scratch/afile|fuzz-long|--keep-corpus $scratch/afile is not a folder"
  "tools/differential.sh|--keep $scratch/afile|differential|--keep $scratch/afile is not a folder"
  "benchmarks/report.sh|--out $scratch/afile|report|--out $scratch/afile is not a folder"
  "benchmarks/callgrind.sh|$scratch/afile|callgrind|no such build folder: $scratch/afile"
  "call_inputs/make-corpus.py|$scratch/afile|make-corpus|$scratch/afile is not a new or empty folder"
)
folderCase() {
  local tool=$1 args=$2 name=$3 problem=$4 pattern
  if [ -n "$problem" ]; then pattern="$(literal "$name: $problem")"; pattern="${pattern%\$}; usage: "
  else pattern="^$name: $scratch/afile is not a folder; "; fi
  # shellcheck disable=SC2086  # the arguments are words
  argumentCase "$tool ${args//$scratch\//}, a file where a folder is wanted" "$tool" 2 "" "$pattern" $args
}
eachCase 4 folderCase "${folderCases[@]}"
[ "$(cat "$scratch/afile")" = "a file of the user's" ] && pass "a file named where a folder is wanted, left as it was" ||
  flunk "a file named where a folder is wanted, left as it was" "it changed"

# Every file of the project that starts with "#!" is in one of the two lists.
unlisted=""
while IFS= read -r -d '' file; do
  [ -f "$project/$file" ] && [ "$(head -c 2 "$project/$file" | tr -d '\0')" = '#!' ] || continue
  [[ " $listed " == *" $file "* ]] || printf '%s\n' "${notTools[@]}" | grep -q "^$file|" || unlisted+="$file "
done < <(cd "$project" && git ls-files -z)
[ -z "$unlisted" ] && pass "every file that starts with #! is a tool above or named as none" ||
  flunk "every file that starts with #! is a tool above or named as none" "not listed: $unlisted"
finish
