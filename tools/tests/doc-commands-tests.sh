#!/usr/bin/env bash
# Every command that the README and the docs/ pages it links show, run as a reader would: on a
# fresh clone of the committed HEAD, after command 1 (the main job), in the order a reader meets
# them (the README, then each page in the order the README first links it; within a page, from
# the top). A ```sh block is commands, each of which must end with exit code 0; a ```console
# block is "$ COMMAND" lines, each followed by what it prints (stdout and stderr; a line "..."
# stands for any lines), and ends with exit code 0 or the one its "# exit code N" says; a plain
# ``` block is output and runs nothing; a block of any other kind fails the check. The commands
# of one block share one shell, started in the clone's folder. Command 1 runs first, twice at
# once while this holds the clone's lock: both wait, and both must end well.
# Commands that must not run here as written are in the table below, each with why and what
# runs in its place; a command naming a placeholder path without a stand-in fails the check.
# The pages' commands find first on their PATH a python3 without Debian's packages (as a
# virtual environment's or one's own Python is): what needs Debian's pefile must say
# /usr/bin/python3, as the tools do.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
clone=$scratch/clone
results=$scratch/results
mkdir "$results"
git clone -q --no-checkout "$project" "$clone"
git -C "$clone" checkout -q --detach "$(git -C "$project" rev-parse HEAD)"
quick="QV_BENCH_REPETITIONS=1 QV_BENCH_MIN_TIME=0.001 QV_CALLGRIND_N1=10 QV_CALLGRIND_N2=20 QV_WINDOWS_ROUNDS=1 QV_WINDOWS_CALLS=1000"

#   the command as a page shows it (its comment left off) | what runs instead | why
instead=(
  "bash tools/main-job.sh|:|command 1: it ran first, twice at once"
  "bash tools/install-deps.sh && bash tools/run-tests.sh|bash tools/install-deps.sh|command 2 is what CI runs, this check among its tests: the install step alone"
  "build/linux32/host_tool/qvhost transcript build/linux32/quorvane_sfun_autodoc.mexglx > tests/golden/transcript.txt|build/linux32/host_tool/qvhost transcript build/linux32/quorvane_sfun_autodoc.mexglx > \"$scratch/transcript.txt\" && cmp tests/golden/transcript.txt \"$scratch/transcript.txt\"|it rewrites the committed golden transcript: written beside it, and held against it"
  "bash tools/fuzz-long.sh --runs 12000000 --jobs 14|bash tools/fuzz-long.sh --runs 20000 --jobs 2|a campaign of minutes: a short one of the same form"
  "bash tools/differential.sh --corpus call_inputs/corpus --random 1000000 --jobs 8|bash tools/differential.sh --corpus call_inputs/corpus --random 2000 --chunk 1000 --jobs 2|a run of minutes: a short one of the same form"
  "bash benchmarks/report.sh|$quick bash benchmarks/report.sh|a minute and more of measuring: one short timing and few counted calls"
  "bash benchmarks/report.sh --refresh|$quick bash benchmarks/report.sh --out \"$scratch/refreshed\"|it rewrites the committed report: written elsewhere, measured briefly"
)
# Placeholder paths, and the files that stand in for them.
placeholders=(
  "/path/to/theirs.mexw32|$scratch/theirs.mexw32"
  "/path/to/other.mexw32|$scratch/theirs.mexw32"
)

# The commands, one file each in $results: N.command (the shell text run), N.where ("page:line"),
# N.expect (what a console command prints; none for a ```sh one), N.status (the exit code it
# must end with), N.block (the block it belongs to). Problems of the pages themselves go to
# $results/problems.
printf '%s\n' "${instead[@]}" >"$scratch/instead"
printf '%s\n' "${placeholders[@]}" >"$scratch/placeholders"
(cd "$clone" && /usr/bin/python3 - "$results" "$scratch/instead" "$scratch/placeholders") <<'EOF'
import os, re, sys

