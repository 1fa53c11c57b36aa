"""The map of one shared record, from record_layout's JSON: 16 bytes a row, each field a cell
at its offset and as wide as its size, marked with who writes it; rows of host bytes only are
drawn as one short row."""

from svg import Svg, text_width

ROW_BYTES = 16
MARGIN = 12
LABEL_W = 62
CELL_W = 182          # four bytes
BRACKET_W = 30
BADGE = 12
NAME_SIZE = 11
NOTE_SIZE = 9
LINE = 12
COLLAPSED_H = 22

WRITER_COLOUR = {"host": "#7d7d7d", "module": "#2f66c0", "block": "#2b8a3e"}
WRITER_FILL = {"host": "#fafafa", "module": "#e6eefb", "block": "#e3f4e6"}
WRITER_LETTER = {"host": "H", "module": "M", "block": "B"}
NOTE_COLOUR = {"host": "#555555", "module": "#24509a", "block": "#236e33"}


def hatch_pattern():
    return ('<pattern id="hostBytes" width="6" height="6" patternUnits="userSpaceOnUse" '
            'patternTransform="rotate(45)"><rect width="6" height="6" fill="#eeeeee"/>'
            '<line x1="0" y1="0" x2="0" y2="6" stroke="#cfcfcf" stroke-width="2"/></pattern>')


def wrap(text, size, width):
    """Lines of `text` that fit `width`, broken at blanks."""
    lines, line = [], ""
    for word in text.split(" "):
        candidate = word if not line else line + " " + word
        if text_width(candidate, size) <= width or not line:
            line = candidate
        else:
            lines.append(line)
            line = word
    if line:
        lines.append(line)
    return lines


def note_colour(line, writers):
    for writer in ("block", "module", "host"):
        if line.startswith(writer):
            return NOTE_COLOUR[writer]
    return NOTE_COLOUR[writers[-1]] if writers else NOTE_COLOUR["host"]


class Cell:
    """The part of a field that lies in one row."""

    def __init__(self, field, start, end, in_group):
        self.field = field
        self.start = start
        self.end = end
        self.span = (end - start) // 4
        self.name = field["name"]
        if field["kind"] == "sizesWord" and in_group:
            self.name = self.name[len("sizes"):]  # "[6] sampleTimeCount" under the group's label
        self.notes = []

    def text_width(self):
        return self.span * CELL_W - BADGE - 10


def cells_of_row(fields, row, groups):
    start, end = row * ROW_BYTES, (row + 1) * ROW_BYTES
    cells = []
    for field in fields:
        lo, hi = max(start, field["offset"]), min(end, field["offset"] + field["size"])
        if lo < hi:
            in_group = any(g["offset"] <= lo < g["offset"] + g["size"] for g in groups)
            cells.append(Cell(field, lo, hi, in_group))
    return cells


def field_notes(field, width):
    lines = []
    for note in (field["blockNote"], field["note"], field["throughNote"]):
        if note:
            lines += wrap(note, NOTE_SIZE, width)
    if field["kind"] == "unusedSlot":
        lines.append("not used by the module")
    return lines


def is_host_row(cells):
    return len(cells) == 1 and cells[0].field["kind"] == "hostBytes" and cells[0].span == 4


def plan_rows(record):
    """Rows to draw: ("cells", first row, cells) or ("collapsed", first row, last row, field)."""
    fields, groups = record["fields"], record["groups"]
    count = (record["size"] + ROW_BYTES - 1) // ROW_BYTES
    rows = [cells_of_row(fields, r, groups) for r in range(count)]
    plan, r = [], 0
    while r < count:
        last = r
        while is_host_row(rows[r]) and last + 1 < count and is_host_row(rows[last + 1]) \
                and rows[last + 1][0].field is rows[r][0].field:
            last += 1
        if last > r:
            plan.append(("collapsed", r, last, rows[r][0].field))
        else:
            plan.append(("cells", r, rows[r]))
        r = last + 1
    return plan


def label_host_bytes(plan):
    """Each range of host bytes is labelled once: in its collapsed row, or else in its widest cell."""
    labelled = {id(step[3]) for step in plan if step[0] == "collapsed"}
    widest = {}
    for step in plan:
        if step[0] != "cells":
            continue
        for cell in step[2]:
            if cell.field["kind"] == "hostBytes" and id(cell.field) not in labelled:
                key = id(cell.field)
                if key not in widest or cell.span > widest[key].span:
                    widest[key] = cell
    return set(id(cell) for cell in widest.values())


