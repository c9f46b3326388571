#!/usr/bin/python3
"""Writes resources/shapes/builtin-shapes.txt, the built-in shape library, in the shape library
text form:

    group <id> <parent id> <name>
    shape <id> <group id> <name>
    part x y x y ...          (one line per part; every part is a closed ring)

The ids are stored in projects and must not change. Shapes named for a map symbol take their
outline from the Maki icons (resources/shapes/maki-outlines.txt, made by maki-to-outlines.py);
the geometric ones (stars, arrows, digits, clocks ...) are generated here. A "plate" is a sign:
a filled circle, square, diamond or triangle with the symbol cut out of it.

Every shape is centred on the origin and spans exactly 20 units in its larger direction, with
the hot spot at the origin. Shapes are filled with the winding rule: a ring running against its
enclosing ring cuts a hole. Run from the repository root after changing a shape and commit both
files:  tools/shapes/make-builtin-shapes.py
"""
import math
import os

GROUPS = [(-1, 0, "Simple"), (-2, 0, "Symbols")] + [
    (-3 - i, -2, name)
    for i, name in enumerate(
        ["Buildings", "Communication", "Agriculture", "Education", "Entertainment", "Industrial",
         "Leisure", "Medical", "Miscellaneous", "Natural", "Numbers", "Point", "Sea", "Sport",
         "Signs", "Time", "Transportation", "Weather"])
]


def ring(points):
    """A closed (filled) part."""
    return list(points) + [points[0]]


def circle(r=1.0, n=64, cx=0.0, cy=0.0, start=0.0, clockwise=False):
    sign = -1 if clockwise else 1
    return [(cx + r * math.cos(start + sign * 2 * math.pi * k / n),
             cy + r * math.sin(start + sign * 2 * math.pi * k / n)) for k in range(n)]


def polygon(n, start=math.pi / 2):
    return ring(circle(1, n, start=start))


def star(points, inner, start=math.pi / 2):
    out = []
    for k in range(2 * points):
        r = 1 if k % 2 == 0 else inner
        a = start + math.pi * k / points
        out.append((r * math.cos(a), r * math.sin(a)))
    return ring(out)


def rotate(part, angle):
    c, s = math.cos(angle), math.sin(angle)
    return [(x * c - y * s, x * s + y * c) for x, y in part]


def arrow():
    """An arrow pointing right from the origin."""
    return ring([(0, -0.12), (0.6, -0.12), (0.6, -0.3), (1, 0), (0.6, 0.3), (0.6, 0.12), (0, 0.12)])


def arrows(n):
    return [rotate(arrow(), 2 * math.pi * k / n + math.pi / 2) for k in range(n)]


def pie(fraction):
    n = max(2, int(64 * fraction))
    arc = [(math.cos(math.pi / 2 - 2 * math.pi * fraction * k / n),
            math.sin(math.pi / 2 - 2 * math.pi * fraction * k / n)) for k in range(n + 1)]
    if fraction >= 1:
        return [ring(arc[:-1])]
    return [ring([(0, 0)] + arc)]


def plus(w):
    return ring([(-w, 1), (w, 1), (w, w), (1, w), (1, -w), (w, -w), (w, -1), (-w, -1), (-w, -w),
                 (-1, -w), (-1, w), (-w, w)])


def line(x0, y0, x1, y1, w=0.06):
    """A straight stroke as a thin closed ring (every outline is a ring)."""
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy) or 1
    ox, oy = -dy / n * w / 2, dx / n * w / 2
    return ring([(x0 + ox, y0 + oy), (x0 - ox, y0 - oy), (x1 - ox, y1 - oy), (x1 + ox, y1 + oy)])


def area(part):
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(part, part[1:] + part[:1])) / 2


def ccw(part):
    return part if area(part) > 0 else part[::-1]


def cw(part):
    return part if area(part) < 0 else part[::-1]


def disc(r, cx=0.0, cy=0.0, n=48):
    return ccw(ring(circle(r, n, cx, cy)))


def hole(part):
    return cw(part)


def rect(x0, y0, x1, y1):
    return ccw(ring([(x0, y0), (x1, y0), (x1, y1), (x0, y1)]))


def scale(parts, s, dx=0.0, dy=0.0):
    return [[(x * s + dx, y * s + dy) for x, y in p] for p in parts]


MAKI = {}


def read_maki():
    name = None
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "resources", "shapes", "maki-outlines.txt")
    for text in open(path, encoding="utf-8"):
        w = text.split()
        if not w or w[0].startswith(";"):
            continue
        if w[0] == "icon":
            name = w[1]
            MAKI[name] = []
        else:
            v = [float(x) for x in w[1:]]
            MAKI[name].append([(v[i] / 10, v[i + 1] / 10) for i in range(0, len(v), 2)])


def icon(name):
    return [list(p) for p in MAKI[name]]


def plate(kind, inner):
    """A sign: the plate with the symbol cut out of it (its rings reversed)."""
    inner = inner if isinstance(inner, list) else icon(inner)
    xs = [x for p in inner for x, _ in p]
    ys = [y for p in inner for _, y in p]
    m = max(max(xs) - min(xs), max(ys) - min(ys))
    cx, cy = (max(xs) + min(xs)) / 2, (max(ys) + min(ys)) / 2
    size = {"circle": 1.1, "square": 1.25, "diamond": 0.85, "triangle": 0.8}[kind]
    dy = -0.2 if kind == "triangle" else 0.0
    cut = [[((x - cx) * size / m, (y - cy) * size / m + dy) for x, y in p][::-1] for p in inner]
    outer = {"circle": lambda: disc(1),
             "square": lambda: rect(-1, -1, 1, 1),
             "diamond": lambda: ccw(polygon(4)),
             "triangle": lambda: ccw(polygon(3))}[kind]()
    return [outer] + cut


