#!/usr/bin/python3
"""Writes polybool_cases.txt: random simple polygons (some with a hole; a third on a coarse
integer grid, half of those on a very small one, so that vertices, edges and rings coincide
and touch) and the areas of their intersection, union and difference
as GEOS (shapely) computes them. Run from this folder: /usr/bin/python3 make_polybool_fixtures.py

Format, one case per block:
  case <n>
  P <rings>  followed by one line per ring: <count> x y x y ... (not closed; first ring outer)
  Q <rings>  likewise
  I <area of P intersection Q>
  U <area of P union Q>
  D <area of P minus Q>
Numbers are written with repr, so they read back to the same doubles.
"""
import math
import random

from shapely.geometry import Polygon

random.seed(20261214)


def star(cx, cy, n, rmin, rmax, grid):
    angles = sorted(random.uniform(0, 2 * math.pi) for _ in range(n))
    pts = []
    for a in angles:
        r = random.uniform(rmin, rmax)
        x, y = cx + r * math.cos(a), cy + r * math.sin(a)
        if grid:
            x, y = float(round(x)), float(round(y))
        pts.append((x, y))
    return pts


def make(grid, small):
    for _ in range(100):
        cx, cy = random.uniform(-5, 5), random.uniform(-5, 5)
        scale = (3 if small else 20) if grid else random.uniform(1, 10)
        outer = star(cx, cy, random.randint(3, 40), 0.5 * scale, scale, grid)
        holes = []
        if random.random() < 0.3:
            holes.append(star(cx, cy, random.randint(3, 12), 0.1 * scale, 0.4 * scale, grid))
        p = Polygon(outer, holes)
        if p.is_valid and p.area > 0:
            return p, [outer] + holes
    raise RuntimeError("no valid polygon")


def ring_line(r):
    return "%d %s" % (len(r), " ".join("%r %r" % xy for xy in r))


with open("polybool_cases.txt", "w") as f:
    for case in range(150):
        grid = case % 3 == 2
        small = case % 6 == 5
        p, pr = make(grid, small)
        q, qr = make(grid, small)
        f.write("case %d\n" % case)
        f.write("P %d\n" % len(pr))
        for r in pr:
            f.write(ring_line(r) + "\n")
        f.write("Q %d\n" % len(qr))
        for r in qr:
            f.write(ring_line(r) + "\n")
        f.write("I %r\n" % p.intersection(q).area)
        f.write("U %r\n" % p.union(q).area)
        f.write("D %r\n" % p.difference(q).area)