def range_text(field):
    return "%d to %d, %d bytes" % (field["offset"], field["offset"] + field["size"] - 1, field["size"])


def draw_badges(svg, x, y, field):
    writers = field["writers"]
    for i, writer in enumerate(writers):
        svg.rect(x + 1, y + 2 + i * (BADGE + 1), BADGE, BADGE, WRITER_COLOUR[writer], rx=2)
        svg.text(x + 1 + BADGE / 2, y + 2 + i * (BADGE + 1) + 9.5, WRITER_LETTER[writer], 9, fill="#ffffff",
                 anchor="middle", weight="bold")
    if field["throughNote"]:
        i = len(writers)
        svg.rect(x + 1.5, y + 2.5 + i * (BADGE + 1), BADGE - 1, BADGE - 1, "#ffffff", stroke=WRITER_COLOUR["block"],
                 stroke_width=1.2, rx=2)
        svg.text(x + 1 + BADGE / 2, y + 2 + i * (BADGE + 1) + 9.5, "B", 9, fill=WRITER_COLOUR["block"], anchor="middle",
                 weight="bold")


def cell_fill(field):
    if field["kind"] == "hostBytes":
        return "url(#hostBytes)"
    if field["kind"] == "unusedSlot":
        return "#f3f3f3"
    for writer in ("block", "module"):
        if writer in field["writers"]:
            return WRITER_FILL[writer]
    return WRITER_FILL["host"]


def row_label(svg, x, y, first, second=None):
    svg.text(x + LABEL_W - 8, y + 13, first, 10, fill="#333333", anchor="end", max_width=LABEL_W - 10)
    if second:
        svg.text(x + LABEL_W - 8, y + 24, second, 8.5, fill="#888888", anchor="end", max_width=LABEL_W - 10)


