#!/usr/bin/python3
"""Draws one layer of the view-drawing benchmark's data with Mapnik.

Arguments: <shapefile> <layer> <min x> <min y> <max x> <max y>. The layer ("points", "lines"
or "polygons", read through Mapnik's OGR input) is drawn over that extent into a 1920 x 1080
image with the benchmark's simple styles: points as 5-pixel lime squares with a 1-pixel black
outline, lines as 1-pixel blue lines, polygons filled pink with a 1-pixel black outline. Mapnik
antialiases by default; fills and lines are drawn with a threshold gamma instead, so a pixel is
either covered or not as in the other renderers (a line then takes half a pixel's width to stay
about one pixel wide). Its markers cannot be drawn without antialiasing.

Output (stdout, one line): "<seconds> -1 <CPU seconds> <peak MB> <ink pixels> <main-colour
pixels> <ink left> <ink top> <ink right> <ink bottom>": the median rendering time of the warm runs
(one untimed run first, then TARVIK_PEER_RUNS, default 5), the median CPU time, the process's
peak memory and the picture check of the image (pixels that are not background, those of the
layer's own colour, and the box around them). Mapnik renders the whole image before it returns:
it has no preview.
TARVIK_BENCH_DRAW_PICTURES=<folder> keeps the picture there. Needs python3-mapnik and
python3-numpy (scripts/install-deps --bench); run with the system python3.
"""
import os
import statistics
import sys
import tempfile
import time

import mapnik

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_ink import ink_of_bytes, peak_megabytes  # noqa: E402

WIDTH, HEIGHT = 1920, 1080


SQUARE_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="5" height="5">'
              '<rect x="0.5" y="0.5" width="4" height="4" fill="#00ff00" stroke="#000000" stroke-width="1"/>'
              '</svg>')


def style(name, folder):
    rule = mapnik.Rule()
    if name == "points":
        square = os.path.join(folder, "square.svg")
        with open(square, "w") as f:
            f.write(SQUARE_SVG)
        marker = mapnik.MarkersSymbolizer()
        marker.file = square
        marker.allow_overlap = True
        marker.ignore_placement = True
        rule.symbols.append(marker)
    elif name == "lines":
        rule.symbols.append(crisp_line(mapnik.Color(0, 0, 255)))
    else:
        fill = mapnik.PolygonSymbolizer()
        fill.fill = mapnik.Color(240, 160, 160)
        fill.gamma = 0.0
        fill.gamma_method = mapnik.gamma_method.THRESHOLD
        rule.symbols.append(fill)
        rule.symbols.append(crisp_line(mapnik.Color(0, 0, 0)))
    s = mapnik.Style()
    s.rules.append(rule)
    return s


def crisp_line(colour):
    line = mapnik.LineSymbolizer()
    line.stroke = colour
    line.stroke_width = 0.5
    line.stroke_gamma = 0.0
    line.stroke_gamma_method = mapnik.gamma_method.THRESHOLD
    return line


def main():
    path, name = sys.argv[1], sys.argv[2]
    minx, miny, maxx, maxy = [float(v) for v in sys.argv[3:7]]
    # The data is planar: one projected system for the map and the layer, so nothing is
    # reprojected (the geographic default would limit the extent to degrees).
    srs = "+proj=eqc +lat_ts=0 +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +ellps=WGS84 +units=m +no_defs"
    folder = tempfile.mkdtemp(prefix="tarvik-bench-mapnik-")
    m = mapnik.Map(WIDTH, HEIGHT, srs)
    m.background = mapnik.Color(255, 255, 255)
    m.append_style("s", style(name, folder))
    layer = mapnik.Layer(name, srs)
    layer.datasource = mapnik.Ogr(file=path, layer=name)
    layer.styles.append("s")
    m.layers.append(layer)
    m.zoom_to_box(mapnik.Box2d(minx, miny, maxx, maxy))
    runs = max(1, int(os.environ.get("TARVIK_PEER_RUNS", "5")))
    walls, cpus, image = [], [], None
    for run in range(runs + 1):
        image = mapnik.Image(WIDTH, HEIGHT)
        start, cpu = time.perf_counter(), time.process_time()
        mapnik.render(m, image)
        if run > 0:  # the first run only warms
            walls.append(time.perf_counter() - start)
            cpus.append(time.process_time() - cpu)
    if os.environ.get("TARVIK_BENCH_DRAW_PICTURES"):
        image.save(os.path.join(os.environ["TARVIK_BENCH_DRAW_PICTURES"], f"mapnik-{name}.png"), "png")
    pixels, main, left, top, right, bottom = ink_of_bytes(image.tostring(), WIDTH, HEIGHT, name, False)
    if name == "points":
        os.remove(os.path.join(folder, "square.svg"))
    os.rmdir(folder)
    # No preview: the second number is -1.
    print(f"{statistics.median(walls):.6f} -1 {statistics.median(cpus):.6f} {peak_megabytes():.1f} "
          f"{pixels} {main} {left} {top} {right} {bottom}")


if __name__ == "__main__":
    main()
