#!/usr/bin/env bash
# The packages the install step installs are the packages the building page names, each once,
# with what it is for: a package added to one and not the other fails here.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$project"
# The install step's list: the words of its need=( ... ) array.
installed=$(sed -n '/^need=(/,/)/p' tools/install-deps.sh | sed 's/^need=(//; s/)$//' | tr -s ' \n' '\n' | sed '/^$/d' | LC_ALL=C sort)
# The page's table: each row's first cell, its packages in backticks.
named=$(sed -n '/^## What `tools\/install-deps.sh` installs/,/^## /p' docs/building.md |
        awk -F'|' '/^\| `/ {print $2}' | grep -o '`[^`]*`' | tr -d '`' | LC_ALL=C sort)
[ -n "$installed" ] || flunk "the install step's list" "no need=( ... ) found in tools/install-deps.sh"
[ -n "$named" ] || flunk "the building page's table" "no package rows found in docs/building.md"
if [ "$installed" = "$named" ]; then
  pass "the building page names every package the install step installs, and no other"
else
  flunk "the building page names every package the install step installs, and no other" \
    "only installed: $(LC_ALL=C comm -23 <(echo "$installed") <(echo "$named") | tr '\n' ' ')only named: $(LC_ALL=C comm -13 <(echo "$installed") <(echo "$named") | tr '\n' ' ')"
fi
twice=$(uniq -d <<<"$named")
[ -z "$twice" ] && pass "each package named once" || flunk "each package named once" "twice: $(tr '\n' ' ' <<<"$twice")"
finish
