"""A sequence picture of calls of the module, from the "steps" of `qvhost run --json` or
`qvhost sizes --json`: the host calls the module, the module calls the host library, and the
fields each call changed (or the blocks it took, with what it put in them) stand beside it,
each marked with who writes the field as the record maps have it."""

from record_maps import BADGE, WRITER_COLOUR, WRITER_LETTER
from svg import Svg, text_width

MARGIN = 12
HOST_X, MODULE_X, LIBRARY_X = 70, 256, 446
NOTES_X = 506
WIDTH = 840
HEAD_H = 34
CALL_SIZE = 9
NOTE_SIZE = 9
STEP = 15
NOTE_LINE = 13


def arrow_marker():
    return ('<marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" '
            'orient="auto-start-reverse"><path d="M 0 0 L 10 5 L 0 10 z" fill="#444444"/></marker>')


def wrap_parts(parts, size, width):
    """Parts joined with "; " into lines that fit `width`."""
    lines, line = [], ""
    for part in parts:
        candidate = part if not line else line + "; " + part
        if text_width(candidate, size) <= width or not line:
            line = candidate
        else:
            lines.append(line + ";")
            line = part
    if line:
        lines.append(line)
    return lines


class Writers:
    """Who writes a field the calls changed, looked up in the record maps."""

    def __init__(self, layout):
        self.records = {r["name"]: r for r in layout["records"]}

    def field(self, record, offset):
        for f in self.records[record]["fields"]:
            if f["offset"] <= offset < f["offset"] + f["size"]:
                return f
        raise KeyError("%s has no field at %d" % (record, offset))

    def of_write(self, record_name, offset):
        """The writers of a changed field, other than the host; an error when there are none."""
        if record_name == "record":
            f = self.field("BlockRecord", offset)
            writers = [w for w in f["writers"] if w != "host"]
            where = "BlockRecord +%d %s" % (offset, f["name"])
        elif record_name.startswith("ModelInfo"):
            f = self.field("ModelInfo", offset)
            writers = [w for w in f["writers"] if w != "host"]
            where = "ModelInfo +%d %s" % (offset, f["name"])
        elif record_name.startswith("sample times") or record_name.startswith("offset times"):
            name = "sampleTimes" if record_name.startswith("sample") else "offsetTimes"
            f = next(x for x in self.records["BlockRecord"]["fields"] if x["name"] == name)
            writers = ["block"] if f["throughNote"] else []
            where = "the array %s points to" % name
        else:
            f = self.field("PortMethodTable", offset)
            writers = [w for w in f["writers"] if w != "host"]
            where = "PortMethodTable +%d %s" % (offset, f["name"])
        if not writers:
            raise ValueError("a call changed %s, which the record map gives to the host alone" % where)
        return writers


def display_record(name):
    return {"record": "host's BlockRecord", "ModelInfo of record": "host's ModelInfo",
            "port methods of record": "host's PortMethodTable", "sample times of record": "host's sample times",
            "offset times of record": "host's offset times"}.get(name, name)


def block_kind(block):
    size = block["count"] * block["size"]
    return {520: "BlockRecord", 400: "ModelInfo"}.get(size)


def step_notes(step, writers):
    """Lines beside a call: (text, writers or None, bold)."""
    notes = []
    groups = {}
    for w in step["writes"]:
        groups.setdefault(w["record"], []).append(w)
    for record, writes in groups.items():
        notes.append(("changed in the %s:" % display_record(record), None, True))
        for w in writes:
            field = w["field"]
            if field.startswith("["):
                field = ("sampleTimes" if record.startswith("sample") else "offsetTimes") + field
            notes.append(("+%d %s: %s → %s" % (w["offset"], field, w["old"], w["new"]),
                          writers.of_write(record, w["offset"]), False))
    # A block is named by what it is, or else by the field that points to it.
    pointed = {}
    for block in step["blocks"]:
        for v in block["contents"]:
            pointed.setdefault(v["value"], "%s of %s" % (v["field"], block["name"]))
    for block in step["blocks"]:
        if block["name"] is None:
            notes.append(("refused: %dx%d" % (block["count"], block["size"]), None, True))
            continue
        kind = block_kind(block)
        what = "a " + kind if kind else pointed.get(block["name"], "")
        title = "%s, %dx%d%s, holds:" % (block["name"], block["count"], block["size"], ": " + what if what else "")
        notes.append((title, None, True))
        for v in block["contents"]:
            who = [x for x in writers.field(kind, v["offset"])["writers"] if x != "host"] if kind else ["module"]
            if kind and not who:
                raise ValueError("%s +%d %s holds a value the record map gives to the host alone"
                                 % (block["name"], v["offset"], v["field"]))
            notes.append(("+%d %s = %s" % (v["offset"], v["field"], v["value"]), who, False))
        if not block["contents"]:
            notes.append(("all zero", None, False))
    return notes


def call_title(step):
    if step["call"] == "method call":
        method = step["method"] or "no method"
        return "method call, flag %s: %s" % (step["flag"], method)
    return step["call"]


def call_parts(step):
    parts = ["left-hand count %d" % step["leftCount"]]
    for i, argument in enumerate(step["arguments"]):
        if argument != "double 0x0 []":
            parts.append("[%d] %s" % (i + 1, argument))
    return parts


def return_text(step):
    """The parts of what came back to the host."""
    if step["outcome"] != "returned":
        return ["error routine:", step["message"]]
    parts = ["returned"]
    if "sampleTime" in step:
        parts.append("sample time %s, offset %s" % (step["sampleTime"], step["offsetTime"]))
    if step["leftCount"] >= 0:
        parts.append("sizes vector in left slot 1")
    elif step.get("errorText") is None:
        parts.append("errorText none")
    else:
        parts.append("errorText \"%s\"" % step["errorText"])
    return parts


