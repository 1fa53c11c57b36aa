#!/usr/bin/env bash
# qvhost's command line, case by case: for each command line the exit code, what comes on stdout
# and the one line (or nothing) on stderr. The cases are grouped; each run takes one group, so
# that ctest runs the groups side by side.
#   command_lines.sh GROUP MODULE TRANSCRIPT VERSION_LINE QVHOST...
# MODULE is the built module file, TRANSCRIPT a saved transcript of it, VERSION_LINE what
# --version prints, QVHOST the program (with what runs it, under Wine say).
set -uo pipefail
source "$(dirname "$0")/../../tools/tests/lib.sh"
only=$1 module=$2 transcript=$3 versionLine=$4
shift 4
qvhost=("$@")
usageText=$(dirname "$0")/expected/usage_text.txt

# row NAME EXIT STDOUT STDERR ARG...: qvhost ARG... exits EXIT. STDOUT: "" nothing; "=usage" the
# usage text, byte for byte; "=version" VERSION_LINE; "~RE" some line matches the extended
# regex RE. STDERR: "" nothing; "~RE" one line, matching RE; otherwise exactly that one line.
# Windows programs end lines with CR LF; the CRs are dropped before comparing.
group=""
row() {
  local name=$1 want=$2 stdout=$3 stderr=$4 status
  shift 4
  [ "$group" = "$only" ] || return 0
  name="$group: $name"
  timeout -k 10 120 "${qvhost[@]}" "$@" </dev/null 2>"$scratch/err" | tr -d '\r' >"$scratch/out"
  status=${PIPESTATUS[0]}
  tr -d '\r' <"$scratch/err" >"$scratch/err.lf"
  local errLines
  errLines=$(grep -c '' "$scratch/err.lf")
  if [ "$status" -ne "$want" ]; then
    flunk "$name" "exit code $status, not $want; stderr: $(head -c 300 "$scratch/err.lf")"; return
  fi
  case $stdout in
    "") [ ! -s "$scratch/out" ] || { flunk "$name" "stdout is not empty: $(head -c 200 "$scratch/out")"; return; } ;;
    =usage) cmp -s "$scratch/out" "$usageText" ||
      { flunk "$name" "stdout is not the usage text: $(diff "$usageText" "$scratch/out" | head -c 400)"; return; } ;;
    =version) [ "$(cat "$scratch/out")" = "$versionLine" ] && [ "$(grep -c '' "$scratch/out")" -eq 1 ] ||
      { flunk "$name" "stdout is not '$versionLine': $(head -c 200 "$scratch/out")"; return; } ;;
    "~"*) grep -Eq -- "${stdout#\~}" "$scratch/out" ||
      { flunk "$name" "no line of stdout matches /${stdout#\~}/: $(head -c 200 "$scratch/out")"; return; } ;;
  esac
  case $stderr in
    "") [ "$errLines" -eq 0 ] || { flunk "$name" "stderr is not empty: $(head -c 300 "$scratch/err.lf")"; return; } ;;
    "~"*) [ "$errLines" -eq 1 ] && grep -Eq -- "${stderr#\~}" "$scratch/err.lf" ||
      { flunk "$name" "stderr is not one line matching /${stderr#\~}/: $(head -c 300 "$scratch/err.lf")"; return; } ;;
    *) [ "$errLines" -eq 1 ] && [ "$(cat "$scratch/err.lf")" = "$stderr" ] ||
      { flunk "$name" "stderr is not '$stderr': $(head -c 300 "$scratch/err.lf")"; return; } ;;
  esac
  pass "$name"
}
M=$module T=$transcript
see="; see qvhost --help"
sizesOut="~^sizes of " runOut="~^model run of " compareOut="~^identical: all [0-9]+ cases answer the same$"