SEGMENTS = {  # seven-segment digits: a top, b upper right, c lower right, d bottom, e lower left,
    "0": "abcdef", "1": "bc", "2": "abged", "3": "abgcd", "4": "fgbc", "5": "afgcd",
    "6": "afgedc", "7": "abc", "8": "abcdefg", "9": "abcdfg"}  # f upper left, g middle


def digit(ch, x0=0.0):
    w, h, t = 0.55, 1.0, 0.13
    seg = {"a": rect(x0, h - t, x0 + w, h), "d": rect(x0, -h, x0 + w, -h + t),
           "g": rect(x0, -t / 2, x0 + w, t / 2), "f": rect(x0, 0, x0 + t, h),
           "b": rect(x0 + w - t, 0, x0 + w, h), "e": rect(x0, -h, x0 + t, 0),
           "c": rect(x0 + w - t, -h, x0 + w, 0)}
    return [seg[s] for s in SEGMENTS[ch]]


def number_shape(text, boxed):
    parts = []
    for k, ch in enumerate(text):
        parts += digit(ch, k * 0.75)
    return plate("circle", parts) if boxed else parts


def clock(hour):
    parts = [disc(1), hole(ring(circle(0.88, 48)))]
    for k in range(12):
        a = math.pi / 2 - 2 * math.pi * k / 12
        parts.append(line(0.72 * math.cos(a), 0.72 * math.sin(a), 0.84 * math.cos(a), 0.84 * math.sin(a), 0.06))
    a = math.pi / 2 - 2 * math.pi * (hour % 12) / 12
    parts.append(line(0, 0, 0.5 * math.cos(a), 0.5 * math.sin(a), 0.1))
    parts.append(line(0, 0, 0, 0.75, 0.07))
    parts.append(disc(0.08))
    return parts


def bird(span=1.0, lift=0.35, body=0.0):
    left = [(-span, lift), (-0.5 * span, lift + 0.2), (0, 0), (-0.5 * span, lift + 0.05)]
    right = [(x * -1, y) for x, y in left][::-1]
    parts = [ccw(ring([(-span, lift), (-0.5 * span, lift + 0.25), (0, 0.05), (0.5 * span, lift + 0.25),
                       (span, lift), (0.5 * span, lift + 0.1), (0, -0.12), (-0.5 * span, lift + 0.1)]))]
    if body:
        parts.append(ccw(ring(circle(1, 24)) and [(x * body, y * body * 0.45 - 0.15) for x, y in circle(1, 24)]
                         + [(body, -0.15)]))
    del left, right
    return parts


def person(woman):
    parts = [disc(0.18, 0, 0.8)]
    if woman:
        parts.append(ccw(ring([(-0.12, 0.55), (0.12, 0.55), (0.4, -0.3), (-0.4, -0.3)])))
        parts += [rect(-0.2, -1, -0.08, -0.3), rect(0.08, -1, 0.2, -0.3)]
    else:
        parts.append(rect(-0.28, -0.2, 0.28, 0.55))
        parts += [rect(-0.26, -1, -0.06, -0.2), rect(0.06, -1, 0.26, -0.2)]
    parts += [rect(-0.45, -0.1, -0.33, 0.5), rect(0.33, -0.1, 0.45, 0.5)]
    return parts


def face(mood):
    parts = [disc(1), hole(ring(circle(0.85, 48))), disc(0.12, -0.35, 0.3), disc(0.12, 0.35, 0.3)]
    if mood > 0:
        arc = [(0.55 * math.cos(a), 0.55 * math.sin(a) - 0.05) for a in
               [math.pi + math.pi * k / 12 for k in range(13)]]
    elif mood < 0:
        arc = [(0.5 * math.cos(a), 0.5 * math.sin(a) - 0.75) for a in
               [math.pi * k / 12 for k in range(13)]][::-1]
    else:
        arc = [(-0.45, -0.4), (0.45, -0.4)]
    for a, b in zip(arc, arc[1:]):
        parts.append(line(a[0], a[1], b[0], b[1], 0.12))
    return parts


def padlock(locked):
    parts = [rect(-0.7, -1, 0.7, 0.15), hole(rect(-0.1, -0.7, 0.1, -0.25))]
    top = 0.15 if locked else 0.45
    arc = [(0.45 * math.cos(math.pi * k / 16), top + 0.45 * math.sin(math.pi * k / 16)) for k in range(17)]
    if not locked:
        arc = arc[: -5]
    for a, b in zip(arc, arc[1:]):
        parts.append(line(a[0], a[1], b[0], b[1], 0.16))
    parts.append(line(0.45, 0.15, 0.45, top, 0.16))
    if locked:
        parts.append(line(-0.45, 0.15, -0.45, top, 0.16))
    return parts


def key():
    return [disc(0.35, -0.55, 0), hole(ring(circle(0.15, 24, -0.55, 0))), rect(-0.25, -0.08, 1, 0.08),
            rect(0.6, -0.35, 0.72, -0.08), rect(0.85, -0.3, 0.97, -0.08)]


