#!/usr/bin/python3
"""Draws one layer of the view-drawing benchmark's GeoPackage with Mapnik.

Arguments: <GeoPackage> <layer> <min x> <min y> <max x> <max y>. The layer ("points", "lines"
or "polygons", read through Mapnik's OGR input) is drawn over that extent into a 1920 x 1080
image with the benchmark's simple styles: points as 5-pixel lime circles with a 1-pixel black
outline, lines as 1-pixel blue lines, polygons filled pink with a 1-pixel black outline. Mapnik
always antialiases.

Output (stdout, one line): "<seconds> -1 <CPU seconds>", the best rendering time of the runs
given by TARVIK_PEER_RUNS (default 1) and its CPU time. Mapnik renders the whole image before it returns: it has no
preview. TARVIK_BENCH_DRAW_PICTURES=<folder> keeps the picture there. Needs python3-mapnik (scripts/install-deps --bench); run with the system python3.
"""
import os
import sys
import time

import mapnik

WIDTH, HEIGHT = 1920, 1080


def style(name):
    rule = mapnik.Rule()
    if name == "points":
        marker = mapnik.MarkersSymbolizer()
        marker.width = mapnik.Expression("5")
        marker.height = mapnik.Expression("5")
        marker.fill = mapnik.Color(0, 255, 0)
        marker.stroke = mapnik.Color(0, 0, 0)
        marker.stroke_width = 1.0
        marker.allow_overlap = True
        marker.ignore_placement = True
        rule.symbols.append(marker)
    elif name == "lines":
        line = mapnik.LineSymbolizer()
        line.stroke = mapnik.Color(0, 0, 255)
        line.stroke_width = 1.0
        rule.symbols.append(line)
    else:
        fill = mapnik.PolygonSymbolizer()
        fill.fill = mapnik.Color(240, 160, 160)
        rule.symbols.append(fill)
        outline = mapnik.LineSymbolizer()
        outline.stroke = mapnik.Color(0, 0, 0)
        outline.stroke_width = 1.0
        rule.symbols.append(outline)
    s = mapnik.Style()
    s.rules.append(rule)
    return s


def main():
    path, name = sys.argv[1], sys.argv[2]
    minx, miny, maxx, maxy = [float(v) for v in sys.argv[3:7]]
    # The data is planar: one projected system for the map and the layer, so nothing is
    # reprojected (the geographic default would limit the extent to degrees).
    srs = "+proj=eqc +lat_ts=0 +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +ellps=WGS84 +units=m +no_defs"
    m = mapnik.Map(WIDTH, HEIGHT, srs)
    m.background = mapnik.Color(255, 255, 255)
    m.append_style("s", style(name))
    layer = mapnik.Layer(name, srs)
    layer.datasource = mapnik.Ogr(file=path, layer=name)
    layer.styles.append("s")
    m.layers.append(layer)
    m.zoom_to_box(mapnik.Box2d(minx, miny, maxx, maxy))
    runs = int(os.environ.get("TARVIK_PEER_RUNS", "1"))
    best = None
    for _ in range(runs):
        image = mapnik.Image(WIDTH, HEIGHT)
        start, cpu = time.perf_counter(), time.process_time()
        mapnik.render(m, image)
        t = (time.perf_counter() - start, time.process_time() - cpu)
        best = t if best is None else min(best, t)
    if os.environ.get("TARVIK_BENCH_DRAW_PICTURES"):
        image.save(os.path.join(os.environ["TARVIK_BENCH_DRAW_PICTURES"], f"mapnik-{name}.png"), "png")
    # No preview: the second number is -1.
    print(f"{best[0]:.6f} -1 {best[1]:.6f}")


if __name__ == "__main__":
    main()
