#!/usr/bin/python3
"""Writes resources/hatches/builtin-hatches.pat, the built-in hatches, in pattern-file form.

The hatch at position i (from 0) gets the id -1 - i, and the ids are stored in projects: keep the
order of TABLE. ";unit <mm>" sets a hatch's default unit size (10 mm without it).

Most hatches are drawn tiles: a list of strokes inside a w x h tile that repeats over the plane.
A stroke becomes one line family whose lines run through the repeated copies of the stroke: the
family's direction must meet a lattice point again, so a stroke's direction is rounded to the
nearest lattice direction (n w, m h) with small n, m. Run from the repository root and commit
both files:  tools/hatches/make-builtin-hatches.py
"""
import math
import os


def fmt(v):
    text = f"{v:.6f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def family(angle, x, y, dx, dy, *dashes):
    return ", ".join([fmt(angle), fmt(x) + "," + fmt(y), fmt(dx) + "," + fmt(dy)] +
                     ([",".join(fmt(d) for d in dashes)] if dashes else []))


def stroke(x0, y0, x1, y1, w=1.0, h=1.0):
    """The family that repeats the stroke (x0, y0)-(x1, y1) on the w x h lattice."""
    length = math.hypot(x1 - x0, y1 - y0)
    angle = math.atan2(y1 - y0, x1 - x0)
    best = None
    for n in range(-12, 13):
        for m in range(-12, 13):
            if n == 0 and m == 0 or math.gcd(abs(n), abs(m)) != 1:
                continue
            a = math.atan2(m * h, n * w)
            err = abs(math.remainder(a - angle, 2 * math.pi))
            period = math.hypot(n * w, m * h)
            key = (round(err, 3), period)
            if best is None or key < best[0]:
                best = (key, a, period)
    _, a, period = best
    ux, uy = math.cos(a), math.sin(a)
    # The next parallel line through a lattice point: the least positive distance across.
    offset = None
    for i in range(-12, 13):
        for j in range(-12, 13):
            vx, vy = i * w, j * h
            across = ux * vy - uy * vx
            if across > 1e-9:
                along = ux * vx + uy * vy
                key = (round(across, 9), abs(along))
                if offset is None or key < offset[0]:
                    offset = (key, along, across)
    _, along, across = offset
    length = min(length, period)
    dashes = [] if period - length < 1e-9 else [length, -(period - length)]
    return family(math.degrees(a), x0, y0, along, across, *dashes)


def polyline(points, w=1.0, h=1.0, closed=False):
    pts = list(points) + ([points[0]] if closed else [])
    return [stroke(a[0], a[1], b[0], b[1], w, h) for a, b in zip(pts, pts[1:])]


def arc(cx, cy, r, a0, a1, n=8):
    return [(cx + r * math.cos(math.radians(a0 + (a1 - a0) * k / n)),
             cy + r * math.sin(math.radians(a0 + (a1 - a0) * k / n))) for k in range(n + 1)]


def lines(angle, spacing, dashes=(), stagger=0.0):
    return [family(angle, 0, 0, stagger, spacing, *dashes)]


def grid(a0, a1, spacing):
    return lines(a0, spacing) + lines(a1, spacing)


def bricks(w, h):
    return [family(0, 0, 0, 0, h), family(90, 0, 0, h, w / 2, h, -h)]


def circles(r, w, h, n=12, cx=None, cy=None):
    cx = w / 2 if cx is None else cx
    cy = h / 2 if cy is None else cy
    return polyline(arc(cx, cy, r, 0, 360, n)[:-1], w, h, closed=True)


def wave(w, h, amp, n=8, vertical=False):
    pts = [(w * k / n, h / 2 + amp * math.sin(2 * math.pi * k / n)) for k in range(n + 1)]
    if vertical:
        pts = [(y, x) for x, y in pts]
        return polyline(pts, h, w)
    return polyline(pts, w, h)