def target(crosshair):
    parts = [disc(1), hole(ring(circle(0.8, 48))), disc(0.6), hole(ring(circle(0.4, 48))), disc(0.2)]
    if crosshair:
        parts = [disc(1), hole(ring(circle(0.85, 48))), rect(-1, -0.05, 1, 0.05), rect(-0.05, -1, 0.05, 1)]
    return parts


def tick():
    return [ccw(ring([(-1, 0.1), (-0.7, 0.4), (-0.3, 0), (0.7, 1), (1, 0.7), (-0.3, -0.6)]))]


def latin_cross():
    return [ccw(ring([(-0.12, -1), (0.12, -1), (0.12, 0.35), (0.5, 0.35), (0.5, 0.58), (0.12, 0.58),
                      (0.12, 1), (-0.12, 1), (-0.12, 0.58), (-0.5, 0.58), (-0.5, 0.35), (-0.12, 0.35)]))]


def foot(right):
    sole = [(0.32 * math.cos(a), 0.55 * math.sin(a) - 0.35) for a in [2 * math.pi * k / 32 for k in range(32)]]
    toes = [disc(0.09 + 0.02 * k, -0.25 + 0.13 * k, 0.45 - 0.03 * abs(k - 3)) for k in range(5)]
    parts = [ccw(ring(sole))] + toes
    return scale(parts, -1 if not right else 1) if False else ([[(-x, y) for x, y in p][::-1] for p in parts]
                                                              if not right else parts)


def north_arrow():
    return [ccw(ring([(0, 1), (0.45, -0.6), (0, -0.3), (-0.45, -0.6)])),
            ccw(ring([(-0.25, -0.95), (-0.15, -0.95), (-0.15, -0.75), (0.05, -0.95), (0.25, -0.95), (0.25, -0.6),
                      (0.15, -0.6), (0.15, -0.8), (-0.05, -0.6), (-0.25, -0.6)]))]


def sun(r=0.45, cx=0.0, cy=0.0):
    parts = [disc(r, cx, cy)]
    for k in range(8):
        a = 2 * math.pi * k / 8
        parts.append(line(cx + (r + 0.12) * math.cos(a), cy + (r + 0.12) * math.sin(a),
                          cx + (r + 0.4) * math.cos(a), cy + (r + 0.4) * math.sin(a), 0.12))
    return parts


def cloud(dx=0.0, dy=0.0, s=1.0):
    return scale([disc(0.35, -0.45, 0), disc(0.5, 0, 0.2), disc(0.35, 0.45, 0), rect(-0.45, -0.35, 0.45, 0)], s, dx, dy)


def drops(dy=-0.75, flakes=False):
    parts = []
    for k, x in enumerate((-0.45, 0, 0.45)):
        if flakes:
            for a in range(3):
                t = math.pi * a / 3
                parts.append(line(x - 0.15 * math.cos(t), dy - 0.15 * math.sin(t), x + 0.15 * math.cos(t),
                                  dy + 0.15 * math.sin(t), 0.06))
        else:
            parts.append(line(x + 0.1, dy + 0.15, x - 0.1, dy - 0.15, 0.09))
    return parts


def lightning(dx=0.0, dy=0.0, s=1.0):
    return scale([ccw(ring([(0.2, 1), (-0.45, 0.05), (-0.05, 0.05), (-0.3, -1), (0.45, 0.2), (0.05, 0.2),
                            (0.35, 1)]))], s, dx, dy)


def tornado():
    parts = []
    for k in range(6):
        w = 1 - k * 0.15
        y = 0.8 - k * 0.32
        parts.append(rect(-w + k * 0.05, y - 0.1, w + k * 0.05 - 0.1, y + 0.1))
    return parts


def waves(n=3):
    parts = []
    for k in range(n):
        y0 = 0.6 - k * 0.6
        pts = [(-1 + 2 * i / 24, y0 + 0.15 * math.sin(i / 24 * 4 * math.pi)) for i in range(25)]
        top = [(x, y + 0.1) for x, y in pts]
        bottom = [(x, y - 0.1) for x, y in pts][::-1]
        parts.append(ccw(ring(top + bottom)))
    return parts


def radiation():
    parts = [disc(0.15)]
    for k in range(3):
        a0 = math.pi / 2 + 2 * math.pi * k / 3 - math.pi / 6
        arc_out = [(math.cos(a0 + math.pi / 3 * i / 8), math.sin(a0 + math.pi / 3 * i / 8)) for i in range(9)]
        arc_in = [(0.3 * x, 0.3 * y) for x, y in arc_out][::-1]
        parts.append(ccw(ring(arc_out + arc_in)))
    return parts


def octagon_sign(text_parts):
    return [ccw(polygon(8, math.pi / 8))] + [p[::-1] for p in text_parts]


def yield_sign():
    return [ccw(polygon(3, -math.pi / 2)), cw(scale([polygon(3, -math.pi / 2)], 0.55)[0])]


def prohibition(inner):
    return [disc(1), hole(ring(circle(0.8, 48)))] + scale(inner, 0.6) + [
        ccw(rotate(rect(-0.85, -0.08, 0.85, 0.08), -math.pi / 4))]


def eye():
    upper = [(math.cos(a), 0.55 * math.sin(a)) for a in [math.pi * k / 16 for k in range(17)]]
    lower = [(x, -y) for x, y in upper][1:-1][::-1]
    return [ccw(ring(upper + lower)), hole(ring(circle(0.4, 32))), disc(0.2)]


