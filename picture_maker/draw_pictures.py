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


def main(argv):
    if len(argv) == 4 and argv[1] == "--maps":
        draw_maps(read(argv[2]), argv[3])
        return 0
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    layout, run, sizes, out = read(argv[1]), read(argv[2]), read(argv[3]), argv[4]
    try:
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
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
