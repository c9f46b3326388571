#!/usr/bin/python3
# Random simple polygons around the window (0, 0, 100, 100), most crossing its edges and
# corners, with the area of each polygon intersected with the window as GEOS computes it.
# Writes wrapped_areas.txt: one polygon a line, "area n x1 y1 ... xn yn" (ring not closed).
# Usage: /usr/bin/python3 make_wrapped_fixture.py > wrapped_areas.txt   (python3-shapely)
import math
import random

from shapely.geometry import Polygon, box

random.seed(20261214)
window = box(0, 0, 100, 100)
for i in range(330):
    cx, cy = (random.uniform(-40, 140), random.uniform(-40, 140)) if i < 300 else (random.uniform(20, 80), random.uniform(20, 80))
    n = random.randint(3, 40)
    angles = sorted(random.uniform(0, 2 * math.pi) for _ in range(n))
    if random.random() < 0.5:
        angles.reverse()  # both orientations
    r0 = random.uniform(20, 160) if i < 300 else random.uniform(150, 200)
    lo = 0.2 if i < 300 else 0.9
    pts = [(round(cx + r0 * random.uniform(lo, 1.0) * math.cos(a), 3),
            round(cy + r0 * random.uniform(lo, 1.0) * math.sin(a), 3)) for a in angles]
    k = random.randrange(len(pts))
    pts = pts[k:] + pts[:k]  # any vertex may come first, also one beyond a corner
    poly = Polygon(pts)
    if not poly.is_valid:
        continue
    area = poly.intersection(window).area
    print("%.9f %d %s" % (area, len(pts), " ".join("%r %r" % p for p in pts)))
