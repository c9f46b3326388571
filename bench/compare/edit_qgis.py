#!/usr/bin/python3
"""Edits attributes of the first features of a GeoPackage layer with QGIS, offscreen: the
edit session started, changeAttributeValues for every feature, the changes committed.

Arguments: <GeoPackage> <layer> <features> <attributes>. Each run writes new values (the run
number) into the first <attributes> fields of the first <features> features; the best of
TARVIK_PEER_RUNS runs (default 3) is printed.
Output (stdout, one line): "<seconds> <features changed>".
Needs python3-qgis (scripts/install-deps --bench); run with the system python3.
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import QgsApplication, QgsFeatureRequest, QgsVectorLayer  # noqa: E402

path, name, count, attributes = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
app = QgsApplication([], False)
app.initQgis()
layer = QgsVectorLayer(f"{path}|layername={name}", name, "ogr")
if not layer.isValid():
    raise SystemExit(f"cannot open {name} in {path}")
fields = [layer.fields().indexOf(f"a{i + 1}") for i in range(attributes)]
ids = [f.id() for f in layer.getFeatures(QgsFeatureRequest().setLimit(count).setNoAttributes())]
best = None
for run in range(int(os.environ.get("TARVIK_PEER_RUNS", "3"))):
    start = time.perf_counter()
    layer.startEditing()
    for fid in ids:
        layer.changeAttributeValues(fid, {index: 1000 + run for index in fields})
    if not layer.commitChanges():
        raise SystemExit("commit failed: " + "; ".join(layer.commitErrors()))
    seconds = time.perf_counter() - start
    best = seconds if best is None else min(best, seconds)
print("%.6f %d" % (best, len(ids)))
app.exitQgis()