results, instead_file, placeholder_file = sys.argv[1:4]
instead = {}
for line in open(instead_file, encoding="utf-8").read().splitlines():
    shown, runs, why = line.split("|")
    instead[shown] = (runs, why)
placeholders = [line.split("|") for line in open(placeholder_file, encoding="utf-8").read().splitlines()]
problems = []

def pages():
    order = ["README.md"]
    for target in re.findall(r"\]\((docs/[^)#]+\.md)", open("README.md", encoding="utf-8").read()):
        if target not in order:
            order.append(target)
    return order

def uncommented(command):
    # A trailing comment, outside quotes, is not part of what a table row names.
    return re.sub(r"\s+#[^'\"]*$", "", command).strip()

count = 0
def add(page, line, block, command, expect, status):
    global count
    text = uncommented(command)
    why = ""
    if text in instead:
        runs, why = instead[text]
        command = runs
    for path, stand_in in placeholders:
        command = command.replace(path, stand_in)
    if "/path/to/" in command:
        problems.append(f"{page}:{line}: a placeholder path with no stand-in: {command}")
        return
    count += 1
    for name, value in (("command", command), ("where", f"{page}:{line}"), ("block", str(block)),
                        ("status", str(status)), ("instead", why)):
        with open(os.path.join(results, f"{count}.{name}"), "w", encoding="utf-8") as f:
            f.write(value + "\n")
    if expect is not None:
        with open(os.path.join(results, f"{count}.expect"), "w", encoding="utf-8") as f:
            f.write("".join(l + "\n" for l in expect))

block = 0
for page in pages():
    lines = open(page, encoding="utf-8").read().splitlines()
    i = 0
    while i < len(lines):
        fence = re.match(r"^```(.*)$", lines[i])
        if not fence:
            i += 1
            continue
        kind, start = fence.group(1).strip(), i + 1
        end = next((j for j in range(start, len(lines)) if lines[j].startswith("```")), None)
        if end is None:
            problems.append(f"{page}:{i + 1}: a block that is never closed")
            break
        body = lines[start:end]
        block += 1
        if kind == "sh":
            j = 0
            while j < len(body):
                first, command = j, body[j]
                while command.endswith("\\") and j + 1 < len(body):
                    j += 1
                    command = command[:-1] + "\n" + body[j]
                j += 1
                if command.strip() and not command.lstrip().startswith("#"):
                    add(page, start + first + 1, block, command, None, 0)
        elif kind == "console":
            commands = [j for j, l in enumerate(body) if l.startswith("$ ")]
            if not commands or commands[0] != 0:
                problems.append(f"{page}:{start + 1}: a console block that does not start with \"$ \"")
            for n, j in enumerate(commands):
                nxt = commands[n + 1] if n + 1 < len(commands) else len(body)
                command = body[j][2:]
                status = re.search(r"#.*\bexit code (\d+)\s*$", command)
                shown = body[j + 1:nxt]
                while shown and not shown[-1].strip():
                    shown.pop()  # the blank line before the next command
                add(page, start + j + 1, block, command, shown, int(status.group(1)) if status else 0)
        elif kind != "":
            problems.append(f"{page}:{i + 1}: a ```{kind} block, neither sh, console nor output")
        i = end + 1
with open(os.path.join(results, "problems"), "w", encoding="utf-8") as f:
    f.write("".join(p + "\n" for p in problems))
EOF
while IFS= read -r problem; do flunk "the pages' blocks" "$problem"; done <"$results/problems"

# Command 1, twice at once in the fresh clone, both started while the clone's lock is held.
mkdir -p "$clone/build"
exec {held}>>"$clone/build/.lock"
flock "$held"
# (The main jobs must not inherit this hold of the lock, or they would hold it themselves.)
for run in 1 2; do
  (cd "$clone" && timeout 900 bash tools/main-job.sh) >"$scratch/main-job-$run.log" 2>&1 </dev/null {held}>&- &
