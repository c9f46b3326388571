#!/usr/bin/python3
"""Reads one window of a raster with GDAL at a given output size, as a map view draws it.

Arguments: <raster> <x> <y> <width> <height> <buffer width> <buffer height>. The window (in the
raster's pixels) is read with ReadRaster and the buffer size, so that GDAL picks the overview
that fits and resamples to the buffer, the file opened anew in each run.

Output (stdout, one line): "<seconds>": the best of three runs. Needs python3-gdal; run with the
system python3.
"""
import sys
import time

from osgeo import gdal


def main():
    gdal.UseExceptions()
    path = sys.argv[1]
    x, y, w, h, bw, bh = (int(v) for v in sys.argv[2:8])
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        dataset = gdal.Open(path)
        dataset.ReadRaster(x, y, w, h, buf_xsize=bw, buf_ysize=bh)
        dataset = None
        best = min(best, time.perf_counter() - start)
    print(best)


if __name__ == "__main__":
    main()
