#!/usr/bin/python3
"""Renders the demo's countries into a JPEG of a given size with QGIS's map renderer, offscreen.

Arguments: <shapefile> <width> <height> <quality> <output JPEG>. The layer is filled green with a
1-pixel dark outline (as the benchmark's style), over -180..180 x -90..90, drawn by the
sequential renderer (one thread, as ours draws) and saved as JPEG at that quality.

Output (stdout, one line): "<seconds>": the best time of render plus save of the runs given by
TARVIK_PEER_RUNS (default 1).
Needs python3-qgis (scripts/install-deps --bench); run with the system python3.
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import (  # noqa: E402
    QgsApplication, QgsFillSymbol, QgsMapRendererSequentialJob, QgsMapSettings, QgsRectangle,
    QgsVectorLayer,
)
from qgis.PyQt.QtCore import QSize  # noqa: E402
from qgis.PyQt.QtGui import QColor  # noqa: E402


def main():
    path, width, height, quality, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    app = QgsApplication([], False)
    app.initQgis()
    layer = QgsVectorLayer(path, "countries", "ogr")
    if not layer.isValid():
        raise SystemExit(f"cannot open {path}")
    layer.renderer().setSymbol(QgsFillSymbol.createSimple({
        "color": "64,160,96", "outline_color": "32,32,32", "outline_width": "1", "outline_width_unit": "Pixel"}))
    ms = QgsMapSettings()
    ms.setLayers([layer])
    ms.setOutputSize(QSize(width, height))
    ms.setExtent(QgsRectangle(-180, -90, 180, 90))
    ms.setBackgroundColor(QColor(255, 255, 255))
    ms.setDestinationCrs(layer.crs())
    best = None
    for _ in range(int(os.environ.get("TARVIK_PEER_RUNS", "1"))):
        start = time.perf_counter()
        job = QgsMapRendererSequentialJob(ms)
        job.start()
        job.waitForFinished()
        job.renderedImage().save(out, "JPG", quality)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"{best:.6f}", flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