group=first
#   name                      exit stdout  stderr                                                        arguments
row "nothing"                   2 ""        "qvhost: no command given$see"
row "an empty word"             2 ""        "qvhost: unknown command $see"                                ""
row "an unknown command"        2 ""        "qvhost: unknown command bogus$see"                           bogus "$M"
row "an unknown option"         2 ""        "qvhost: unknown option --bogus$see"                          --bogus
row "a number"                  2 ""        "qvhost: unknown command -1$see"                              -1
row "a dash"                    2 ""        "qvhost: unknown command -$see"                               -
row "-- first"                  2 ""        "qvhost: unknown option --$see"                               -- --help
row "a command's option first"  2 ""        "qvhost: unknown option --json$see"                           --json sizes "$M"
# Slips of the first word: the command (or --help, --version) meant is suggested.
#   typed, meant
for slip in "rn run" "siz sizes" "RUN run" "Flags flags" "tr transcript" "size sizes" "compar compare"; do
  read -r typed meant <<<"$slip"
  row "$typed for $meant"       2 ""        "qvhost: unknown command $typed; did you mean $meant? see qvhost --help" "$typed" "$M"
done
for slip in "help --help" "version --version"; do
  read -r typed meant <<<"$slip"
  row "$typed for $meant"       2 ""        "qvhost: unknown command $typed; did you mean $meant? see qvhost --help" "$typed"
done
for slip in "--versio --version" "--hlep --help"; do
  read -r typed meant <<<"$slip"
  row "$typed for $meant"       2 ""        "qvhost: unknown option $typed; did you mean $meant? see qvhost --help" "$typed"
done
row "too far from any name"     2 ""        "qvhost: unknown command x$see"                               x "$M"

group=help
row "--help"                    0 =usage    ""                                                            --help
row "-h"                        0 =usage    ""                                                            -h
row "--help after a command"    0 =usage    ""                                                            run --help "$M"
row "--help after options"      0 =usage    ""                                                            run --steps 3 "$M" --help
row "--help after a bad value"  0 =usage    ""                                                            run --steps x --help
row "--help after a slip"       0 =usage    ""                                                            bogus --help
row "--help with --version"     0 =usage    ""                                                            --version --help
row "--help after -- is a PARAM" 0 "$sizesOut" ""                                                         sizes "$M" -- --help -h
row "--version"                 0 =version  ""                                                            --version
row "--version and a word"      2 ""        "qvhost: --version takes no arguments$see"                    --version extra
row "--version and a command"   2 ""        "qvhost: --version takes no arguments$see"                    --version sizes "$M"
row "--version after a command" 2 ""        "qvhost: unknown option --version for sizes$see"              sizes --version "$M"

group=commands
row "sizes"                     0 "$sizesOut" ""                                                          sizes "$M"
row "sizes --json"              0 "~^\{$"   ""                                                            sizes --json "$M" 3 gain
row "sizes, options last"       0 "~^\{$"   ""                                                            sizes "$M" 3 gain --json
row "run"                       0 "$runOut" ""                                                            run "$M"
row "run, options last"         0 "~outputs \(step 2\)" ""                                                run "$M" --steps 2
row "run --json"                0 "~^\{$"   ""                                                            run --json "$M"
row "flags"                     0 "~^ 133 " ""                                                          flags "$M"
row "flags --json --name"       0 "~another_block" ""                                                     flags --json --name another_block "$M"
row "transcript"                0 "~^# qvhost transcript: " ""                                            transcript "$M"
row "compare"                   0 "$compareOut" ""                                                        compare "$T" "$T"
row "sizes without MODULE"      2 ""        "qvhost: sizes takes MODULE [PARAM...]$see"                   sizes
row "run without MODULE"        2 ""        "qvhost: run takes MODULE$see"                                run
row "run with a word more"      2 ""        "qvhost: run takes MODULE$see"                                run "$M" extra
row "flags with two"            2 ""        "qvhost: flags takes MODULE$see"                              flags "$M" "$M"
row "transcript without MODULE" 2 ""        "qvhost: transcript takes MODULE$see"                         transcript
row "transcript with two"       2 ""        "qvhost: transcript takes MODULE$see"                         transcript "$M" "$M"
row "compare with one"          2 ""        "qvhost: compare takes A B (two module files or transcripts)$see" compare "$T"
row "compare with three"        2 ""        "qvhost: compare takes A B (two module files or transcripts)$see" compare "$T" "$T" "$T"
# An empty path (an unset variable in a script) names no file: a slip of the command line.
for command in sizes run flags transcript; do
  row "$command with an empty path" 2 "" "qvhost: $command: the module's path is empty$see"         "$command" ""
