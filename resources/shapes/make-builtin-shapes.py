#!/usr/bin/python3
"""Writes builtin-shapes.txt, the built-in shape library, in the shape library text form:

    group <id> <parent id> <name>
    shape <id> <group id> <name>
    part x y x y ...          (one line per part; a part that ends on its first point is filled)

Every shape is centred on the origin and spans exactly 20 units in its larger direction, with
the hot spot at the origin. Run it from this folder after changing a shape and commit both files.
"""
import math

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


SIMPLE = [
    (-1, "Circle", [ring(circle())]),
    (-2, "Triangle 1", [polygon(3)]),
    (-3, "Triangle 2", [polygon(3, -math.pi / 2)]),
    (-4, "Triangle 3", [polygon(3, 0)]),
    (-5, "Triangle 4", [polygon(3, math.pi)]),
    (-6, "Cross 1", [[(-1, 0), (1, 0)], [(0, -1), (0, 1)]]),
    (-7, "Cross 2", [[(-1, -1), (1, 1)], [(-1, 1), (1, -1)]]),
    (-8, "Cross 3", [plus(0.2)]),
    (-9, "Cross 4", [rotate(plus(0.2), math.pi / 4)]),
    # The vertex marker of the selection and highlight styles.
    (-10, "Square", [ring([(-1, -1), (1, -1), (1, 1), (-1, 1)])]),
    (-11, "Cross 5", [plus(0.4)]),
    (-12, "Diamond", [polygon(4)]),
    (-13, "Star 4", [star(4, 0.35)]),
    (-14, "Star 5", [star(5, 0.4)]),
    (-15, "Star 6", [star(6, 0.5)]),
    (-16, "Star 8", [star(8, 0.5)]),
    # The ring is two open arcs: a closed ring would be filled over the star.
    (-17, "Star C", [star(5, 0.4), circle(1.15, 64)[:33], circle(1.15, 64)[32:] + [circle(1.15, 64)[0]]]),
    (-18, "Arrow 1", [arrow()]),
    (-19, "Arrow 2", [rotate(arrow(), math.pi / 2)]),
    (-20, "Arrow 3", [rotate(arrow(), math.pi)]),
    (-21, "Arrow 4", [rotate(arrow(), -math.pi / 2)]),
    (-22, "Arrows 3", arrows(3)),
    (-23, "Arrows 4", arrows(4)),
    (-24, "Arrows 6", arrows(6)),
    (-25, "Arrows 7", arrows(7)),
    (-26, "Pentagon", [polygon(5)]),
    (-27, "Hexagon", [polygon(6, 0)]),
    (-28, "Octagon", [polygon(8, math.pi / 8)]),
    (-29, "Cactus", [ring([(-0.15, -1), (0.15, -1), (0.15, -0.1), (0.45, -0.1), (0.45, 0.5),
                           (0.6, 0.5), (0.6, -0.25), (0.15, -0.25), (0.15, 0.9), (0, 1),
                           (-0.15, 0.9), (-0.15, 0.2), (-0.45, 0.2), (-0.45, 0.6), (-0.6, 0.6),
                           (-0.6, 0.05), (-0.15, 0.05)])]),
    (-30, "Lightning", [ring([(0.2, 1), (-0.45, 0.05), (-0.05, 0.05), (-0.3, -1), (0.45, 0.2),
                              (0.05, 0.2), (0.35, 1)])]),
    (-31, "Pie 1/4", pie(0.25)),
    (-32, "Pie 1/2", pie(0.5)),
    (-33, "Pie 3/4", pie(0.75)),
    (-34, "Pie 4/4", pie(1)),
    (-35, "Mountain", [ring([(-1, -0.6), (-0.35, 0.5), (-0.05, 0.1), (0.3, 0.6), (1, -0.6)])]),
    (-36, "Tree", [ring([(-0.1, -1), (0.1, -1), (0.1, -0.55), (0.6, -0.55), (0, 1),
                         (-0.6, -0.55), (-0.1, -0.55)])]),
    (-37, "Circle 2", [ring(circle()), [(-0.5, 0), (0.5, 0)], [(0, -0.5), (0, 0.5)]]),
    (-38, "Circle 3", [ring(circle()), ring(circle(0.5, clockwise=True))]),
]


def normalise(parts):
    xs = [x for p in parts for x, _ in p]
    ys = [y for p in parts for _, y in p]
    w, h = max(xs) - min(xs), max(ys) - min(ys)
    m = max(w, h)
    cx, cy = (max(xs) + min(xs)) / 2, (max(ys) + min(ys)) / 2
    return [[((x - cx) * 20 / m, (y - cy) * 20 / m) for x, y in p] for p in parts]


def number(v):
    text = f"{v:.6f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def main():
    lines = ["; The built-in shapes. Generated by make-builtin-shapes.py; edit that, not this."]
    for gid, parent, name in GROUPS:
        lines.append(f"group {gid} {parent} {name}")
    for sid, name, parts in SIMPLE:
        lines.append(f"shape {sid} -1 {name}")
        for part in normalise(parts):
            # A closed part must end exactly on its first point.
            coords = [number(c) for p in part for c in p]
            lines.append("part " + " ".join(coords))
    with open("builtin-shapes.txt", "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
