#!/usr/bin/python3
"""Exports the page of the printing benchmark with QGIS's print layout, offscreen.

Arguments: [--labels] <dpi> <output PDF> <layer source>... Each layer source is what
QgsVectorLayer opens with the "ogr" provider (a shapefile, or "<GeoPackage>|layername=<name>").
With --labels every layer is labelled from its "name" field as the demo project's displays are
(polygons 7 pt, points 6 pt, dark grey), so the page places labels in its three maps as ours
does; without it the maps are drawn unlabelled.

The page is A4 portrait with 10 mm margins, laid out as the benchmark's frameset: the primary
map 140 x 207 mm top left, a secondary map 50 x 207 mm beside it, and below them a 70 mm strip
with the legend (70 mm), an overview map (60 mm) showing the primary map's extent, and in the
last 60 mm a north arrow above a 15 mm scale bar. Maps show all layers over their full extent,
filled light grey with black outlines.

Output (stdout, one line): "<seconds> <peak MB>": the time of QgsLayoutExporter.exportToPdf at
that resolution and the process's peak resident memory.
Needs python3-qgis (scripts/install-deps --bench); run with the system python3.
"""
import os
import resource
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.PyQt.QtGui import QColor, QFont  # noqa: E402
from qgis.core import (  # noqa: E402
    QgsApplication, QgsFillSymbol, QgsLayoutExporter, QgsLayoutItemLegend, QgsLayoutItemMap,
    QgsLayoutItemMapOverview, QgsLayoutItemPage, QgsLayoutItemPicture, QgsLayoutItemScaleBar, QgsLayoutPoint,
    QgsLayoutSize, QgsPalLayerSettings, QgsPrintLayout, QgsProject, QgsRectangle, QgsTextFormat, QgsUnitTypes,
    QgsVectorLayer, QgsVectorLayerSimpleLabeling,
)


def mm(x, y):
    return QgsLayoutPoint(x, y, QgsUnitTypes.LayoutMillimeters)


def size(w, h):
    return QgsLayoutSize(w, h, QgsUnitTypes.LayoutMillimeters)


def map_item(layout, layers, extent, x, y, w, h):
    item = QgsLayoutItemMap(layout)
    item.attemptMove(mm(x, y))
    item.attemptResize(size(w, h))
    item.setLayers(layers)
    item.setExtent(extent)
    item.setFrameEnabled(True)
    layout.addLayoutItem(item)
    return item


def label(layer, points):
    text = QgsTextFormat()
    text.setFont(QFont("Liberation Sans"))
    text.setSize(points)
    text.setColor(QColor(40, 40, 40))
    settings = QgsPalLayerSettings()
    settings.fieldName = "name"
    settings.setFormat(text)
    layer.setLabeling(QgsVectorLayerSimpleLabeling(settings))
    layer.setLabelsEnabled(True)


def main():
    args = sys.argv[1:]
    labels = bool(args) and args[0] == "--labels"
    if labels:
        args = args[1:]
    dpi, out, sources = int(args[0]), args[1], args[2:]
    app = QgsApplication([], False)
    app.initQgis()
    project = QgsProject.instance()
    layers = []
    for i, source in enumerate(sources):
        layer = QgsVectorLayer(source, f"Layer {i + 1}", "ogr")
        if not layer.isValid():
            raise SystemExit(f"cannot open {source}")
        if layer.geometryType() == 2:
            layer.renderer().setSymbol(QgsFillSymbol.createSimple(
                {"color": "220,220,220", "outline_color": "0,0,0", "outline_width": "0.1"}))
        if labels:
            label(layer, 7 if layer.geometryType() == 2 else 6)
        project.addMapLayer(layer)
        layers.append(layer)
    extent = QgsRectangle(layers[0].extent())
    for layer in layers[1:]:
        extent.combineExtentWith(layer.extent())

    layout = QgsPrintLayout(project)
    layout.initializeDefaults()  # one A4 page, landscape
    layout.pageCollection().page(0).setPageSize("A4", QgsLayoutItemPage.Portrait)
    primary = map_item(layout, layers, extent, 10, 10, 140, 207)
    map_item(layout, layers, extent, 150, 10, 50, 207)
    wide = QgsRectangle(extent)
    wide.scale(10)
    overview = map_item(layout, layers, wide, 80, 217, 60, 70)
    frame = QgsLayoutItemMapOverview("primary", overview)
    frame.setLinkedMap(primary)
    overview.overviews().addOverview(frame)
    legend = QgsLayoutItemLegend(layout)
    legend.setLinkedMap(primary)
    legend.setTitle("Legend")
    legend.attemptMove(mm(10, 217))
    legend.attemptResize(size(70, 70))
    legend.setResizeToContents(False)
    layout.addLayoutItem(legend)
    bar = QgsLayoutItemScaleBar(layout)
    bar.setLinkedMap(primary)
    bar.applyDefaultSize()
    bar.attemptMove(mm(140, 272))
    layout.addLayoutItem(bar)
    arrow = QgsLayoutItemPicture(layout)
    for folder in QgsApplication.svgPaths():
        path = os.path.join(folder, "arrows", "NorthArrow_02.svg")
        if os.path.exists(path):
            arrow.setPicturePath(path)
            break
    arrow.setLinkedMap(primary)
    arrow.attemptMove(mm(140, 217))
    arrow.attemptResize(size(60, 55))
    layout.addLayoutItem(arrow)

    settings = QgsLayoutExporter.PdfExportSettings()
    settings.dpi = dpi
    exporter = QgsLayoutExporter(layout)
    start = time.perf_counter()
    result = exporter.exportToPdf(out, settings)
    seconds = time.perf_counter() - start
    if result != QgsLayoutExporter.Success:
        raise SystemExit(f"export failed: {result}")
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"{seconds:.6f} {peak:.1f}", flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()
