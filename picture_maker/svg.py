"""A small SVG writer: shapes and text in a fixed-width font, written out the same way every
time, so that a picture changes only when what it shows changes. Text widths are estimated from
the font's advance (every glyph of a fixed-width font is as wide), with room for the narrower
and wider fixed-width fonts a viewer may pick; text() refuses text wider than it is allowed."""

from xml.sax.saxutils import escape

FONT = "DejaVu Sans Mono, Menlo, Consolas, Liberation Mono, monospace"
# Advance of a glyph per unit of font size: DejaVu Sans Mono and Menlo 0.602, Liberation Mono
# and Courier New 0.600, Consolas 0.550; 0.62 leaves a little room.
ADVANCE = 0.62


def text_width(text, size):
    return len(text) * size * ADVANCE


def number(value):
    """Coordinates to a tenth of a pixel, without trailing zeros."""
    text = "%.1f" % value
    return text[:-2] if text.endswith(".0") else text


class TooWide(Exception):
    pass


class Svg:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.defs = []
        self.body = []

    def define(self, element):
        self.defs.append(element)

    def element(self, name, attributes, content=None):
        parts = ["<" + name]
        for key, value in attributes:
            if value is None:
                continue
            if isinstance(value, float) or isinstance(value, int):
                value = number(value)
            parts.append(' %s="%s"' % (key, escape(str(value), {'"': "&quot;"})))
        if content is None:
            return "".join(parts) + "/>"
        return "".join(parts) + ">" + content + "</" + name + ">"

    def add(self, name, attributes, content=None):
        self.body.append(self.element(name, attributes, content))

    def rect(self, x, y, w, h, fill, stroke=None, stroke_width=None, rx=None, dash=None):
        self.add("rect", [("x", x), ("y", y), ("width", w), ("height", h), ("rx", rx), ("fill", fill),
                          ("stroke", stroke), ("stroke-width", stroke_width), ("stroke-dasharray", dash)])

    def line(self, x1, y1, x2, y2, stroke, width=1, dash=None, marker=None):
        self.add("line", [("x1", x1), ("y1", y1), ("x2", x2), ("y2", y2), ("stroke", stroke),
                          ("stroke-width", width), ("stroke-dasharray", dash), ("marker-end", marker)])

    def path(self, d, stroke, fill="none", width=1):
        self.add("path", [("d", d), ("stroke", stroke), ("fill", fill), ("stroke-width", width)])

    def text(self, x, y, content, size, fill="#222", anchor="start", weight=None, max_width=None, rotate=None):
        """`y` is the baseline. With `max_width`, text estimated wider than that is an error."""
        width = text_width(content, size)
        if max_width is not None and width > max_width + 0.01:
            raise TooWide("%r at %spx needs %.0fpx, has %.0fpx" % (content, size, width, max_width))
        transform = "rotate(%s %s %s)" % (number(rotate), number(x), number(y)) if rotate is not None else None
        self.add("text", [("x", x), ("y", y), ("font-size", size), ("fill", fill), ("text-anchor", anchor),
                          ("font-weight", weight), ("transform", transform)], escape(content))

    def write(self, path):
        head = ('<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s" '
                'font-family="%s">' % (number(self.width), number(self.height), number(self.width),
                                       number(self.height), FONT))
        lines = [head]
        if self.defs:
            lines.append("<defs>" + "".join(self.defs) + "</defs>")
        lines.append(self.element("rect", [("width", "100%"), ("height", "100%"), ("fill", "#ffffff")]))
        lines.extend(self.body)
        lines.append("</svg>")
        with open(path, "w", encoding="utf-8", newline="\n") as out:
            out.write("\n".join(lines) + "\n")