def library_label(call, blocks):
    text = "%s(%s)" % (call["name"], ", ".join(call["arguments"]))
    if call["name"] == "mxCalloc" and blocks:
        block = blocks.pop(0)
        text += " → " + (block["name"] or "refused")
    return text


def draw_badges(svg, x, y, writers):
    for i, writer in enumerate(writers):
        svg.rect(x + i * (BADGE + 1), y - 9.5, BADGE, BADGE, WRITER_COLOUR[writer], rx=2)
        svg.text(x + i * (BADGE + 1) + BADGE / 2, y, WRITER_LETTER[writer], 9, fill="#ffffff", anchor="middle",
                 weight="bold")


def draw_sequence(title, subtitle, host_name, steps, layout, path):
    writers = Writers(layout)
    label_w = NOTES_X - HOST_X - 12
    planned = []
    y = 64 + HEAD_H + 18
    for step in steps:
        head = [call_title(step)] + wrap_parts(call_parts(step), CALL_SIZE, label_w)
        notes = step_notes(step, writers)
        top = y + 12 * (len(head) - 1) + 6
        back = wrap_parts(return_text(step), CALL_SIZE, MODULE_X - HOST_X - 16)
        calls_h = STEP * (len(step["hostCalls"]) + len(step["hostMethods"])) + 11 * len(back)
        notes_h = NOTE_LINE * len(notes)
        bottom = top + max(calls_h, notes_h) + 8
        planned.append((step, head, notes, y, top, bottom))
        y = bottom + 30
    height = y + MARGIN

    svg = Svg(WIDTH, height)
    svg.define(arrow_marker())
    svg.text(MARGIN, 22, title, 14, weight="bold", max_width=WIDTH - 2 * MARGIN)
    svg.text(MARGIN, 38, subtitle, 9.5, fill="#555555", max_width=WIDTH - 2 * MARGIN)
    x = MARGIN
    for writer, words in (("module", "the module writes the field"), ("block", "the block writes it")):
        draw_badges(svg, x, 56, [writer])
        svg.text(x + BADGE + 4, 56, words, 9.5, fill="#333333")
        x += BADGE + 4 + text_width(words, 9.5) + 16
    svg.text(x, 56, "as the record maps have it; fields that changed, or not zero in a new block", 9.5, fill="#777777",
             max_width=WIDTH - MARGIN - x)

    lanes = ((HOST_X, host_name), (MODULE_X, "module: _mexFunction"), (LIBRARY_X, "host library"))
    lane_top = 66
    for lx, name in lanes:
        w = text_width(name, 10) + 14
        svg.rect(lx - w / 2, lane_top, w, 22, "#f1f3f6", stroke="#8892a0", stroke_width=0.8, rx=3)
        svg.text(lx, lane_top + 15, name, 10, anchor="middle", weight="bold")
        svg.line(lx, lane_top + 22, lx, height - MARGIN, "#b7bcc4", dash="4 3")
    svg.text(NOTES_X, lane_top + 15, "record fields and blocks", 10, weight="bold", fill="#333333")

    for step, head, notes, y0, top, bottom in planned:
        svg.rect(MODULE_X - 4, top, 8, bottom - top, "#dfe6f1", stroke="#8892a0", stroke_width=0.8)
        svg.text(HOST_X + 6, y0, head[0], 10, weight="bold", max_width=label_w)
        for i, line in enumerate(head[1:]):
            svg.text(HOST_X + 6, y0 + 12 * (i + 1), line, CALL_SIZE, fill="#444444", max_width=label_w)
        svg.line(HOST_X, top, MODULE_X - 5, top, "#444444", width=1.2, marker="url(#arrow)")
        cy = top + STEP
        blocks = list(step["blocks"])
        for call in step["hostCalls"]:
            svg.text(MODULE_X + 8, cy - 3, library_label(call, blocks), CALL_SIZE, fill="#333333",
                     max_width=LIBRARY_X - MODULE_X - 12)
            svg.line(MODULE_X + 4, cy, LIBRARY_X - 1, cy, "#777777", marker="url(#arrow)")
            cy += STEP
        for method in step["hostMethods"]:
            text = "host method %s(%s)" % (method["name"], ", ".join(method["arguments"]))
            svg.text(HOST_X + 6, cy - 3, text, CALL_SIZE, fill="#333333", max_width=MODULE_X - HOST_X - 12)
            svg.line(MODULE_X - 5, cy, HOST_X + 1, cy, "#777777", marker="url(#arrow)")
            cy += STEP
        ny = top + 4
        for text, who, bold in notes:
            nx = NOTES_X
            if who:
                draw_badges(svg, nx, ny + 6, who)
                nx += len(who) * (BADGE + 1) + 4
            svg.text(nx, ny + 6, text, NOTE_SIZE, fill="#1a1a1a" if not bold else "#333333",
                     weight="bold" if bold else None, max_width=WIDTH - MARGIN - nx)
            ny += NOTE_LINE
        back = wrap_parts(return_text(step), CALL_SIZE, MODULE_X - HOST_X - 16)
        for i, line in enumerate(back):
            svg.text(HOST_X + 6, bottom - 4 - 11 * (len(back) - 1 - i), line, CALL_SIZE, fill="#444444",
                     max_width=MODULE_X - HOST_X - 16)
        svg.line(MODULE_X - 5, bottom + 2, HOST_X + 1, bottom + 2, "#444444", dash="5 3", marker="url(#arrow)")
    svg.write(path)