def mouth():
    upper = [(math.cos(a), 0.35 * math.sin(a) + 0.05 * math.cos(3 * a)) for a in [math.pi * k / 16 for k in range(17)]]
    lower = [(x, -0.8 * y) for x, y in upper][1:-1][::-1]
    return [ccw(ring(upper + lower)), hole(rect(-0.8, -0.03, 0.8, 0.03))]


def spider():
    parts = [disc(0.25, 0, 0.25), disc(0.35, 0, -0.3)]
    for side in (-1, 1):
        for k in range(4):
            y = 0.35 - k * 0.25
            parts.append(line(0.2 * side, y - 0.1, 0.6 * side, y + 0.25, 0.07))
            parts.append(line(0.6 * side, y + 0.25, 1 * side, y - 0.35, 0.07))
    return parts


def web():
    parts = []
    for k in range(8):
        a = 2 * math.pi * k / 8
        parts.append(line(0, 0, math.cos(a), math.sin(a), 0.05))
    for r in (0.35, 0.65, 0.95):
        pts = [(r * math.cos(2 * math.pi * k / 8), r * math.sin(2 * math.pi * k / 8)) for k in range(9)]
        for a, b in zip(pts, pts[1:]):
            parts.append(line(a[0], a[1], b[0], b[1], 0.05))
    return parts


def leaf():
    side = [(0.45 * math.sin(math.pi * k / 16), -1 + 2 * k / 16) for k in range(17)]
    other = [(-x, y) for x, y in side][1:-1][::-1]
    return [ccw(ring(side + other)), hole(rect(-0.03, -0.9, 0.03, 0.8))]


def traffic_light():
    return [rect(-0.4, -1, 0.4, 1), hole(ring(circle(0.2, 24, 0, 0.6))), hole(ring(circle(0.2, 24, 0, 0))),
            hole(ring(circle(0.2, 24, 0, -0.6)))]


def vehicle(kind):
    parts = [disc(0.2, -0.55, -0.6), disc(0.2, 0.55, -0.6)]
    if kind == "truck":
        parts += [rect(-1, -0.45, 0.35, 0.55), rect(0.4, -0.45, 1, 0.2), hole(rect(0.55, 0, 0.9, 0.15))]
    elif kind == "tank":
        parts = [ccw(ring([(-1, -0.3), (1, -0.3), (0.8, -0.8), (-0.8, -0.8)])), rect(-0.6, -0.3, 0.4, 0.15),
                 rect(0.4, -0.05, 1, 0.05)]
    elif kind == "submarine":
        hull = [(math.cos(a), 0.3 * math.sin(a) - 0.2) for a in [2 * math.pi * k / 32 for k in range(32)]]
        parts = [ccw(ring(hull)), rect(-0.2, 0.05, 0.2, 0.4), rect(-0.03, 0.4, 0.03, 0.7)]
    elif kind == "garbage":
        parts += [rect(-1, -0.45, 0.3, 0.6), rect(0.35, -0.45, 1, 0.25), hole(rect(-0.8, -0.2, 0.1, 0.4))]
    return parts


def gun(rifle):
    if rifle:
        return [ccw(ring([(-1, -0.3), (-0.5, 0), (0.9, 0), (1, 0.1), (-0.45, 0.15), (-1, -0.05)])),
                rect(-0.2, -0.25, -0.1, 0)]
    return [ccw(ring([(-1, 0.1), (0.9, 0.1), (0.9, 0.4), (-1, 0.4)])),
            ccw(ring([(-1, 0.1), (-0.55, 0.1), (-0.45, -0.8), (-0.95, -0.8)]))]


def derrick():
    parts = [line(-0.6, -1, 0, 1, 0.1), line(0.6, -1, 0, 1, 0.1), rect(-0.8, -1, 0.8, -0.9)]
    for y in (-0.5, 0, 0.5):
        w = 0.6 * (1 - y) / 2
        parts.append(line(-w, y, w, y, 0.08))
    return parts


def pipe():
    return [ccw(ring([(-1, 0.2), (0.2, 0.2), (0.2, -1), (0.6, -1), (0.6, 0.6), (-1, 0.6)])),
            rect(-1, 0.1, -0.85, 0.7), rect(0.1, -1, 0.7, -0.85)]


def printer():
    return [rect(-1, -0.4, 1, 0.4), rect(-0.6, 0.4, 0.6, 1), rect(-0.6, -1, 0.6, -0.5), hole(rect(0.6, 0.1, 0.8, 0.2))]


def no_smoking():
    return prohibition([rect(-0.9, -0.1, 0.5, 0.1), rect(0.6, -0.1, 0.8, 0.1)])


def no_uturn():
    arc = [(0.3 * math.cos(math.pi * k / 12), 0.2 + 0.3 * math.sin(math.pi * k / 12)) for k in range(13)]
    inner = [line(0.3, -0.6, 0.3, 0.2, 0.12), line(-0.3, -0.3, -0.3, 0.2, 0.12),
             ccw(ring([(-0.5, -0.3), (-0.1, -0.3), (-0.3, -0.65)]))]
    for a, b in zip(arc, arc[1:]):
        inner.append(line(a[0], a[1], b[0], b[1], 0.12))
    return prohibition(inner)


def bomb():
    return [disc(0.75, -0.1, -0.2), rect(0.25, 0.35, 0.55, 0.65), line(0.45, 0.6, 0.75, 0.95, 0.08), disc(0.1, 0.85, 1)]


