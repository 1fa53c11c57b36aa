#!/usr/bin/env bash
# Two runs in one tree do not build into each other: every tool that builds takes the lock on the
# build folder (build/.lock) and, while another run holds it, says so and waits, having built
# nothing. A tool that a holder runs goes on under its lock, and the lock is free as soon as the
# holder ends, whatever it left running (the Wine services of a program it ran outlive it).
# The tools run in a copy of the project's files whose lock this test holds; each is stopped once
# it has said it waits. In a checkout that cannot be written, or whose build folder cannot, each
# says so in one line that names the folder, and builds nothing.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
copy=$scratch/copy
copyOfProject "$copy"
mkdir "$copy/build"
lock=$copy/build/.lock

# Holds the copy's lock until $scratch/release exists (at most 10 minutes).
holdLock() {
  rm -f "$scratch/held" "$scratch/release"
  (
    flock 9
    touch "$scratch/held"
    pollUntil 600 test -e "$scratch/release" || true
  ) 9>>"$lock" &
  holder=$!
  pollUntil 30 test -e "$scratch/held" || true
}
releaseLock() { touch "$scratch/release"; wait "$holder" || true; }

# saysLine FILE PATTERN: FILE holds a line matching PATTERN.
saysLine() { grep -qE -- "$2" "$1" 2>/dev/null; }

#   tool and its arguments, from the copy's folder | NAME its message starts with
waiters=(
  "tools/main-job.sh|main-job"
  "tools/run-tests.sh|run-tests"
  "tools/test-stages/10-linux.sh|10-linux"
  "tools/make-release.sh $scratch/release-out|make-release"
  "tools/make-pictures.sh $scratch/pictures-out|make-pictures"
  "tools/fuzz-long.sh --runs 10|fuzz-long"
  "benchmarks/report.sh --out $scratch/report-out|report"
  "tools/tests/wine-run-tests.sh|wine-run-tests"
)
waiterCase() {
  local command=$1 name=$2 log pid message
  log=$scratch/$name.err
  # A session of its own, so that the tool and all it started can be stopped together.
  # shellcheck disable=SC2086  # the arguments are words
  (cd "$copy" && exec setsid bash $command) >"$scratch/$name.out" 2>"$log" </dev/null &
  pid=$!
  message="^$name: waiting for another build in this folder \($copy/build\) to finish$"
  if pollUntil 20 saysLine "$log" "$message" && kill -0 "$pid" 2>/dev/null && [ "$(ls -A "$copy/build")" = .lock ]; then
    pass "$name waits for the lock, having built nothing"
  else
    flunk "$name waits for the lock, having built nothing" \
      "stderr: $(head -c 300 "$log"); the build folder holds: $(ls -A "$copy/build" | tr '\n' ' ')"
  fi
  kill -TERM -- "-$pid" 2>/dev/null || true
  pollUntil 10 notRunning -- "-$pid" || true
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # What a tool that did not wait has made is cleared for the next.
  find "$copy/build" -mindepth 1 -maxdepth 1 ! -name .lock -exec rm -rf {} +
}
holdLock
eachCase 2 waiterCase "${waiters[@]}"
releaseLock

# A checkout that cannot be written, and one whose build folder cannot: each tool that builds
# says which folder must be writable, exit code 1, before it builds or installs anything.
readOnly=$scratch/read-only
mkdir "$readOnly"
copyOfProject "$readOnly/checkout"
copyOfProject "$readOnly/build-folder"
mkdir "$readOnly/build-folder/build"
chmod -R a-w "$readOnly"
#   tool and its arguments, from the checkout | NAME its message starts with | the checkout
readOnlyCases=(
  "tools/main-job.sh|main-job|checkout"
  "tools/make-release.sh $scratch/release-out|make-release|checkout"
  "tools/make-release.sh|make-release|build-folder"
  "tools/run-tests.sh|run-tests|checkout"
  "tools/test-stages/10-linux.sh|10-linux|build-folder"
  "tools/make-pictures.sh $scratch/pictures-out|make-pictures|build-folder"
)
readOnlyCase() {
  local command=$1 name=$2 checkout=$readOnly/$3 before label="with a read-only build folder"
  [ "$3" != checkout ] || label="in a read-only checkout"
  before=$(listing "$checkout")
  # shellcheck disable=SC2086  # the arguments are words
  run_in=$checkout expect "$name $label" 1 \
    "^$name: cannot write in the build folder $(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$checkout")/build \((.+; )?it must be writable\): run this in a checkout, or a copy of one, that you can write$" \
    "${asUser[@]}" bash $command
  if [ -z "$out" ] && [ "$(wc -l <"$scratch/err")" -eq 1 ]; then pass "$name $label: one line, nothing else"
  else flunk "$name $label: one line, nothing else" "stdout: $(head -c 200 <<<"$out"); stderr: $(head -c 300 <<<"$err")"; fi
  unchanged "$name $label: nothing made" "$checkout" "$before"
}
eachCase 3 readOnlyCase "${readOnlyCases[@]}"
chmod -R u+w "$readOnly"

# A holder that runs a tool which takes the lock too, and a Windows program, then ends: the tool
# goes on at once, and the lock is free when the holder has ended.
cat >"$copy/holder.sh" <<'EOF'
set -euo pipefail
source tools/cli.sh
cliSetup holder "bash holder.sh"
buildLock .
bash inner.sh
bash tools/wine-run.sh "$1" --version
EOF
cat >"$copy/inner.sh" <<'EOF'
source tools/cli.sh
cliSetup inner "bash inner.sh"
buildLock .
echo "inner: under the lock"
EOF
buildLock "$project"
cmake --preset windows32 >/dev/null
cmake --build --preset windows32 -j "$(nproc)" --target qvhost >/dev/null
run_in=$copy QV_WINESERVER_LINGER=30 expect "a holder that runs a tool taking the lock, and a Windows program" 0 "" \
  bash holder.sh "$project/build/windows32/qvhost.exe"
[[ $out == "inner: under the lock"$'\n'"qvhost "* ]] || flunk "the tool a holder runs goes on under its lock" "'$out'"
if flock -n "$lock" true; then pass "the lock is free once its holder has ended"
else flunk "the lock is free once its holder has ended" "still held (by what the holder left running)"; fi
finish