done
row "compare with A empty"      2 ""        "qvhost: compare: the path of A is empty$see"                 compare "" "$T"
row "compare with B empty"      2 ""        "qvhost: compare: the path of B is empty$see"                 compare "$T" ""
row "a command's name as MODULE" 3 ""       "~^qvhost: .*sizes"                                           run sizes
row "a command's name as PARAM" 0 "$sizesOut" ""                                                          sizes "$M" run flags

group=options
row "a short option"            2 ""        "qvhost: unknown option -j for sizes$see"                     sizes -j "$M"
row "an unknown option"         2 ""        "qvhost: unknown option --bogus for run$see"                  run --bogus "$M"
row "an unknown option alone"   2 ""        "qvhost: unknown option --bogus for run$see"                  run --bogus
row "--step for --steps"        2 ""        "qvhost: unknown option --step for run; did you mean --steps? see qvhost --help" run --step 3 "$M"
row "--JSON for --json"         2 ""        "qvhost: unknown option --JSON for run; did you mean --json? see qvhost --help" run --JSON "$M"
row "--sho for --show"          2 ""        "qvhost: unknown option --sho for compare; did you mean --show? see qvhost --help" compare --sho 1 "$T" "$T"
row "--flg for --flag"          2 ""        "qvhost: unknown option --flg for sizes; did you mean --flag? see qvhost --help" sizes --flg 1 "$M"
row "--win for --wine"          2 ""        "qvhost: unknown option --win for compare; did you mean --wine? see qvhost --help" compare --win x "$T" "$T"
row "an option with ="          2 ""        "qvhost: unknown option --steps=3 for run; did you mean --steps? see qvhost --help" run --steps=3 "$M"
row "--steps of flags"          2 ""        "qvhost: --steps is an option of run, not of flags$see"       flags --steps 3 "$M"
row "--json of compare"         2 ""        "qvhost: --json is an option of sizes and run and flags, not of compare$see" compare --json "$T" "$T"
row "--json of transcript"      2 ""        "qvhost: --json is an option of sizes and run and flags, not of transcript$see" transcript --json "$M"
row "--name of sizes"           2 ""        "qvhost: --name is an option of run and flags, not of sizes$see" sizes --name a "$M"
row "--flag of run"             2 ""        "qvhost: --flag is an option of sizes, not of run$see"        run --flag 1 "$M"
row "--show of transcript"      2 ""        "qvhost: --show is an option of compare, not of transcript$see" transcript --show 1 "$M"
row "--windows-host of run"     2 ""        "qvhost: --windows-host is an option of compare, not of run$see" run --windows-host x "$M"
row "--wine of flags"           2 ""        "qvhost: --wine is an option of compare, not of flags$see"    flags --wine x "$M"
row "--help's place is first"   2 ""        "qvhost: unknown option --bogus for sizes$see"                sizes --bogus "$M" -- --help
row "--steps without a value"   2 ""        "qvhost: --steps needs a count from 0 to 1000000$see"         run "$M" --steps
row "--name without a value"    2 ""        "qvhost: --name needs a block name$see"                       run "$M" --name
row "--flag without a value"    2 ""        "qvhost: --flag needs a number such as 0, -1 or 101.5$see"    sizes "$M" --flag
row "--show without a value"    2 ""        "qvhost: --show needs a count from 0 to 100000$see"           compare "$T" "$T" --show
row "--windows-host without"    2 ""        "qvhost: --windows-host needs a program's path$see"           compare "$T" "$T" --windows-host
row "--wine without a value"    2 ""        "qvhost: --wine needs a program's path$see"                   compare "$T" "$T" --wine
row "an empty --name"           2 ""        "qvhost: --name needs a block name, not \"\"$see"             run --name "" "$M"
row "an empty --windows-host"   2 ""        "qvhost: --windows-host needs a program's path, not \"\"$see" compare --windows-host "" "$T" "$T"
row "an empty --wine"           2 ""        "qvhost: --wine needs a program's path, not \"\"$see"         compare --wine "" "$T" "$T"
row "an option as a value"      1 "~block name \"--json\"" "~^error: S-function name mismatch" run --name --json "$M"
row "-- as a value"             2 ""        "qvhost: --steps needs a count from 0 to 1000000, not \"--\"$see" run --steps -- "$M"
row "an option after --"        3 ""        "~^qvhost: .*--json"                                          run -- --json

