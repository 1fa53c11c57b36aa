"""Draws the pictures of the shared records and of a model run.

    draw_pictures.py LAYOUT_JSON RUN_JSON SIZES_JSON OUT_DIR
    draw_pictures.py --maps LAYOUT_JSON OUT_DIR       (the record maps alone)

LAYOUT_JSON is what record_layout writes; RUN_JSON and SIZES_JSON are `qvhost run --json` and
`qvhost sizes --json` on the module file. Before drawing, every field a recorded call wrote must
be one the record maps give a writer other than the host: the maps and the calls are each
drawn from the code, and must agree."""

import json
import os
import sys

from record_maps import draw_map
from sequences import draw_sequence

MAP_FILES = {"BlockRecord": "block-record.svg", "ModelInfo": "model-info.svg", "PortMethodTable": "port-method-table.svg"}


def read(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def draw_maps(layout, out):
    os.makedirs(out, exist_ok=True)
    for record in layout["records"]:
        draw_map(record, os.path.join(out, MAP_FILES[record["name"]]))


SYNOPSIS = "draw_pictures.py LAYOUT_JSON RUN_JSON SIZES_JSON OUT_DIR | draw_pictures.py --maps LAYOUT_JSON OUT_DIR"


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print("usage: " + SYNOPSIS)
        print(__doc__.split("\n\n", 2)[-1])
        return 0
    maps = len(argv) > 1 and argv[1] == "--maps"
    bad = next((a for a in argv[2 if maps else 1:] if a.startswith("-")), None)
    if bad is not None or len(argv) != (4 if maps else 5):
        problem = "unknown option " + bad if bad is not None else "wrong number of arguments"
        sys.stderr.write("draw_pictures: %s; usage: %s (--help for more)\n" % (problem, SYNOPSIS))
        return 2
    try:
        if maps:
            draw_maps(read(argv[2]), argv[3])
            return 0
        layout, run, sizes, out = read(argv[1]), read(argv[2]), read(argv[3]), argv[4]
        draw_maps(layout, out)
        draw_sequence("A model run, as qvhost run makes it",
                      "Host sizes call, sample times (flag 101), %d output steps (flag 104), terminate (flag 107); "
                      "from qvhost run --json." % run["outputSteps"],
                      "host: qvhost run", run["steps"], layout, os.path.join(out, "model-run.svg"))
        draw_sequence("A command-line sizes call", "qvhost sizes --json with two dialog parameters: no host record, so the "
                      "module builds a stand-alone one.", "host: qvhost sizes", sizes["steps"], layout,
                      os.path.join(out, "command-line-sizes.svg"))
    except ValueError as problem:
        sys.stderr.write("draw_pictures: %s\n" % problem)
        return 1
    except OSError as problem:
        # A folder that cannot be made or a picture that cannot be written: one line, no traceback.
        sys.stderr.write("draw_pictures: %s: %s\n" % (problem.filename or "output", problem.strerror))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
