#!/usr/bin/python3
"""Snaps mouse positions to the lines of a GeoPackage layer with QGIS's point locator, offscreen:
the nearest vertex within the tolerance, else the nearest point on a segment within it (the
order in which the map editor tries them).

Arguments: <GeoPackage> <positions file: "x y" a line> <tolerance in map units>. The locator's
index is built before the clock starts. Output (stdout, one line): "<mean seconds a position>
<share of the positions that snapped>".
Needs python3-qgis (scripts/install-deps --bench); run with the system python3.
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import QgsApplication, QgsPointLocator, QgsPointXY, QgsVectorLayer  # noqa: E402

path, moves_file, tolerance = sys.argv[1], sys.argv[2], float(sys.argv[3])
app = QgsApplication([], False)
app.initQgis()
layer = QgsVectorLayer(f"{path}|layername=lines", "lines", "ogr")
if not layer.isValid():
    raise SystemExit(f"cannot open the lines in {path}")
moves = [QgsPointXY(*map(float, line.split())) for line in open(moves_file) if line.strip()]
locator = QgsPointLocator(layer)
locator.init()
snapped = 0
start = time.perf_counter()
for p in moves:
    match = locator.nearestVertex(p, tolerance)
    if not match.isValid():
        match = locator.nearestEdge(p, tolerance)
    if match.isValid():
        snapped += 1
seconds = (time.perf_counter() - start) / len(moves)
print(f"{seconds:.9f} {snapped / len(moves):.4f}", flush=True)
# QGIS 3.22 can crash in its exit with a locator alive; the figure is out already.
os._exit(0)
