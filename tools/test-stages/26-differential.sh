#!/usr/bin/env bash
# The three module files held to one another on cases no one chose: the seed corpus and 3,000
# random cases (three sets made from seeds 1 to 3) through the .mexglx, the mingw .mexw32 and the
# release .mexw32, by tools/differential.sh. A differing case fails the stage; it is kept in
# build/differential-findings/ with compare's report, for `qvhost transcript --cases FILE` to
# replay.
set -uo pipefail
source "$(dirname "$0")/../cli.sh" && cliStage "$@"
cd "$(dirname "$0")/../.." || exit 1
source tools/time-limit.sh

total=1 failed=0
if limited 900 "the differential run" bash tools/differential.sh --corpus call_inputs/corpus --random 3000 --chunk 1000 \
     --jobs 2 --keep build/differential-findings; then
  echo "differential: the three files answer alike"
else
  echo "FAIL: the three module files answer differently, or could not be compared (above)"
  failed=1
fi
passed=$((total - failed))
echo "$((passed * 100 / total))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
