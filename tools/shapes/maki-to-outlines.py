#!/usr/bin/python3
"""Converts the Maki map icons (public domain, CC0) into shape outlines.

Run by hand, once, when the icon set is updated; neither the build nor the tests run it:

    mkdir /tmp/maki && cd /tmp/maki && npm pack @mapbox/maki && tar xzf mapbox-maki-*.tgz
    tools/shapes/maki-to-outlines.py /tmp/maki/package > resources/shapes/maki-outlines.txt

Every icon is one SVG path on a 15 x 15 view box. The path's curves and arcs are flattened to
straight segments, the y axis is turned upward and the box is mapped onto -10..10, so that the
outlines fit the coordinate space of the built-in shapes. Each sub-path becomes one closed ring.
Shapes are filled with the winding rule, so a ring's direction tells a hole from an island: rings
nested an even number of times run counter-clockwise, the others clockwise.

Output: a line "icon <name>" per icon, then one line "part x y x y ..." per ring.
"""
import math
import os
import re
import sys

TOLERANCE = 0.02  # largest distance of a flattened curve from the true one, in view-box units


def tokens(d):
    for m in re.finditer(r"[A-Za-z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", d):
        yield m.group(0)


def flatten_cubic(p0, p1, p2, p3):
    length = (math.dist(p0, p1) + math.dist(p1, p2) + math.dist(p2, p3))
    n = max(1, min(64, int(math.ceil(math.sqrt(length / TOLERANCE) / 2))))
    out = []
    for k in range(1, n + 1):
        t = k / n
        u = 1 - t
        out.append((u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
                    u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]))
    return out


def flatten_quad(p0, p1, p2):
    c1 = (p0[0] + 2 / 3 * (p1[0] - p0[0]), p0[1] + 2 / 3 * (p1[1] - p0[1]))
    c2 = (p2[0] + 2 / 3 * (p1[0] - p2[0]), p2[1] + 2 / 3 * (p1[1] - p2[1]))
    return flatten_cubic(p0, c1, c2, p2)


def flatten_arc(p0, rx, ry, phi, large, sweep, p1):
    """The endpoint form of an elliptical arc turned into its centre form, then sampled."""
    if p0 == p1:
        return []
    if rx == 0 or ry == 0:
        return [p1]
    rx, ry = abs(rx), abs(ry)
    cphi, sphi = math.cos(math.radians(phi)), math.sin(math.radians(phi))
    dx, dy = (p0[0] - p1[0]) / 2, (p0[1] - p1[1]) / 2
    x1 = cphi * dx + sphi * dy
    y1 = -sphi * dx + cphi * dy
    lam = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry)
    if lam > 1:
        rx *= math.sqrt(lam)
        ry *= math.sqrt(lam)
    num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1
    den = rx * rx * y1 * y1 + ry * ry * x1 * x1
    coef = math.sqrt(max(0.0, num / den)) if den else 0.0
    if large == sweep:
        coef = -coef
    cx1 = coef * rx * y1 / ry
    cy1 = -coef * ry * x1 / rx
    cx = cphi * cx1 - sphi * cy1 + (p0[0] + p1[0]) / 2
    cy = sphi * cx1 + cphi * cy1 + (p0[1] + p1[1]) / 2

    def angle(ux, uy, vx, vy):
        a = math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)
        return a

    t1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry)
    dt = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry)
    if not sweep and dt > 0:
        dt -= 2 * math.pi
    elif sweep and dt < 0:
        dt += 2 * math.pi
    r = max(rx, ry)
    step = 2 * math.acos(max(-1.0, 1 - TOLERANCE / r)) if r > TOLERANCE else math.pi / 2
    n = max(1, min(128, int(math.ceil(abs(dt) / max(step, 1e-3)))))
    out = []
    for k in range(1, n + 1):
        t = t1 + dt * k / n
        ex, ey = rx * math.cos(t), ry * math.sin(t)
        out.append((cphi * ex - sphi * ey + cx, sphi * ex + cphi * ey + cy))
    out[-1] = p1
    return out


