#!/usr/bin/python3
"""Places the label sites written by bench_labels with QGIS's label engine, offscreen.

Input: the sites file given as the only argument, one site per line, in device pixels of a
1920 x 1080 view (y down):
    P <x> <y> <text>
    L <x0> <y0> <x1> <y1> ... ; <text>
Points are labelled around the point, lines on the line, parallel to it; texts are set in
Liberation Mono at 12 pixels so they are as wide as the bench's own texts (7.2 px a character).
No symbol is drawn and features are no obstacles, as for the bench's own sites.

Output (stdout, one line): "<seconds> <labels placed> <overlapping pairs>", where seconds is
the rendering time with labels minus the rendering time of the same layers without labels
(best of the runs given by TARVIK_QGIS_RUNS, default 1: one run takes minutes).
Needs python3-qgis (scripts/install-deps --bench); run with the system python3.
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import (  # noqa: E402
    QgsApplication, QgsFeature, QgsGeometry, QgsLineString, QgsMapRendererSequentialJob,
    QgsMapSettings, QgsPalLayerSettings, QgsPoint, QgsPointXY, QgsRectangle, QgsTextFormat,
    QgsUnitTypes, QgsVectorLayer, QgsVectorLayerSimpleLabeling,
)
from qgis.PyQt.QtCore import QSize  # noqa: E402
from qgis.PyQt.QtGui import QColor, QFont  # noqa: E402

WIDTH, HEIGHT = 1920, 1080


def read_sites(path):
    points, lines = [], []
    with open(path, encoding="utf-8") as f:
        for row in f:
            row = row.rstrip("\n")
            if row.startswith("P "):
                _, x, y, text = row.split(" ", 3)
                points.append((float(x), float(y), text))
            elif row.startswith("L "):
                coords, text = row[2:].split(" ; ", 1)
                v = [float(c) for c in coords.split()]
                lines.append((list(zip(v[0::2], v[1::2])), text))
    return points, lines


def make_layer(kind, rows):
    layer = QgsVectorLayer(kind + "?field=name:string", kind, "memory")
    feats = []
    for geom, text in rows:
        f = QgsFeature(layer.fields())
        f.setGeometry(geom)
        f.setAttribute(0, text)
        feats.append(f)
    layer.dataProvider().addFeatures(feats)
    layer.updateExtents()
    # Nothing drawn for the features themselves: only the labels are measured.
    layer.renderer().symbol().setOpacity(0)
    return layer


def labelling(layer, placement):
    s = QgsPalLayerSettings()
    s.fieldName = "name"
    s.placement = placement
    if placement == QgsPalLayerSettings.Line:
        s.placementFlags = QgsPalLayerSettings.OnLine
    fmt = QgsTextFormat()
    fmt.setFont(QFont("Liberation Mono"))
    fmt.setSize(12)
    fmt.setSizeUnit(QgsUnitTypes.RenderPixels)
    fmt.setColor(QColor(0, 0, 0))
    s.setFormat(fmt)
    s.obstacleSettings().setIsObstacle(False)
    layer.setLabeling(QgsVectorLayerSimpleLabeling(s))


def render(layers, with_labels):
    for layer in layers:
        layer.setLabelsEnabled(with_labels)
    ms = QgsMapSettings()
    ms.setLayers(layers)
    ms.setOutputSize(QSize(WIDTH, HEIGHT))
    ms.setOutputDpi(96)
    ms.setExtent(QgsRectangle(0, 0, WIDTH, HEIGHT))
    ms.setFlag(QgsMapSettings.DrawLabeling, with_labels)
    job = QgsMapRendererSequentialJob(ms)
    start = time.perf_counter()
    job.start()
    job.waitForFinished()
    return time.perf_counter() - start, job.takeLabelingResults()


def overlaps(results):
    geoms = []
    for pos in results.allLabels():
        g = pos.labelGeometry if hasattr(pos, "labelGeometry") and not pos.labelGeometry.isEmpty() \
            else QgsGeometry.fromRect(pos.labelRect)
        geoms.append((g.boundingBox(), g))
    n = 0
    for i in range(len(geoms)):
        bi, gi = geoms[i]
        for j in range(i + 1, len(geoms)):
            bj, gj = geoms[j]
            if bi.intersects(bj) and gi.intersects(gj) and gi.intersection(gj).area() > 1e-9:
                n += 1
    return n


def main():
    points, lines = read_sites(sys.argv[1])
    app = QgsApplication([], False)
    app.initQgis()
    # Map y grows upward: the view's device rows are flipped.
    point_layer = make_layer("Point", [
        (QgsGeometry.fromPointXY(QgsPointXY(x, HEIGHT - y)), t) for x, y, t in points])
    line_layer = make_layer("LineString", [
        (QgsGeometry(QgsLineString([QgsPoint(x, HEIGHT - y) for x, y in pts])), t)
        for pts, t in lines])
    labelling(point_layer, QgsPalLayerSettings.AroundPoint)
    labelling(line_layer, QgsPalLayerSettings.Line)
    layers = [line_layer, point_layer]
    runs = int(os.environ.get("TARVIK_QGIS_RUNS", "1"))
    best, results = None, None
    for _ in range(runs):
        plain, _unused = render(layers, False)
        labelled, res = render(layers, True)
        t = max(labelled - plain, 0.0)
        if best is None or t < best:
            best, results = t, res
    placed = len(results.allLabels())
    print(f"{best:.6f} {placed} {overlaps(results)}")
    app.exitQgis()


if __name__ == "__main__":
    main()