def globe_lines():
    parts = [disc(1), hole(ring(circle(0.88, 48)))]
    for y in (-0.45, 0, 0.45):
        w = math.sqrt(1 - y * y) * 0.9
        parts.append(rect(-w, y - 0.04, w, y + 0.04))
    parts.append(ccw(ring([(0.4 * math.cos(a), 0.92 * math.sin(a)) for a in [2 * math.pi * k / 32 for k in range(32)]])))
    parts.append(cw(ring([(0.3 * math.cos(a), 0.85 * math.sin(a)) for a in [2 * math.pi * k / 32 for k in range(32)]])))
    parts.append(rect(-0.04, -0.9, 0.04, 0.9))
    return parts


def moon():
    outer = [(math.cos(a), math.sin(a)) for a in [math.pi / 2 + math.pi * k / 24 for k in range(25)]]
    inner = [(0.55 * math.cos(a) + 0.0, math.sin(a)) for a in [math.pi / 2 + math.pi * k / 24 for k in range(25)]][::-1]
    return [ccw(ring(outer + inner[1:-1]))]


def circle2():
    return [disc(1), hole(ring(circle(0.85, 48))), rect(-0.5, -0.06, 0.5, 0.06), rect(-0.06, -0.5, 0.06, 0.5)]


def star_c():
    return [ccw(star(5, 0.4)), ccw(ring(circle(1.15, 64))), cw(ring(circle(1.05, 64)))]


def thin_cross(diagonal):
    parts = [rect(-1, -0.06, 1, 0.06), rect(-0.06, -1, 0.06, 1)]
    return [ccw(rotate(p, math.pi / 4)) for p in parts] if diagonal else parts


SIMPLE = [
    (-1, "Circle", lambda: [ring(circle())]),
    (-2, "Triangle 1", lambda: [polygon(3)]),
    (-3, "Triangle 2", lambda: [polygon(3, -math.pi / 2)]),
    (-4, "Triangle 3", lambda: [polygon(3, 0)]),
    (-5, "Triangle 4", lambda: [polygon(3, math.pi)]),
    (-6, "Cross 1", lambda: thin_cross(False)),
    (-7, "Cross 2", lambda: thin_cross(True)),
    (-8, "Cross 3", lambda: [plus(0.2)]),
    (-9, "Cross 4", lambda: [rotate(plus(0.2), math.pi / 4)]),
    # The vertex marker of the selection and highlight styles.
    (-10, "Square", lambda: [ring([(-1, 1), (1, 1), (1, -1), (-1, -1)])]),
    (-11, "Diamond", lambda: [polygon(4)]),
    (-12, "Star 4", lambda: [star(4, 0.35)]),
    (-13, "Arrow 1", lambda: [arrow()]),
    (-14, "Arrow 4", lambda: [rotate(arrow(), -math.pi / 2)]),
    (-15, "Arrow 3", lambda: [rotate(arrow(), math.pi)]),
    (-16, "Arrow 2", lambda: [rotate(arrow(), math.pi / 2)]),
    (-18, "Cactus", lambda: [ring([(-0.15, -1), (0.15, -1), (0.15, -0.1), (0.45, -0.1), (0.45, 0.5),
                                   (0.6, 0.5), (0.6, -0.25), (0.15, -0.25), (0.15, 0.9), (0, 1),
                                   (-0.15, 0.9), (-0.15, 0.2), (-0.45, 0.2), (-0.45, 0.6), (-0.6, 0.6),
                                   (-0.6, 0.05), (-0.15, 0.05)])]),
    (-19, "Pentagon", lambda: [polygon(5)]),
    (-20, "Star 5", lambda: [star(5, 0.4)]),
    (-21, "Star 6", lambda: [star(6, 0.5)]),
    (-22, "Hexagon", lambda: [polygon(6, 0)]),
    (-23, "Star 8", lambda: [star(8, 0.5)]),
    (-24, "Octagon", lambda: [polygon(8, math.pi / 8)]),
    (-27, "Lightning", lambda: lightning()),
    (-28, "Pie 4/4", lambda: pie(1)),
    (-31, "Pie 1/4", lambda: pie(0.25)),
    (-32, "Pie 3/4", lambda: pie(0.75)),
    (-33, "Pie 1/2", lambda: pie(0.5)),
    (-36, "Arrows 3", lambda: arrows(3)),
    (-38, "Arrows 4", lambda: arrows(4)),
    (-40, "Cross 5", lambda: [plus(0.4)]),
    (-41, "Arrows 6", lambda: arrows(6)),
    (-42, "Arrows 7", lambda: arrows(7)),
    (-44, "Mountain", lambda: [ring([(-1, -0.6), (-0.35, 0.5), (-0.05, 0.1), (0.3, 0.6), (1, -0.6)])]),
    (-45, "Tree", lambda: [ring([(-0.1, -1), (0.1, -1), (0.1, -0.55), (0.6, -0.55), (0, 1),
                                 (-0.6, -0.55), (-0.1, -0.55)])]),
    (-46, "Circle 2", circle2),
    (-47, "Circle 3", lambda: [ring(circle()), ring(circle(0.5, clockwise=True))]),
    (-48, "Star C", star_c),
]

