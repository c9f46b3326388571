#!/usr/bin/python3
"""Selection by location with GEOS (python3-shapely) on the geometries bench_selection writes.

Input: the file given as the only argument, one geometry a line:
    P <wkt>    a parcel (the candidates of proximity and the selected areas)
    W <wkt>    a well (the candidates of containment)
    S <index>  the index (0-based, among the parcels) of a selected parcel
    B <buffer> the proximity distance
Each side builds its STRtree once (the bench's own classes keep their R-tree in the project
database), then, timed:
  - proximity: for every selected parcel the parcels within the buffer (the tree's candidates
    from the box widened by the buffer, then distance <= buffer), as one set of indexes;
  - containment: for every selected parcel the wells within it.
Output (stdout, one line): "<proximity seconds> <parcels found> <containment seconds> <wells
found>", each time the best of three runs. Run with the system python3.
"""
import sys
import time

from shapely import wkt
from shapely.strtree import STRtree

parcels, wells, selected, buffer = [], [], [], 0.0
with open(sys.argv[1], encoding="ascii") as f:
    for row in f:
        kind, value = row.rstrip("\n").split(" ", 1)
        if kind == "P":
            parcels.append(wkt.loads(value))
        elif kind == "W":
            wells.append(wkt.loads(value))
        elif kind == "S":
            selected.append(int(value))
        elif kind == "B":
            buffer = float(value)

# Shapely 1.8 answers geometries; their ids lead back to the indexes.
parcel_index = {id(g): i for i, g in enumerate(parcels)}
well_index = {id(g): i for i, g in enumerate(wells)}
parcel_tree = STRtree(parcels)
well_tree = STRtree(wells)


def proximity():
    found = set()
    for s in selected:
        g = parcels[s]
        minx, miny, maxx, maxy = g.bounds
        box = wkt.loads("POLYGON ((%r %r,%r %r,%r %r,%r %r,%r %r))" % (
            minx - buffer, miny - buffer, maxx + buffer, miny - buffer, maxx + buffer, maxy + buffer,
            minx - buffer, maxy + buffer, minx - buffer, miny - buffer))
        for c in parcel_tree.query(box):
            i = parcel_index[id(c)]
            if i not in found and g.distance(c) <= buffer:
                found.add(i)
    return len(found)


def containment():
    found = set()
    for s in selected:
        g = parcels[s]
        for c in well_tree.query(g):
            i = well_index[id(c)]
            if i not in found and c.within(g):
                found.add(i)
    return len(found)


def best(run):
    times, count = [], 0
    for _ in range(3):
        t0 = time.perf_counter()
        count = run()
        times.append(time.perf_counter() - t0)
    return min(times), count


p_time, p_count = best(proximity)
c_time, c_count = best(containment)
print("%.6f %d %.6f %d" % (p_time, p_count, c_time, c_count))