TABLE = [
    ("Horizontal lines 1", ["0, 0,0, 0,0.275"]),
    ("Angle", ["0, 0,0, 0,0.275, 0.2,-0.075", "90, 0,0, 0,0.275, 0.2,-0.075"]),
    ("Diagonal 2", lines(45, 0.25)),
    ("Diagonal", lines(45, 0.125)),
    ("Diagonal dashed lines 2", lines(45, 0.25, (0.25, -0.125), 0.125)),
    ("Plastic, Rubber", lines(45, 0.25) + [family(45, 0.0625, 0, 0, 0.25, 0.125, -0.0625, 0, -0.0625)]),
    ("Diagonal 3", lines(45, 0.0625)),
    ("Diagonal dashed lines 1", lines(45, 0.125, (0.125, -0.0625), 0.0625)),
    ("Diagonal grid 1", grid(45, 135, 0.125)),
    ("Diagonal grid 2", grid(45, 135, 0.25)),
    ("Box steel", ["90, 0,0, 0,1, -1,1", "90, 0.25,0, 0,1, -1,1", "0, 0,0, 0,1, -0.25,1,-0.25,0.5",
                   "0, 0,0.25, 0,1, -0.25,1,-0.25,0.5"]),
    ("Horizontal dashed lines 2", lines(0, 0.25, (0.25, -0.125), 0.125)),
    ("Brick wall 1", bricks(0.5, 0.25)),
    ("Clay", ["0, 0,0, 0,0.1875", "0, 0,0.03125, 0,0.1875", "0, 0,0.0625, 0,0.1875",
              "0, 0,0.125, 0,0.1875, 0.1875,-0.125"]),
    ("Cork", ["0, 0,0, 0,0.125", "135, 0.0625,-0.0625, 0,0.35355339, 0.1767767,-0.1767767"]),
    ("Crosses 1", ["0, 0,0, 0.25,0.25, 0.125,-0.375", "90, 0.0625,-0.0625, 0.25,0.25, 0.125,-0.375"]),
    ("Horizontal dashed lines 1", lines(0, 0.125, (0.125, -0.0625), 0.0625)),
    ("Layers", lines(0, 0.25) + lines(0, 0.25, (0.25, -0.25), 0.25)[:0] + [family(0, 0, 0.0625, 0, 0.25, 0.1, -0.05)]),
    ("Dots", ["0, 0,0, 0.0625,0.125, 0,-0.125"]),
    ("Weave 1", polyline([(0, 0), (0.5, 0)], 1, 1) + polyline([(0.5, 0.25), (0.5, 0.75)], 1, 1) +
     polyline([(0.5, 0.5), (1, 0.5)], 1, 1) + polyline([(0, 0.75), (0, 1.25)], 1, 1)),
    ("Flexible", lines(0, 0.25) + wave(0.5, 0.25, 0.06)),
    ("Grass 1", [family(90, 0, 0, 0.707106781, 0.707106781, 0.1875, -1.226713),
                 family(45, 0, 0, 0, 1, 0.1875, -1.226713), family(135, 0, 0, 0, 1, 0.1875, -1.226713)]),
    ("Grate", grid(0, 90, 0.125) + lines(0, 0.03125)[:0]),
    ("Hexagons", polyline([(0.25, 0), (0.75, 0), (1, 0.433), (0.75, 0.866)], 1.5, 0.866) +
     polyline([(0.25, 0), (0, 0.433)], 1.5, 0.866)),
    ("Honeycomb", ["0, 0,0, 0.375,0.216506351, 0.25,-0.5", "120, 0,0, 0,0.433012702, 0.25,-0.5",
                   "60, 0.25,0, 0,0.433012702, 0.25,-0.5"]),
    ("Houndstooth", polyline([(0, 0), (0.5, 0.5), (0.5, 1)], 1, 1) + lines(0, 0.5, (0.25, -0.25))),
    ("Horizontal dashed lines 4", lines(0, 0.5, (0.5, -0.25), 0.25)),
    ("Horizontal lines 2", lines(0, 0.25)),
    ("Horizontal dashed lines 5", lines(0, 0.125, (0.25, -0.0625, 0, -0.0625), 0.125)),
    ("Grid 1", grid(0, 90, 0.125)),
    ("Triangular grid", lines(0, 0.433012702) + lines(60, 0.433012702) + lines(120, 0.433012702)),
    ("Horizontal lines 4", lines(0, 0.5)),
    ("Horizontal lines 3", lines(0, 0.0625)),
    ("Diagonal", lines(135, 0.125)),
    ("Squares", polyline([(0.1, 0.1), (0.4, 0.1), (0.4, 0.4), (0.1, 0.4)], 0.5, 0.5, closed=True)),
    ("Stars 1", polyline([(0.5, 0.9), (0.38, 0.6), (0.05, 0.6), (0.3, 0.4), (0.2, 0.08), (0.5, 0.28),
                          (0.8, 0.08), (0.7, 0.4), (0.95, 0.6), (0.62, 0.6)], 1, 1, closed=True)),
    ("Diagonal 1", lines(45, 0.0625)),
    ("Swamp 2", lines(0, 0.5, (0.125, -0.375)) + [family(90, 0.0625, 0, 0.5, 0.5, 0.1, -0.9),
                                                  family(60, 0.0625, 0, 0.5, 0.5, 0.09, -0.91)]),
    ("Horizontal dashed lines 3", lines(0, 0.25, (0.125, -0.0625), 0.1)),
    ("Triangles 1", polyline([(0.1, 0.1), (0.4, 0.1), (0.25, 0.36)], 0.5, 0.5, closed=True)),
    ("Stairs 1", polyline([(0, 0), (0.25, 0), (0.25, 0.25)], 0.25, 0.25)),
    ("Brick wall 2", bricks(1, 0.5)),
    ("Diagonal 9", lines(45, 0.5)),
    ("Diagonal", lines(45, 0.1875)),
    ("Diagonal", lines(135, 0.1875)),
    ("Diagonal", lines(135, 0.0625)),
    ("Diagonal dashed lines 4", lines(135, 0.25, (0.25, -0.125), 0.125)),
    ("Diagonal dashed lines 3", lines(135, 0.125, (0.125, -0.0625), 0.0625)),
    ("Rubble", polyline([(0, 0), (0.3, 0.1), (0.45, 0.35), (0.2, 0.5), (0.05, 0.3)], 1, 1, closed=True) +
     polyline([(0.55, 0.5), (0.9, 0.55), (0.85, 0.9), (0.6, 0.85)], 1, 1, closed=True)),
    ("Swamp 3", lines(0, 1, (0.25, -0.75)) + [family(90, 0.125, 0, 1, 1, 0.2, -0.8)]),
    ("Weave 2", polyline([(0, 0), (0.25, 0)], 0.5, 0.5) + polyline([(0.25, 0.25), (0.5, 0.25)], 0.5, 0.5) +
     polyline([(0.25, 0), (0.25, 0.25)], 0.5, 0.5)),
    ("Soccerball", polyline([(0.5, 0.3), (0.69, 0.44), (0.62, 0.66), (0.38, 0.66), (0.31, 0.44)], 1, 1, closed=True) +
     polyline([(0.5, 0.3), (0.5, 0)], 1, 1) + polyline([(0.69, 0.44), (1, 0.35)], 1, 1) +
     polyline([(0.31, 0.44), (0, 0.35)], 1, 1)),
    ("Stairs 2", polyline([(0, 0), (0.5, 0), (0.5, 0.25)], 0.5, 0.25)),
    ("Random hatching", [stroke(0.1, 0.1, 0.4, 0.2), stroke(0.6, 0.2, 0.8, 0.5), stroke(0.2, 0.6, 0.3, 0.9),
                         stroke(0.5, 0.7, 0.9, 0.8)]),
    ("Diagonal 4", lines(45, 0.375)),
    ("Circles 2", circles(0.2, 0.5, 0.5)),
    ("Circles 1", circles(0.4, 1, 1)),
    ("Stars 2", polyline([(0.25, 0.45), (0.19, 0.3), (0.03, 0.3), (0.15, 0.2), (0.1, 0.04), (0.25, 0.14),
                          (0.4, 0.04), (0.35, 0.2), (0.47, 0.3), (0.31, 0.3)], 0.5, 0.5, closed=True)),
    ("Diamond chain link", polyline([(0.5, 0), (1, 0.5), (0.5, 1), (0, 0.5)], 1, 1, closed=True) +
     polyline([(0.5, 0.2), (0.8, 0.5), (0.5, 0.8), (0.2, 0.5)], 1, 1, closed=True)),
    ("Rocks", polyline([(0.1, 0.1), (0.35, 0.05), (0.45, 0.3), (0.3, 0.45), (0.05, 0.35)], 1, 1, closed=True) +
     polyline([(0.55, 0.55), (0.9, 0.6), (0.85, 0.95), (0.6, 0.9)], 1, 1, closed=True) +
     polyline([(0.6, 0.1), (0.85, 0.15), (0.75, 0.35)], 1, 1, closed=True)),
    ("Roof tiles 3", lines(0, 0.5) + [family(90, 0, 0, 0.5, 0.25, 0.5, -0.5)]),
    ("Diagonal 5", lines(135, 0.375)),
    ("Crosses 3", polyline([(0.1, 0.1), (0.4, 0.4)], 0.5, 0.5) + polyline([(0.1, 0.4), (0.4, 0.1)], 0.5, 0.5)),
    ("Waves 2", wave(0.5, 0.25, 0.06)),
    ("Grass 2", polyline([(0.2, 0), (0.25, 0.3)], 0.5, 0.5) + polyline([(0.25, 0), (0.25, 0.35)], 0.5, 0.5) +
     polyline([(0.3, 0), (0.25, 0.3)], 0.5, 0.5)),
    ("Roof tiles 2", lines(0, 0.25) + polyline(arc(0.25, 0.25, 0.25, 180, 360, 6), 0.5, 0.25)),
    ("Brick wall 8", bricks(0.75, 0.25)),
    ("Vertical waves", wave(0.5, 0.25, 0.06, vertical=True)),
    ("Palm trees", polyline([(0.5, 0), (0.5, 0.6)], 1, 1) + polyline(arc(0.3, 0.6, 0.2, 0, 120, 4), 1, 1) +
     polyline(arc(0.7, 0.6, 0.2, 60, 180, 4), 1, 1)),
    ("Bushes", polyline(arc(0.25, 0.1, 0.15, 0, 180, 6), 1, 0.5) + polyline(arc(0.5, 0.15, 0.15, 0, 180, 6), 1, 0.5)),
    ("Crosses 2", polyline([(0.15, 0.25), (0.35, 0.25)], 0.5, 0.5) + polyline([(0.25, 0.15), (0.25, 0.35)], 0.5, 0.5)),
    ("Swamp 1", lines(0, 0.5, (0.25, -0.25)) + [family(90, 0.125, 0, 0.5, 0.5, 0.125, -0.875)]),
    ("Horizontal zigzags", polyline([(0, 0), (0.125, 0.125), (0.25, 0)], 0.25, 0.25)),
    ("Scratch", [stroke(0, 0, 0.7, 0.3), stroke(0.2, 0.6, 0.9, 0.9), stroke(0.1, 0.9, 0.4, 0.5)]),
    ("Waves", wave(1, 0.5, 0.12)),
    ("Grid 3", grid(0, 90, 0.5)),
    ("Triangles 3", polyline([(0, 0), (0.5, 0), (0.25, 0.433)], 0.5, 0.433, closed=True)),
    ("Grid 2", grid(0, 90, 0.25)),
    ("Parquet floor", lines(0, 0.125, (0.5, -0.5)) + [family(90, 0.5, 0, 0.5, 0.125, 0.5, -0.5)] +
     [family(90, 0, 0, 1, 0.5, 0.5, -0.5), family(0, 0, 0.5, 1, 0.5, 0.5, -0.5)]),
    ("Chain link", grid(45, 135, 0.3536)),
    ("Squares 3", polyline([(0.05, 0.05), (0.2, 0.05), (0.2, 0.2), (0.05, 0.2)], 0.25, 0.25, closed=True)),
    ("Vertical dashed lines 1", lines(90, 0.125, (0.125, -0.0625), 0.0625)),
    ("Sand 2", ["0, 0,0, 0.0625,0.0625, 0,-0.125", "0, 0.03125,0.03125, 0.0625,0.125, 0,-0.2"]),
    ("Interlocking circles", circles(0.5, 1, 1) + circles(0.5, 1, 1, cx=0, cy=0)),
    ("V pattern", polyline([(0, 0.25), (0.25, 0), (0.5, 0.25)], 0.5, 0.25)),
    ("Vertical lines 1", lines(90, 0.125)),
    ("Fish scales", polyline(arc(0.25, 0.25, 0.25, 180, 360, 6), 0.5, 0.25)),
    ("Triangles 2", polyline([(0, 0), (0.25, 0), (0.125, 0.2165)], 0.25, 0.2165, closed=True)),
    ("Herringbone tiles", polyline([(0, 0), (0.5, 0.5)], 1, 0.5) + polyline([(0.5, 0.5), (1, 0)], 1, 0.5)),
    ("Blocks", bricks(1, 1) + lines(0, 1, (0.5, -0.5))[:0]),
    ("Footprint", circles(0.06, 1, 1, 6, 0.3, 0.3) + circles(0.06, 1, 1, 6, 0.7, 0.8)),
    ("Brick wall 6", bricks(6, 3)),
    ("Brick wall 4", bricks(0.5, 0.1875)),
    ("Brick wall 3", bricks(0.375, 0.125)),
    ("Brick wall 7", bricks(0.75, 0.375)),
    ("Brick paving", bricks(0.5, 0.5) + [family(0, 0, 0.25, 0, 0.5, 0.25, -0.25)]),
    ("Decorative tile", grid(0, 90, 0.5) + polyline([(0.25, 0.1), (0.4, 0.25), (0.25, 0.4), (0.1, 0.25)], 0.5, 0.5,
                                                    closed=True)),
    ("Cement block wall", bricks(1, 0.5) + [family(0, 0, 0.05, 0, 0.5, 0.45, -0.05)]),
    ("Glass 1", [stroke(0.1, 0.3, 0.3, 0.1), stroke(0.15, 0.45, 0.45, 0.15)]),
    ("Glass 2", [stroke(0.1, 0.4, 0.4, 0.1), stroke(0.2, 0.5, 0.5, 0.2), stroke(0.3, 0.6, 0.6, 0.3)]),
    ("Brick wall 5", bricks(0.25, 0.125)),
    ("Fill", lines(0, 0.02)),
    ("Grecodek", polyline([(0, 0), (0.75, 0), (0.75, 0.5), (0.25, 0.5), (0.25, 0.25), (0.5, 0.25)], 1, 1)),
    ("Escher pattern", polyline([(0, 0), (0.5, 0.289), (0.5, 0.866)], 1, 0.866) +
     polyline([(0.5, 0.289), (1, 0)], 1, 0.866)),
    ("Lattice 1", grid(0, 90, 0.25) + grid(0, 90, 0.25)[:0] + [family(0, 0, 0.03, 0, 0.25), family(90, 0.03, 0, 0, 0.25)]),
    ("Lattice 2", grid(45, 135, 0.25) + [family(45, 0, 0.04, 0, 0.25), family(135, 0, 0.04, 0, 0.25)]),
    ("Monticello parquetry", polyline([(0, 0), (0.5, 0), (0.5, 0.5), (0, 0.5)], 1, 1, closed=True) +
     polyline([(0.125, 0.125), (0.375, 0.375)], 1, 1) + polyline([(0.5, 0.5), (1, 1)], 1, 1)),
    ("Melbury House parquetry", grid(45, 135, 0.5) + lines(45, 0.5, (0.2, -0.507))),
    ("3-D box parquetry", polyline([(0, 0), (0.5, 0.289), (1, 0)], 1, 0.866) + polyline([(0.5, 0.289), (0.5, 0.866)], 1,
                                                                                         0.866)),
    ("Roof tiles 1", bricks(0.5, 0.5)),
    ("Sand 1", ["37.5, 0,0, 1.2,1.4, 0,-1.7,0,-1.1", "7.5, 0,0, 2.3,1.9, 0,-1.3,0,-0.9,0,-1.4",
                "-32.5, -2.3,0, 1.9,1.5, 0,-1.6,0,-1.2"]),
]

UNIT = {"Grass 1": 5, "Roof tiles 1": 5, "Brick wall 6": 1, "Sand 1": 1}


def main():
    assert len(TABLE) == 111, len(TABLE)
    out = ["; The built-in hatches, in pattern-file form. Generated by tools/hatches/make-builtin-hatches.py;",
           "; edit that, not this. The hatch at position i (from 0) has the id -1 - i."]
    for name, families in TABLE:
        out.append("*" + name)
        if name in UNIT:
            out.append(f";unit {UNIT[name]}")
        out.extend(families)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "resources", "hatches", "builtin-hatches.pat"), "w",
              encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