group=numbers
for value in 1e3 0x10 " 3" "3 " -1 +3 3.0 1000001 ""; do
  row "--steps \"$value\""      2 ""        "qvhost: --steps needs a count from 0 to 1000000, not \"$value\"$see" run --steps "$value" "$M"
done
row "--steps 0"                 0 "~^run complete" ""                                                     run --steps 0 "$M"
row "--steps 010 is ten"        0 "~outputs \(step 10\)" ""                                               run --steps 010 "$M"
for value in 1e2 0x65 + .5 5. " 0" 1,5 inf nan ""; do
  row "--flag \"$value\""       2 ""        "qvhost: --flag needs a number such as 0, -1 or 101.5, not \"$value\"$see" sizes --flag "$value" "$M"
done
row "--flag -0.0"               0 "$sizesOut" ""                                                          sizes --flag -0.0 "$M"
row "--flag -1"                 1 ""        "~^error: Invalid flag"                                       sizes --flag -1 "$M"
for value in 1e1 100001 -1; do
  row "--show \"$value\""       2 ""        "qvhost: --show needs a count from 0 to 100000, not \"$value\"$see" compare --show "$value" "$T" "$T"
done
row "--show 100000"             0 "$compareOut" ""                                                        compare --show 100000 "$T" "$T"
row "--show 0"                  0 "$compareOut" ""                                                        compare --show 0 "$T" "$T"
# A number is a PARAM, not an option; so is every word after --.
row "numbers as PARAMs"         0 "$sizesOut" ""                                                          sizes "$M" -1 101.5 -0.5 +3 -3 2.5
row "words after --"            0 "$sizesOut" ""                                                          sizes --flag -0.0 "$M" -3 2.5 -- --json -- -x
row "a dash as PARAM"           0 "$sizesOut" ""                                                          sizes "$M" -
row "-.5 is no number"          2 ""        "qvhost: unknown option -.5 for sizes$see"                    sizes "$M" -.5
row "-1e3 is no number"         2 ""        "qvhost: unknown option -1e3 for sizes$see"                   sizes "$M" -1e3
row "-1x is no number"          2 ""        "qvhost: unknown option -1x for sizes$see"                    sizes "$M" -1x
row "--5 is no number"          2 ""        "qvhost: unknown option --5 for sizes$see"                    sizes "$M" --5
row "a number as MODULE"        3 ""        "~^qvhost: .*-1"                                              run -1

