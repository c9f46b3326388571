#!/usr/bin/python3
"""Draws one layer of the view-drawing benchmark's data with QGIS's map renderer, offscreen.

Arguments: <shapefile> <layer> <min x> <min y> <max x> <max y>. The layer ("points", "lines"
or "polygons") is drawn over that extent into a 1920 x 1080 image with the benchmark's simple
styles, without antialiasing (as ours draws): points as 5-pixel lime squares with a 1-pixel
black outline, lines as 1-pixel blue lines, polygons filled pink with a 1-pixel black outline.

Output (stdout, one line): "<seconds> <seconds to the first preview> <CPU seconds> <peak MB>
<ink pixels> <main-colour pixels> <ink left> <ink top> <ink right> <ink bottom>": the median rendering time of the
warm runs (one untimed run first, then TARVIK_PEER_RUNS, default 5) with the sequential renderer
(one thread, as ours draws), the time after which the parallel renderer's image first shows
features, the median CPU time, the process's peak memory and the picture check of the image
(pixels that are not background, those of the layer's own colour, and the box around them).
TARVIK_BENCH_DRAW_PICTURES=<folder> keeps the picture there.
Needs python3-qgis and python3-numpy (scripts/install-deps --bench); run with the system python3.
"""
import os
import statistics
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from draw_ink import ink_of_bytes, peak_megabytes  # noqa: E402

from qgis.core import (  # noqa: E402
    QgsApplication, QgsFillSymbol, QgsLineSymbol, QgsMapRendererParallelJob,
    QgsMapRendererSequentialJob, QgsMapSettings, QgsMarkerSymbol, QgsRectangle, QgsUnitTypes,
    QgsVectorLayer,
)
from qgis.PyQt.QtCore import QCoreApplication, QSize  # noqa: E402
from qgis.PyQt.QtGui import QColor, QImage  # noqa: E402

WIDTH, HEIGHT = 1920, 1080


def styled_layer(path, name):
    layer = QgsVectorLayer(f"{path}|layername={name}", name, "ogr")
    if not layer.isValid():
        raise SystemExit(f"cannot open {name} in {path}")
    if name == "points":
        symbol = QgsMarkerSymbol.createSimple({
            "name": "square", "color": "0,255,0", "outline_color": "0,0,0", "outline_width": "1",
            "outline_width_unit": "Pixel", "size": "5", "size_unit": "Pixel"})
    elif name == "lines":
        symbol = QgsLineSymbol.createSimple({"color": "0,0,255", "width": "1", "width_unit": "Pixel"})
    else:
        symbol = QgsFillSymbol.createSimple({
            "color": "240,160,160", "outline_color": "0,0,0", "outline_width": "1",
            "outline_width_unit": "Pixel"})
    layer.renderer().setSymbol(symbol)
    return layer


def settings(layer, extent):
    ms = QgsMapSettings()
    ms.setLayers([layer])
    ms.setOutputSize(QSize(WIDTH, HEIGHT))
    ms.setOutputDpi(96)
    ms.setBackgroundColor(QColor(255, 255, 255))
    ms.setExtent(QgsRectangle(*extent))
    ms.setFlag(QgsMapSettings.Antialiasing, False)
    ms.setFlag(QgsMapSettings.DrawLabeling, False)
    return ms


def sequential(ms):
    """Wall and CPU seconds (of all the process's threads) of one rendering, and its image."""
    job = QgsMapRendererSequentialJob(ms)
    start, cpu = time.perf_counter(), time.process_time()
    job.start()
    job.waitForFinished()
    return time.perf_counter() - start, time.process_time() - cpu, job.renderedImage()


def image_ink(image, name):
    # RGB32 holds 0xffRRGGBB words: blue first in memory on this little-endian machine.
    image = image.convertToFormat(QImage.Format_RGB32)
    data = image.constBits().asstring(image.sizeInBytes())
    return ink_of_bytes(data, image.width(), image.height(), name, sys.byteorder == "little")


def first_preview(ms):
    """Seconds until the parallel job's image (what the map canvas previews) shows a feature."""
    job = QgsMapRendererParallelJob(ms)
    start = time.perf_counter()
    job.start()
    seen = None
    while job.isActive() and seen is None:
        QCoreApplication.processEvents()
        image = job.renderedImage()
        # A coarse look: a feature on the sampled rows is enough.
        for y in range(0, HEIGHT, 8):
            row = [image.pixel(x, y) & 0xFFFFFF for x in range(0, WIDTH, 8)]
            if any(p != 0xFFFFFF for p in row):
                seen = time.perf_counter() - start
                break
        time.sleep(0.005)
    job.waitForFinished()
    return seen if seen is not None else time.perf_counter() - start


def main():
    path, name = sys.argv[1], sys.argv[2]
    extent = [float(v) for v in sys.argv[3:7]]
    app = QgsApplication([], False)
    app.initQgis()
    layer = styled_layer(path, name)
    ms = settings(layer, extent)
    runs = max(1, int(os.environ.get("TARVIK_PEER_RUNS", "5")))
    sequential(ms)  # warm: the file in the page cache, the provider's caches filled
    walls, cpus, image = [], [], None
    for _ in range(runs):
        seconds, cpu, image = sequential(ms)
        walls.append(seconds)
        cpus.append(cpu)
    wall, cpu = statistics.median(walls), statistics.median(cpus)
    if os.environ.get("TARVIK_BENCH_DRAW_PICTURES"):
        image.save(os.path.join(os.environ["TARVIK_BENCH_DRAW_PICTURES"], f"qgis-{name}.png"))
    pixels, main, left, top, right, bottom = image_ink(image, name)
    preview = first_preview(ms)
    print(f"{wall:.6f} {preview:.6f} {cpu:.6f} {peak_megabytes():.1f} {pixels} {main} {left} {top} {right} {bottom}",
          flush=True)
    # The layer's provider can crash QGIS's own tear-down; the answer is out by now.
    os._exit(0)


if __name__ == "__main__":
    main()