done
mainJobs=$(jobs -p)
bothWait() { [ "$(cat "$scratch"/main-job-*.log 2>/dev/null | grep -c 'waiting for another build in this folder' || true)" -ge 2 ]; }
pollUntil 60 bothWait || true
exec {held}>&-
status=0
for pid in $mainJobs; do wait "$pid" || status=1; done
waited=$(cat "$scratch"/main-job-*.log | grep -cxF "main-job: waiting for another build in this folder ($clone/build) to finish" || true)
if [ "$status" -eq 0 ] && [ "$waited" -eq 2 ] && ! grep -q 'CMake Error' "$scratch"/main-job-*.log; then
  pass "command 1, twice at once in a fresh clone: each waited its turn, and both ended well"
else
  flunk "command 1, twice at once in a fresh clone: each waited its turn, and both ended well" \
    "$waited of 2 waited; $(tail -n 5 "$scratch"/main-job-*.log | tr '\n' ' ' | head -c 600)"
fi
cp "$clone/build/windows32/quorvane_sfun_autodoc.mexw32" "$scratch/theirs.mexw32"

mkdir "$scratch/bin"
printf '#!/bin/sh\n# A Python without the packages of Debian'"'"'s python3-* (no site-packages).\nexec /usr/bin/python3 -S "$@"\n' \
  >"$scratch/bin/python3"
chmod +x "$scratch/bin/python3"

# The blocks, in order: one script each, every command's output and exit code kept apart.
blocks=$(cat "$results"/*.block | sort -nu)
for block in $blocks; do
  script=$scratch/block-$block.sh
  {
    echo 'cd "$CLONE"'
    for file in "$results"/*.block; do
      n=$(basename "$file" .block)
      [ "$(cat "$file")" = "$block" ] || continue
      printf '{\n%s\n} >"$RESULTS/%s.out" 2>&1 </dev/null; echo $? >"$RESULTS/%s.got"\n' "$(cat "$results/$n.command")" "$n" "$n"
    done
  } >"$script"
  CLONE=$clone RESULTS=$results TMPDIR=$scratch PATH=$scratch/bin:$PATH timeout 900 bash "$script" || true
done

# Each command: its exit code, and for a console command what it printed.
for n in $(ls "$results" | sed -n 's/\.command$//p' | sort -n); do
  where=$(cat "$results/$n.where") shown=$(head -n 1 "$results/$n.command")
  name="$where: $shown"
  [ -z "$(cat "$results/$n.instead")" ] || name="$where (in its place, as $(cat "$results/$n.instead")): $shown"
  got=$(cat "$results/$n.got" 2>/dev/null || echo "none: it did not run")
  if [ "$got" != "$(cat "$results/$n.status")" ]; then
    flunk "$name" "exit code $got, not $(cat "$results/$n.status"): $(tail -n 8 "$results/$n.out" 2>/dev/null | tr '\n' ' ' | head -c 600)"
  elif [ -f "$results/$n.expect" ] && ! /usr/bin/python3 - "$results/$n.expect" "$results/$n.out" <<'EOF'
import functools, sys
expect = open(sys.argv[1], encoding="utf-8").read().splitlines()
got = open(sys.argv[2], encoding="utf-8", errors="replace").read().splitlines()
# Lines must follow in order; a line "..." stands for any number of lines.
@functools.lru_cache(maxsize=None)
def match(e, g):
    if e == len(expect):
        return g == len(got)
    if expect[e].strip() == "...":
        return any(match(e + 1, k) for k in range(g, len(got) + 1))
    return g < len(got) and got[g] == expect[e] and match(e + 1, g + 1)
sys.setrecursionlimit(100000)
if not match(0, 0):
    print("it printed:", *got[:40], sep="\n  ")
    sys.exit(1)
EOF
  then
    flunk "$name" "it printed other than the page shows (above)"
  else
    pass "$name"
  fi
done
# Wine goes on with the clone's prefix after the last program: wait for its server to end before
# the clone is removed.
WINEPREFIX=$clone/build/windows32/wineprefix timeout 120 wineserver -w >/dev/null 2>&1 || true
finish