def draw_map(record, path):
    plan = plan_rows(record)
    labelled = label_host_bytes(plan)
    for step in plan:
        if step[0] == "cells":
            for cell in step[2]:
                if cell.field["kind"] == "hostBytes":
                    cell.notes = [range_text(cell.field)] if id(cell) in labelled else []
                    cell.name = "host bytes" if id(cell) in labelled or cell.span > 1 else "host"
                else:
                    cell.notes = field_notes(cell.field, cell.text_width())

    heights = []
    for step in plan:
        if step[0] == "collapsed":
            heights.append(COLLAPSED_H)
        else:
            lines = max([1 + len(cell.notes) for cell in step[2]] + [2])
            badges = max([len(c.field["writers"]) + (1 if c.field["throughNote"] else 0) for c in step[2]] + [1])
            heights.append(max(8 + LINE * lines, 6 + badges * (BADGE + 1)))

    grid_x = MARGIN + LABEL_W
    header_h = 84
    width = grid_x + 4 * CELL_W + BRACKET_W + MARGIN
    height = header_h + sum(heights) + MARGIN + 20
    svg = Svg(width, height)
    svg.define(hatch_pattern())

    title = "%s: %d bytes, as the module is built" % (record["name"], record["size"])
    svg.text(MARGIN, 22, title, 14, weight="bold", max_width=width - 2 * MARGIN)
    svg.text(MARGIN, 38, "Offsets and sizes from offsetof and sizeof; the block's writes found by running its "
             "methods.", 9.5, fill="#555555", max_width=width - 2 * MARGIN)
    # Legend.
    x = MARGIN
    present = {w for f in record["fields"] for w in f["writers"]}
    for writer, words in [(w, w) for w in ("host", "module", "block") if w in present]:
        svg.rect(x, 47, BADGE, BADGE, WRITER_COLOUR[writer], rx=2)
        svg.text(x + BADGE / 2, 56.5, WRITER_LETTER[writer], 9, fill="#ffffff", anchor="middle", weight="bold")
        svg.text(x + BADGE + 4, 57, words + " writes it", 9.5, fill="#333333")
        x += BADGE + 4 + text_width(words + " writes it", 9.5) + 14
    if any(f["throughNote"] for f in record["fields"]):
        svg.rect(x + 0.5, 47.5, BADGE - 1, BADGE - 1, "#ffffff", stroke=WRITER_COLOUR["block"], stroke_width=1.2, rx=2)
        svg.text(x + BADGE / 2, 56.5, "B", 9, fill=WRITER_COLOUR["block"], anchor="middle", weight="bold")
        svg.text(x + BADGE + 4, 57, "block writes where it points", 9.5, fill="#333333")
        x += BADGE + 4 + text_width("block writes where it points", 9.5) + 14
    svg.rect(x, 47, 22, BADGE, "url(#hostBytes)", stroke="#bbbbbb", stroke_width=0.8)
    svg.text(x + 28, 57, "host bytes, never touched", 9.5, fill="#333333", max_width=width - MARGIN - x - 28)

    # Column heads.
    svg.text(grid_x - 8, header_h - 6, "offset", 9, fill="#888888", anchor="end")
    for c in range(4):
        svg.text(grid_x + c * CELL_W + 4, header_h - 6, "+%d" % (4 * c), 9, fill="#888888")

    row_top = {}
    y = header_h
    for step, h in zip(plan, heights):
        if step[0] == "collapsed":
            _, first, last, field = step
            lo, hi = first * ROW_BYTES, (last + 1) * ROW_BYTES - 1
            svg.rect(grid_x, y, 4 * CELL_W, h, "url(#hostBytes)", stroke="#bbbbbb", stroke_width=0.8)
            label = "host bytes %s; %d to %d drawn as one row" % (range_text(field), lo, hi)
            svg.rect(grid_x + 8, y + 4, text_width(label, 9) + 8, h - 8, "#ffffff", rx=2)
            svg.text(grid_x + 12, y + 14.5, label, 9, fill="#555555", max_width=4 * CELL_W - 24)
            row_label(svg, MARGIN, y - 3, "%d" % lo, None)
            svg.text(MARGIN + LABEL_W - 8, y + 19, "to %d" % hi, 8.5, fill="#888888", anchor="end")
            for r in range(first, last + 1):
                row_top[r] = (y, h)
        else:
            _, r, cells = step
            row_top[r] = (y, h)
            row_label(svg, MARGIN, y, "%d" % (r * ROW_BYTES), "0x%03X" % (r * ROW_BYTES))
            for cell in cells:
                cx = grid_x + (cell.start - r * ROW_BYTES) // 4 * CELL_W
                cw = cell.span * CELL_W
                host = cell.field["kind"] == "hostBytes"
                svg.rect(cx, y, cw, h, cell_fill(cell.field), stroke="#bbbbbb", stroke_width=0.8)
                if host:
                    if cell.name:
                        tw = max(text_width(cell.name, 10), max([text_width(n, NOTE_SIZE) for n in cell.notes] + [0]))
                        svg.rect(cx + 4, y + 3, tw + 8, LINE * (1 + len(cell.notes)) + 2, "#ffffff", rx=2)
                        svg.text(cx + 8, y + 13, cell.name, 10, fill="#666666", max_width=cw - 16)
                        for i, note in enumerate(cell.notes):
                            svg.text(cx + 8, y + 13 + LINE * (i + 1), note, NOTE_SIZE, fill="#666666", max_width=cw - 16)
                    continue
                draw_badges(svg, cx, y, cell.field)
                tx = cx + BADGE + 6
                colour = "#888888" if cell.field["kind"] == "unusedSlot" else "#1a1a1a"
                svg.text(tx, y + 13, cell.name, NAME_SIZE, fill=colour, max_width=cell.text_width())
                for i, note in enumerate(cell.notes):
                    svg.text(tx, y + 13 + LINE * (i + 1), note, NOTE_SIZE, fill=note_colour(note, cell.field["writers"]),
                             max_width=cell.text_width())
        y += h

    end = record["size"]
    if end % ROW_BYTES:
        r = end // ROW_BYTES
        top, h = row_top[r]
        x = grid_x + (end % ROW_BYTES) // 4 * CELL_W
        svg.line(x, top, x, top + h, "#444444", width=1.5)
        svg.text(x + 8, top + 14, "end of the record, byte %d" % end, 9, fill="#888888",
                 max_width=grid_x + 4 * CELL_W - x - 12)

    # The groups' brackets, with their names along them.
    bx = grid_x + 4 * CELL_W + 8
    for group in record["groups"]:
        first, last = group["offset"] // ROW_BYTES, (group["offset"] + group["size"] - 1) // ROW_BYTES
        top = row_top[first][0] + 2
        bottom = row_top[last][0] + row_top[last][1] - 2
        svg.path("M %s %s h 6 V %s h -6" % (bx, top, bottom), "#555555", width=1.2)
        label = "%s: %d to %d" % (group["name"], group["offset"], group["offset"] + group["size"] - 1)
        if text_width(label, 9.5) > bottom - top - 8:
            label = group["name"]
        svg.text(bx + 18, (top + bottom) / 2, label, 9.5, fill="#333333", anchor="middle", rotate=90,
                 max_width=bottom - top - 4)
    svg.write(path)