P = plate
# Every other shape, by group: (id, name, what it is made of). A string is a Maki icon.
SYMBOLS = {
    -3: [(-141, "House 1", "home"), (-142, "House 2", lambda: P("circle", "home")), (-254, "Bridge 1", "bridge"),
         (-255, "Bridge 2", lambda: P("square", "bridge")), (-256, "Building 4", "building-alt1"),
         (-257, "Building 1", "building"), (-258, "Building 2", "commercial"), (-259, "Building 3", "warehouse"),
         (-260, "Building 5", "town-hall"), (-261, "Building 6", "city"), (-269, "Church 1", "place-of-worship"),
         (-270, "Church 2", "religious-christian"), (-291, "HOTEL", "lodging"), (-297, "Monument", "monument")],
    -4: [(-217, "Phone", "telephone"), (-218, "Dish", "communications-tower"), (-219, "Earth 2", globe_lines),
         (-220, "Earth 1", "globe")],
    -5: [(-187, "Sheep", lambda: P("circle", "farm")), (-188, "Pig", lambda: P("square", "slaughterhouse")),
         (-189, "Chicken", lambda: P("diamond", "farm")), (-190, "Turkey", lambda: P("square", "farm")),
         (-191, "Cow", "slaughterhouse"), (-192, "Horse", "horse-riding"), (-193, "Dog", "dog-park"),
         (-194, "Cat", "animal-shelter"), (-195, "Tractor", "farm")],
    -6: [(-231, "Brush", "paint"), (-232, "Pen 1", lambda: P("circle", "school")),
         (-247, "Pen 2", lambda: P("square", "school")), (-248, "Pencil", "school"),
         (-249, "Crayon", lambda: P("circle", "paint")), (-313, "School 3", "college"),
         (-314, "School 4", "college-JP")],
    -7: [(-121, "Art 2", "art-gallery"), (-122, "Art 1", lambda: P("circle", "art-gallery")),
         (-123, "Gamble", "casino"), (-124, "Music", "music"), (-125, "Drink 1", "bar"), (-126, "Drink 2", "beer"),
         (-127, "Movie", "cinema"), (-251, "Restaurant", "restaurant"), (-252, "B&B", lambda: P("circle", "lodging")),
         (-271, "Cinema 1", lambda: P("circle", "cinema")), (-272, "Cinema 2", lambda: P("square", "cinema")),
         (-273, "Cinema 3", lambda: P("diamond", "cinema")), (-324, "Theatre 1", "theatre"),
         (-325, "Theatre2", lambda: P("circle", "theatre"))],
    -8: [(-97, "Picks", lambda: P("circle", "hardware")), (-98, "Tools", "hardware"), (-99, "Pump", "drinking-water"),
         (-100, "Radiation", radiation), (-101, "Factory", "industry"), (-102, "Windmill", "windmill"),
         (-103, "Fire", "fire-station"), (-274, "Cocopan", lambda: P("square", "rail")),
         (-296, "Mining", lambda: P("triangle", "hardware")), (-321, "Spanner", "car-repair"),
         (-328, "Tower 1", "observation-tower"), (-329, "Tower 2", lambda: P("circle", "observation-tower"))],
    -9: [(-61, "Camping", "campsite"), (-62, "Caravan", lambda: P("square", "campsite")),
         (-63, "Carnival", "amusement-park"), (-64, "Trailer", lambda: P("circle", "campsite")),
         (-65, "Beach", "beach"), (-66, "Yacht", "racetrack-boat"), (-71, "Picnic", "picnic-site"),
         (-308, "Playground", "playground")],
    -10: [(-72, "Eye", eye), (-76, "Injection", lambda: P("circle", "doctor")), (-77, "Glasses", "optician"),
          (-286, "Feet", "shoe"), (-287, "Hearing", lambda: P("circle", "emergency-phone")),
          (-288, "Hospital 1", "hospital"), (-289, "Hospital 2", "hospital-JP"),
          (-290, "Hospital 3", lambda: P("circle", "hospital"))],
    -11: [(-49, "North arrow", north_arrow), (-73, "Mouth", mouth), (-128, "Letter", "post"),
          (-129, "Post 1", lambda: P("circle", "post")), (-157, "Flower 1", "florist"), (-158, "Flower 2", "garden"),
          (-159, "Locked 1", lambda: padlock(True)), (-160, "Unlocked 1", lambda: padlock(False)),
          (-161, "Bin", "waste-basket"), (-162, "Box", "gift"), (-163, "Cup 1", "cafe"), (-164, "Cup 2", "teahouse"),
          (-165, "Woman 1", lambda: person(True)), (-166, "Woman 2", lambda: P("circle", person(True))),
          (-167, "Man 1", lambda: person(False)), (-168, "Man 2", lambda: P("circle", person(False))),
          (-169, "Bank", "bank"), (-170, "Target 1", lambda: target(False)), (-171, "Face 1", lambda: face(1)),
          (-172, "Face 3", lambda: face(-1)), (-173, "Flag 1", "embassy"), (-174, "Tap 1", "drinking-water"),
          (-175, "Shower", "hot-spring"), (-176, "Target 2", lambda: target(True)),
          (-177, "Flag 2", lambda: P("circle", "embassy")), (-178, "Scissors", "hairdresser"), (-179, "Key 1", key),
          (-180, "Key 2", lambda: P("circle", key())), (-181, "Left foot", lambda: foot(False)),
          (-182, "Right foot", lambda: foot(True)), (-183, "Male-female", "toilet"), (-184, "Face 2", lambda: face(0)),
          (-185, "Pin", "marker"), (-186, "Print", printer), (-266, "Disabled 2", lambda: P("circle", "wheelchair")),
          (-267, "Disabled 1", "wheelchair"), (-268, "Cemetery", "cemetery"), (-275, "Cross", latin_cross),
          (-276, "Cross block", lambda: P("square", latin_cross())), (-279, "Drop", "water"),
          (-280, "Dustbin", lambda: P("square", "waste-basket")), (-292, "Hydeant", lambda: P("circle", "fire-station-JP")),
          (-293, "Locked 2", lambda: P("circle", padlock(True))), (-295, "Man walking", "pitch"),
          (-302, "Petrol", "fuel"), (-303, "Pipe", pipe), (-309, "Post 2", "post-JP"),
          (-310, "Post 3", lambda: P("square", "post")), (-315, "Shop", "shop"), (-319, "Social 1", "nightclub"),
          (-320, "Social 2", lambda: P("circle", "nightclub")), (-323, "Tap 2", lambda: P("circle", "drinking-water")),
          (-326, "Tick", tick), (-327, "Tick block", lambda: P("square", tick())),
          (-334, "Unlocked 2", lambda: P("circle", padlock(False))), (-337, "Court", lambda: P("circle", "town-hall"))],
    -12: [(-135, "Bird 5", lambda: P("circle", bird())), (-143, "Leaf", leaf), (-144, "Tree 1", "park"),
          (-145, "Tree 2", "park-alt1"), (-146, "Fish", "aquarium"), (-147, "Squirrel", lambda: P("square", "zoo")),
          (-148, "Bird 1", lambda: bird()), (-149, "Bird 2", lambda: bird(1.0, 0.6)),
          (-150, "Bird 3", lambda: bird(1.0, 0.15)), (-151, "Elephant", "zoo"),
          (-152, "Duck", lambda: P("square", bird(1.0, 0.6))), (-153, "Bird 4", lambda: P("diamond", bird())),
          (-154, "Dove", lambda: P("circle", bird(1.0, 0.6))), (-155, "Spider", spider), (-156, "Web", web),
          (-299, "Nature 1", "natural"), (-300, "Nature 2", "wetland"), (-301, "Buck", lambda: P("circle", "zoo")),
          (-333, "Tree 3", lambda: P("circle", "park"))],
    -13: [(-196 - k, name, (lambda t, b: lambda: number_shape(t, b))(text, boxed)) for k, (name, text, boxed) in
          enumerate([("Zero", "0", False), ("One 1", "1", False), ("Two 1", "2", False), ("Three 1", "3", False),
                     ("Four 1", "4", False), ("Five 1", "5", False), ("Six 1", "6", False), ("Seven 2", "7", True),
                     ("Eight 1", "8", False), ("Nine 1", "9", False), ("Ten 1", "10", False), ("One 2", "1", True),
                     ("Two 2", "2", True), ("Three 2", "3", True), ("Four 2", "4", True), ("Five 2", "5", True),
                     ("Six 2", "6", True), ("Seven 1", "7", False), ("Eight 2", "8", True), ("Nine 2", "9", True),
                     ("Ten 2", "10", True)])],
    -14: [(-78, "Point 7", lambda: target(True)), (-79, "Point 6", "star-stroked"), (-80, "Point 5", "triangle-stroked"),
          (-81, "Point 4", "square-stroked"), (-82, "Point 3", "circle-stroked"), (-83, "Point 2", "marker-stroked"),
          (-84, "Point 8", lambda: [ccw(polygon(4)), cw(scale([polygon(4)], 0.7)[0])]), (-85, "Point 1", "marker"),
          (-277, "Drill 1", derrick), (-278, "Drill 2", lambda: P("circle", derrick()))],
    -15: [(-67, "Water 1", waves), (-68, "Shell", "viewpoint"), (-69, "Whale", lambda: P("square", "aquarium")),
          (-70, "Lighthouse", "lighthouse"), (-74, "Beacon", "lighthouse-JP"), (-75, "Anchor", "harbor"),
          (-335, "Water 2", lambda: P("circle", waves())), (-336, "Water 3", lambda: P("square", waves()))],
    -16: [(-50, "Gun", lambda: gun(False)), (-51, "Rugby", "american-football"), (-52, "Gym", "fitness-centre"),
          (-53, "Soccer", "soccer"), (-54, "Hockey", "cricket"), (-55, "Tennis", "tennis"), (-56, "Golf", "golf"),
          (-57, "Baseball", "baseball"), (-58, "Horse racing", "racetrack-horse"), (-59, "Rifle 1", lambda: gun(True)),
          (-60, "Basketball", "basketball"), (-294, "Swimming", "swimming"),
          (-312, "Rifle 2", lambda: P("circle", gun(True))), (-322, "Sport", "stadium")],
    -17: [(-94, "Medical 1", lambda: P("square", "doctor")), (-95, "Flammable", lambda: P("triangle", "fire-station")),
          (-96, "Yield", yield_sign), (-108, "No Entry", "roadblock"), (-109, "Skull", "danger"),
          (-110, "Eat", lambda: P("square", "restaurant")), (-111, "Disabled", lambda: P("square", "wheelchair")),
          (-112, "Tractor 2", lambda: P("square", "farm")), (-113, "Aged 2", lambda: P("square", "cricket")),
          (-114, "Read", lambda: P("square", "library")), (-115, "Aged 1", lambda: P("triangle", "cricket")),
          (-116, "Farm 2", lambda: P("square", "garden")), (-117, "Farm 1", lambda: P("triangle", "garden")),
          (-118, "Bridge", lambda: P("triangle", "bridge")), (-119, "Medical 2", lambda: P("circle", "doctor")),
          (-120, "History", "historic"), (-130, "School 1", lambda: P("triangle", "school")),
          (-131, "School 2", lambda: P("diamond", "school")), (-132, "Tractor 1", lambda: P("triangle", "farm")),
          (-133, "No Smoking", no_smoking), (-134, "No UTurn", no_uturn), (-136, "Bird", lambda: P("triangle", bird())),
          (-137, "Grasshopper", lambda: P("triangle", "zoo")), (-138, "Rat", lambda: P("triangle", "veterinary")),
          (-139, "Rock fall", lambda: P("triangle", "mountain")), (-140, "Bomb", bomb),
          (-316, "Stop", lambda: octagon_sign(scale([rect(-0.7, -0.15, 0.7, 0.15)], 1))), (-317, "SIGN 1", "caution"),
          (-318, "Information", "information")],
    -18: [(sid, f"{hour} O'Clock", (lambda h: lambda: clock(h))(hour)) for sid, hour in
          [(-86, 10), (-87, 12), (-88, 6), (-89, 8), (-90, 1), (-91, 7), (-92, 11), (-93, 2), (-104, 9), (-105, 4),
           (-106, 5), (-107, 3)]],
    -19: [(-223, "Boat", "ferry"), (-224, "Plane 2", "airport"), (-225, "Truck", lambda: vehicle("truck")),
          (-226, "Motorbike 1", "scooter"), (-227, "Traffic", traffic_light), (-228, "Police", "police"),
          (-229, "Motorbike 2", lambda: P("circle", "scooter")), (-230, "Submarine", lambda: vehicle("submarine")),
          (-233, "Helicopter 2", "heliport"), (-234, "Helicopter 1", lambda: P("circle", "heliport")),
          (-235, "Plane 3", "airfield"), (-236, "Breakdown 1", lambda: P("circle", "car-repair")),
          (-237, "Breakdown 2", "road-accident"), (-238, "Tank", lambda: vehicle("tank")), (-239, "Train 2", "rail"),
          (-240, "F1", "racetrack"), (-253, "Bicycle", "bicycle"), (-262, "Bus 1", "bus"),
          (-263, "Bus 2", lambda: P("circle", "bus")), (-264, "Car Front", "car"), (-265, "Car Side", "car-rental"),
          (-281, "Garbage truck", lambda: vehicle("garbage")), (-282, "Emergency 1", "emergency-phone"),
          (-283, "Emergency 2", "fire-station-JP"), (-284, "Emergency 3", "defibrillator"),
          (-285, "Emergency 4", lambda: P("circle", "hospital-JP")), (-304, "Plane 1", "terminal"),
          (-305, "Plane 4", lambda: P("circle", "airport")), (-306, "Plane 5", lambda: P("square", "airport")),
          (-307, "Plane 6", lambda: P("circle", "airfield")), (-311, "Rail", "rail-metro"),
          (-330, "Train 1", "rail-light"), (-331, "Train 4", lambda: P("circle", "rail")),
          (-332, "Train 3", lambda: P("square", "rail"))],
    -20: [(-221, "Tornado", tornado), (-222, "Partly rainy", lambda: sun(0.3, -0.45, 0.45) + cloud(0.1, -0.05, 0.8) +
                                                             drops(-0.8)),
          (-241, "Partly cloudy 1", lambda: sun(0.35, -0.35, 0.35) + cloud(0.25, -0.35, 0.8)),
          (-242, "Partly cloudy 2", lambda: sun(0.3, 0.45, 0.45) + cloud(-0.15, -0.3, 0.9)),
          (-243, "Cloudy", lambda: cloud(-0.3, 0.3, 0.7) + cloud(0.25, -0.25, 0.9)),
          (-244, "Rain", lambda: cloud(0, 0.2) + drops(-0.75)), (-245, "Snow", lambda: cloud(0, 0.2) + drops(-0.75, True)),
          (-246, "Storm", lambda: cloud(0, 0.35) + lightning(0, -0.55, 0.45)), (-250, "Sunny", lambda: sun()),
          (-298, "Moon", "religious-muslim")],
}


