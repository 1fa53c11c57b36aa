#!/usr/bin/env python3
"""Every test of a build tree has a time limit of its own (the TIMEOUT property), so that none can
hang a run: ctest's default is 10^7 s.

    check-time-limits.py CTEST BUILD_DIR

Lists the tree's tests as ctest sees them (the GoogleTest cases found when ctest runs included)
and names each one without a TIMEOUT; exit code 1 if there is any, 0 otherwise."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import cli  # noqa: E402  (tools/cli.py)

parser = cli.Parser("check-time-limits", "tests/check-time-limits.py CTEST BUILD_DIR", __doc__)
parser.add_argument("ctest", nargs="?")
parser.add_argument("tree", nargs="?")
arguments = parser.parse(counted="a CTEST and a BUILD_DIR are needed")
ctest, tree = arguments.ctest, arguments.tree
try:
    listing = subprocess.run([ctest, "--test-dir", tree, "--show-only=json-v1"], capture_output=True, text=True,
                             timeout=240)  # within the test's own limit
except OSError as error:
    sys.exit(f"ctest could not list the tests of {tree}: {ctest}: {error.strerror}")
if listing.returncode != 0:
    print(f"ctest could not list the tests of {tree}:\n{listing.stderr}", file=sys.stderr)
    sys.exit(1)
tests = json.loads(listing.stdout)["tests"]
unlimited = [t["name"] for t in tests
             if not any(p["name"] == "TIMEOUT" and float(p["value"]) > 0 for p in t.get("properties", []))]
for name in unlimited:
    print(f"no time limit: {name}")
print(f"{len(tests)} tests, {len(unlimited)} without a time limit")
sys.exit(1 if unlimited or not tests else 0)
