#!/usr/bin/python3
"""Selects the features of one layer of the view-drawing benchmark's GeoPackage inside a
rectangle with QGIS (QgsVectorLayer.selectByRect), offscreen.

Arguments: <GeoPackage> <layer> <min x> <min y> <max x> <max y>. The layer is opened once (its
spatial index read as QGIS reads it), then the selection by the rectangle is timed: a new
selection each run (SetSelection), the best of TARVIK_PEER_RUNS runs (default 3).
Output (stdout, one line): "<seconds> <features selected>".
Needs python3-qgis (scripts/install-deps --bench); run with the system python3.
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import QgsApplication, QgsRectangle, QgsVectorLayer  # noqa: E402

path, name = sys.argv[1], sys.argv[2]
rect = QgsRectangle(*(float(v) for v in sys.argv[3:7]))
app = QgsApplication([], False)
app.initQgis()
layer = QgsVectorLayer(f"{path}|layername={name}", name, "ogr")
if not layer.isValid():
    raise SystemExit(f"cannot open {name} in {path}")
best = None
for _ in range(int(os.environ.get("TARVIK_PEER_RUNS", "3"))):
    layer.removeSelection()
    start = time.perf_counter()
    layer.selectByRect(rect, QgsVectorLayer.SetSelection)
    seconds = time.perf_counter() - start
    best = seconds if best is None else min(best, seconds)
print("%.6f %d" % (best, layer.selectedFeatureCount()))
app.exitQgis()
