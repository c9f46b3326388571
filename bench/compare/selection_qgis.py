#!/usr/bin/python3
"""Counts and clears a selection of 100,000 features in 10 layers with QGIS, offscreen: the work
the map window's selection page does on Update (a count per class) and Unselect (the selection
of every class removed).

Arguments: <features per layer> <layers>. Each layer is a memory layer of points with every
feature selected (selectAll). Timed, best of TARVIK_PEER_RUNS runs (default 3):
- count: selectedFeatureCount() of every layer;
- clear: removeSelection() of every layer (the selection is made again, untimed, before each run).
Output (stdout, one line): "<count seconds> <clear seconds> <features selected>".
Needs python3-qgis (scripts/install-deps --bench); run with the system python3.
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import QgsApplication, QgsFeature, QgsGeometry, QgsPointXY, QgsVectorLayer  # noqa: E402

per_layer, layer_count = int(sys.argv[1]), int(sys.argv[2])
app = QgsApplication([], False)
app.initQgis()
layers = []
for n in range(layer_count):
    layer = QgsVectorLayer("Point?crs=EPSG:3857", f"class{n}", "memory")
    features = []
    for i in range(per_layer):
        f = QgsFeature()
        f.setGeometry(QgsGeometry.fromPointXY(QgsPointXY(i % 1000, i // 1000)))
        features.append(f)
    layer.dataProvider().addFeatures(features)
    layers.append(layer)
count_best = clear_best = None
selected = 0
for _ in range(int(os.environ.get("TARVIK_PEER_RUNS", "3"))):
    for layer in layers:
        layer.selectAll()
    start = time.perf_counter()
    selected = sum(layer.selectedFeatureCount() for layer in layers)
    seconds = time.perf_counter() - start
    count_best = seconds if count_best is None else min(count_best, seconds)
    start = time.perf_counter()
    for layer in layers:
        layer.removeSelection()
    seconds = time.perf_counter() - start
    clear_best = seconds if clear_best is None else min(clear_best, seconds)
print("%.6f %.6f %d" % (count_best, clear_best, selected))
app.exitQgis()