group=twice
# An option given twice is a usage error, whatever the values; --help still wins.
row "--steps"                   2 ""        "qvhost: --steps is given twice$see"                          run --steps 3 --steps 4 "$M"
row "--steps, the same value"   2 ""        "qvhost: --steps is given twice$see"                          run --steps 3 "$M" --steps 3
row "--json"                    2 ""        "qvhost: --json is given twice$see"                           sizes --json --json "$M"
row "--json of run"             2 ""        "qvhost: --json is given twice$see"                           run --json "$M" --json
row "--name"                    2 ""        "qvhost: --name is given twice$see"                           run --name a --name b "$M"
row "--name of flags"           2 ""        "qvhost: --name is given twice$see"                           flags --name a --name b "$M"
row "--flag"                    2 ""        "qvhost: --flag is given twice$see"                           sizes --flag 0 --flag 0 "$M"
row "--show"                    2 ""        "qvhost: --show is given twice$see"                           compare --show 1 --show 2 "$T" "$T"
row "--windows-host"            2 ""        "qvhost: --windows-host is given twice$see"                   compare --windows-host x --windows-host y "$T" "$T"
row "--wine"                    2 ""        "qvhost: --wine is given twice$see"                           compare --wine x --wine y "$T" "$T"
row "--cases of transcript"     2 ""        "qvhost: --cases is given twice$see"                          transcript --cases fixed --cases fixed "$M"
row "--cases of compare"        2 ""        "qvhost: --cases is given twice$see"                          compare --cases fixed --cases fixed "$T" "$T"
row "twice, then --help"        0 =usage    ""                                                            run --steps 3 --steps 4 --help
row "once, and once after --"   3 ""        "~^qvhost: .*--steps"                                         run --steps 3 -- --steps

group=cases
# The case set of transcript and compare: fixed, random:SEED:N, a folder or a file. What has none
# of these forms is a usage error; a folder or file that is not there cannot be loaded (3).
grammar="fixed, random:SEED:N (SEED from 0 to 18446744073709551615, N from 1 to 10000000), or a folder or file of byte strings"
row "transcript --cases fixed"  0 "~^# qvhost transcript: " ""                                            transcript --cases fixed "$M"
row "compare --cases fixed"     0 "$compareOut" ""                                                        compare --cases fixed "$T" "$T"
row "transcript --cases random" 0 "~^# qvhost transcript: 2 cases, case set [0-9a-f]{16} \(random:5:2\); " "" transcript --cases random:05:2 "$M"
row "no such case set"          3 ""        "qvhost: no such case set: other (--cases takes $grammar)"    transcript --cases other "$M"
row "no such one of compare"    3 ""        "qvhost: no such case set: Fixed (--cases takes $grammar)"    compare "$T" "$T" --cases Fixed
row "an empty case set"         2 ""        "qvhost: --cases needs $grammar, not \"\"$see"              transcript --cases "" "$M"
row "--cases without a value"   2 ""        "qvhost: --cases needs $grammar$see"                          transcript "$M" --cases
row "a random set of none"      2 ""        "qvhost: --cases needs $grammar, not \"random:1:0\"$see"    transcript --cases random:1:0 "$M"
row "a random set too large"    2 ""        "qvhost: --cases needs $grammar, not \"random:1:10000001\"$see" transcript --cases random:1:10000001 "$M"
row "a seed past 64 bits"       2 ""        "qvhost: --cases needs $grammar, not \"random:18446744073709551616:1\"$see" compare --cases random:18446744073709551616:1 "$T" "$T"
row "a seed that is not digits" 2 ""        "qvhost: --cases needs $grammar, not \"random:0x10:1\"$see" transcript --cases random:0x10:1 "$M"
row "a random set without N"    2 ""        "qvhost: --cases needs $grammar, not \"random:1\"$see"      transcript --cases random:1 "$M"
row "a random set with more"    2 ""        "qvhost: --cases needs $grammar, not \"random:1:2:3\"$see"  transcript --cases random:1:2:3 "$M"
row "--cases of sizes"          2 ""        "qvhost: --cases is an option of transcript and compare, not of sizes$see" sizes --cases fixed "$M"
row "--case for --cases"        2 ""        "qvhost: unknown option --case for transcript; did you mean --cases? see qvhost --help" transcript --case fixed "$M"

finish
