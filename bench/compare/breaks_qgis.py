#!/usr/bin/python3
"""Class breaks of a list of values with QGIS's quantile and Jenks classification, offscreen.

Arguments: <values file> <classes>. The file holds one value per line (one line per feature).
Each method is timed on the whole list, best of TARVIK_PEER_RUNS runs (default 3).
Output (stdout, one line): "<quantile seconds> <jenks seconds> <jenks sample size>"; QGIS's Jenks
works on a random sample of at most 3000 of the values (its built-in limit).
Needs python3-qgis (scripts/install-deps --bench); run with the system python3.
"""
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import QgsApplication, QgsClassificationJenks, QgsClassificationQuantile  # noqa: E402

path, classes = sys.argv[1], int(sys.argv[2])
with open(path) as f:
    values = [float(line) for line in f if line.strip()]
app = QgsApplication([], False)
app.initQgis()
runs = int(os.environ.get("TARVIK_PEER_RUNS", "3"))


def best(method):
    seconds = None
    for _ in range(runs):
        start = time.perf_counter()
        ranges = method.classes(values, classes)
        took = time.perf_counter() - start
        if not ranges:
            raise SystemExit("no classes from " + type(method).__name__)
        seconds = took if seconds is None else min(seconds, took)
    return seconds


jenks = QgsClassificationJenks()
print("%.6f %.6f %d" % (best(QgsClassificationQuantile()), best(jenks), min(len(values), 3000)))
app.exitQgis()