def parse_path(d):
    """The sub-paths of SVG path data as lists of points (every sub-path taken as closed)."""
    toks = list(tokens(d))
    i = 0
    rings = []
    ring = []
    cur = (0.0, 0.0)
    start = (0.0, 0.0)
    cmd = None
    last_ctrl = None
    last_cmd = None

    def num():
        nonlocal i
        v = float(toks[i])
        i += 1
        return v

    def flag():
        # Arc flags may be written without separators ("a1,1,0,011,1").
        nonlocal i
        t = toks[i]
        if len(t) > 1 and t[0] in "01" and not t.startswith("0."):
            toks[i] = t[1:]
            return int(t[0])
        i += 1
        return int(float(t))

    while i < len(toks):
        if toks[i].isalpha():
            cmd = toks[i]
            i += 1
            if cmd in "Zz":
                if ring:
                    rings.append(ring)
                ring = []
                cur = start
                last_cmd = cmd
                continue
        rel = cmd.islower()
        c = cmd.upper()
        ox, oy = cur if rel else (0.0, 0.0)
        if c == "M":
            if ring:
                rings.append(ring)
            cur = (ox + num(), oy + num())
            start = cur
            ring = [cur]
            cmd = "l" if rel else "L"
            last_ctrl = None
        elif c == "L":
            cur = (ox + num(), oy + num())
            ring.append(cur)
            last_ctrl = None
        elif c == "H":
            cur = ((ox if rel else 0.0) + num(), cur[1])
            ring.append(cur)
            last_ctrl = None
        elif c == "V":
            cur = (cur[0], (oy if rel else 0.0) + num())
            ring.append(cur)
            last_ctrl = None
        elif c in "CS":
            if c == "C":
                p1 = (ox + num(), oy + num())
            else:
                p1 = (2 * cur[0] - last_ctrl[0], 2 * cur[1] - last_ctrl[1]) if last_ctrl and last_cmd in "CScs" else cur
            p2 = (ox + num(), oy + num())
            p3 = (ox + num(), oy + num())
            ring.extend(flatten_cubic(cur, p1, p2, p3))
            cur, last_ctrl = p3, p2
        elif c in "QT":
            if c == "Q":
                p1 = (ox + num(), oy + num())
            else:
                p1 = (2 * cur[0] - last_ctrl[0], 2 * cur[1] - last_ctrl[1]) if last_ctrl and last_cmd in "QTqt" else cur
            p2 = (ox + num(), oy + num())
            ring.extend(flatten_quad(cur, p1, p2))
            cur, last_ctrl = p2, p1
        elif c == "A":
            rx, ry, phi = num(), num(), num()
            large, sweep = flag(), flag()
            p1 = (ox + num(), oy + num())
            ring.extend(flatten_arc(cur, rx, ry, phi, large, sweep, p1))
            cur = p1
            last_ctrl = None
        else:
            raise ValueError("unknown path command " + cmd)
        last_cmd = cmd
    if ring:
        rings.append(ring)
    return rings


def area(ring):
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(ring, ring[1:] + ring[:1])) / 2


def inside(p, ring):
    x, y = p
    hit = False
    for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def simplify(ring, eps=0.01):
    """Drops points closer than eps to the previous one and points on a straight run."""
    out = []
    for p in ring:
        if out and math.dist(p, out[-1]) < eps:
            continue
        out.append(p)
    while len(out) > 1 and math.dist(out[0], out[-1]) < eps:
        out.pop()
    changed = True
    while changed and len(out) > 3:
        changed = False
        for k in range(len(out)):
            a, b, c = out[k - 1], out[k], out[(k + 1) % len(out)]
            cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
            if abs(cross) < eps * eps:
                del out[k]
                changed = True
                break
    return out


def convert(d):
    # Flip y (SVG grows downward) and map the 15-unit box onto -10..10.
    rings = []
    for ring in parse_path(d):
        pts = [((x - 7.5) * 20 / 15, (7.5 - y) * 20 / 15) for x, y in ring]
        pts = simplify(pts)
        if len(pts) >= 3 and abs(area(pts)) > 1e-4:
            rings.append(pts)
    out = []
    for k, ring in enumerate(rings):
        # A point in the ring's interior near its first vertex tells how deeply it is nested.
        probe = ring[0]
        depth = sum(1 for j, other in enumerate(rings) if j != k and abs(area(other)) > abs(area(ring))
                    and inside(probe, other))
        counter_clockwise = depth % 2 == 0
        if (area(ring) > 0) != counter_clockwise:
            ring = ring[::-1]
        out.append(ring + [ring[0]])
    return out


def number(v):
    text = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: maki-to-outlines.py <folder of the unpacked npm package>")
    folder = os.path.join(sys.argv[1], "icons")
    print("; Outlines of the Maki icons (CC0 1.0, public domain), made by tools/shapes/maki-to-outlines.py.")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".svg"):
            continue
        text = open(os.path.join(folder, name), encoding="utf-8").read()
        text = re.sub(r"&#x[0-9A-Fa-f]+;", " ", text)
        paths = re.findall(r'<path[^>]*\sd="([^"]*)"', text)
        print("icon " + name[:-4])
        for d in paths:
            for ring in convert(d):
                print("part " + " ".join(number(c) for p in ring for c in p))


if __name__ == "__main__":
    main()