def normalise(parts):
    xs = [x for p in parts for x, _ in p]
    ys = [y for p in parts for _, y in p]
    w, h = max(xs) - min(xs), max(ys) - min(ys)
    m = max(w, h)
    cx, cy = (max(xs) + min(xs)) / 2, (max(ys) + min(ys)) / 2
    return [[((x - cx) * 20 / m, (y - cy) * 20 / m) for x, y in p] for p in parts]


def number(v):
    text = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def closed(part):
    """The ring of a part, ending exactly on its first point."""
    part = [(x, y) for x, y in part]
    if part[0] != part[-1]:
        part.append(part[0])
    return part


def main():
    read_maki()
    lines = ["; The built-in shapes. Generated by tools/shapes/make-builtin-shapes.py; edit that, not this.",
             "; Outlines of map symbols come from the Maki icons (CC0 1.0, public domain)."]
    for gid, parent, name in GROUPS:
        lines.append(f"group {gid} {parent} {name}")
    table = [(-1, sid, name, make) for sid, name, make in SIMPLE]
    for gid, shapes in SYMBOLS.items():
        table += [(gid, sid, name, make) for sid, name, make in shapes]
    for gid, sid, name, make in table:
        parts = icon(make) if isinstance(make, str) else make()
        lines.append(f"shape {sid} {gid} {name}")
        for part in normalise([closed(p) for p in parts]):
            lines.append("part " + " ".join(number(c) for p in part for c in p))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "resources", "shapes", "builtin-shapes.txt"), "w",
              encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
