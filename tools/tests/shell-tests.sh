#!/usr/bin/env bash
# Every shell script of the project (each file git tracks that is named *.sh or starts with a "#!"
# line of sh or bash) passes shellcheck at warning level and above, following what it sources
# (shellcheck -x -P SCRIPTDIR -S warning): one check a script. A finding that is meant stays
# behind a directive that says why, and every directive does: "# shellcheck disable=SC... # why".
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$project"
if ! command -v shellcheck >/dev/null; then
  flunk "shellcheck" "not installed (bash tools/install-deps.sh installs it)"
  finish
fi
scripts=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  if [[ $file == *.sh ]] || head -n 1 -- "$file" | grep -qE '^#!.*[/ ](ba)?sh( |$)'; then scripts+=("$file"); fi
done < <(git ls-files -z)
[ "${#scripts[@]}" -gt 0 ] || flunk "shell scripts found" "none among the files git tracks"
for script in "${scripts[@]}"; do
  if findings=$(shellcheck -x -P SCRIPTDIR -S warning -f gcc -- "$script" 2>&1); then pass "shellcheck $script"
  else flunk "shellcheck $script" "$(head -n 5 <<<"$findings" | tr '\n' ' ')"; fi
done
unexplained=$(git grep -nE '^[[:space:]]*#[[:space:]]*shellcheck[[:space:]]+disable=' -- "${scripts[@]}" | grep -vE 'disable=[A-Z0-9,]+[[:space:]]+#[[:space:]]*[^[:space:]]' || true)
if [ -z "$unexplained" ]; then pass "every shellcheck directive says why"
else flunk "every shellcheck directive says why" "$(tr '\n' ' ' <<<"$unexplained")"; fi
finish
