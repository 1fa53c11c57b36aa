# shellcheck shell=bash
# Sourced by the test runner and the test stages: the counts of ctest's summary line, "N% tests
# passed, F tests failed out of T", which the stages also print for their own checks.
#   ctestCounts LOG   prints "T F" for the last such line of LOG; nothing when it has none
ctestCounts() {
  sed -nE 's/.*[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2 \1/p' "$1" | tail -n 1
}

# Run on its own rather than sourced: it does nothing but answer --help and refuse the rest.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then source "$(dirname "$0")/cli.sh" && cliSourcedOnly "$@"; fi
