#!/usr/bin/env bash
# Every shell script of the project (each file git tracks that is named *.sh or starts with a "#!"
# line of sh or bash) passes shellcheck at warning level and above, following what it sources
# (shellcheck -x -P SCRIPTDIR -S warning): one check a script. A finding that is meant stays
# behind a directive that says why, and every directive does: "# shellcheck disable=SC... # why".
# The tests' expect leaves errexit as its caller had it, on or off.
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

# A script of only "set -uo pipefail" goes on past a failing command after expect; one of "set -e" does not.
#   the shell's errexit | what it prints
errexits=("+e|went on" "-e|")
errexitCase() {
  local got
  got=$(bash -c "set $1 -uo pipefail; source tools/tests/lib.sh; expect 'a check' 1 '*' false >/dev/null; false; echo went on" 2>&1 || true)
  [ "$got" = "$2" ] && pass "expect under set $1: errexit as it was" || flunk "expect under set $1: errexit as it was" "'$got', not '$2'"
}
eachCase 2 errexitCase "${errexits[@]}"
finish
