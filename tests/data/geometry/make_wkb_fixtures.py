#!/usr/bin/python3
"""Writes WKB fixtures with GDAL (OGR) and GEOS (shapely), in both byte orders, and a manifest
of what each must read as. Run from this folder: /usr/bin/python3 make_wkb_fixtures.py

Files: wkb/<name>.<tool>.<order>.wkb where tool is gdaliso (ISO type codes), gdalold (GDAL's
older variant: Z as the 0x80000000 flag) or geos (shapely 1.8, EWKB Z flag, no M), order le/be.
The test WKBFixtures.OursIsByteIdenticalToGdalIso checks that our writer produces exactly the
bytes of wkb/<name>.gdaliso.le.wkb; "make_wkb_fixtures.py --check" then shows that GDAL and
GEOS read those bytes back to the original geometry.
manifest.txt: per geometry its WKT, then one "c X Y Z M FLAGS" line per coordinate as this
system numbers them (flags: 1 part end, 2 island start, 3 end of the geometry), taken from OGR's
own reading of the geometry.
"""
from osgeo import ogr
from shapely import wkt as swkt, wkb as swkb

ogr.UseExceptions()

GEOMETRIES = [
    ("point", "POINT (1.5 2.5)"),
    ("point_z", "POINT Z (1 2 3)"),
    ("point_m", "POINT M (1 2 4)"),
    ("point_zm", "POINT ZM (1 2 3 4)"),
    ("line", "LINESTRING (0 0,10.5 0.25,20.125 -7)"),
    ("line_z", "LINESTRING Z (0 0 1,10.5 0.25 2,20.125 -7 3)"),
    ("line_zm", "LINESTRING ZM (0 0 1 10,10.5 0.25 2 20,20.125 -7 3 30)"),
    ("polygon", "POLYGON ((0 0,100 0,100 100,0 100,0 0),(10 10,10 20,20 20,10 10),(50 50,50 60,60 60,50 50))"),
    ("polygon_z", "POLYGON Z ((0 0 5,100 0 6,100 100 7,0 0 5),(10 10 1,10 20 1,20 20 1,10 10 1))"),
    ("multipoint", "MULTIPOINT ((1 2),(3 4),(5 6))"),
    ("multipoint_z", "MULTIPOINT Z ((1 2 3),(4 5 6))"),
    ("multiline", "MULTILINESTRING ((0 0,1 1),(5 5,6 5,7 8))"),
    ("multiline_m", "MULTILINESTRING M ((0 0 1,1 1 2),(5 5 3,6 5 4,7 8 5))"),
    ("multipolygon", "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,9 5,9 9,5 5),(6 6,6 7,7 7,6 6)))"),
    ("multipolygon_zm", "MULTIPOLYGON ZM (((0 0 1 2,1 0 1 2,1 1 1 2,0 0 1 2)),((5 5 0 0,9 5 0 0,9 9 0 0,5 5 0 0)))"),
]


def coords(g):
    n = g.GetPointCount()
    return [(g.GetX(i), g.GetY(i), g.GetZ(i) if g.Is3D() else 0.0,
             g.GetM(i) if g.IsMeasured() else 0.0) for i in range(n)]


def expected(g):
    """Coordinates with this system's flags, from OGR's structure of the geometry."""
    t = ogr.GT_Flatten(g.GetGeometryType())
    out = []
    if t == ogr.wkbPoint:
        return [coords(g)[0] + (3,)]
    if t == ogr.wkbLineString:
        cs = coords(g)
        return [c + (3 if i == len(cs) - 1 else 0,) for i, c in enumerate(cs)]
    if t == ogr.wkbMultiPoint:
        n = g.GetGeometryCount()
        return [coords(g.GetGeometryRef(i))[0] + (3 if i == n - 1 else 1,) for i in range(n)]
    if t == ogr.wkbMultiLineString:
        n = g.GetGeometryCount()
        for k in range(n):
            cs = coords(g.GetGeometryRef(k))
            for i, c in enumerate(cs):
                out.append(c + ((3 if k == n - 1 else 1) if i == len(cs) - 1 else 0,))
        return out
    polys = [g] if t == ogr.wkbPolygon else [g.GetGeometryRef(k) for k in range(g.GetGeometryCount())]
    for k, p in enumerate(polys):
        r = p.GetGeometryCount()
        for j in range(r):
            cs = coords(p.GetGeometryRef(j))
            for i, c in enumerate(cs):
                if i == 0 and j > 0:
                    f = 2
                elif i == len(cs) - 1:
                    f = 3 if (k == len(polys) - 1 and j == r - 1) else 1
                else:
                    f = 0
                out.append(c + (f,))
    return out


def main():
    with open("manifest.txt", "w") as m:
        for name, text in GEOMETRIES:
            g = ogr.CreateGeometryFromWkt(text)
            t = ogr.GT_Flatten(g.GetGeometryType())
            ftype = 0 if t == ogr.wkbPoint else 2 if t in (ogr.wkbPolygon, ogr.wkbMultiPolygon) else 1
            m.write("g %s %d %d %d %d\n" % (name, ftype, int(t == ogr.wkbMultiPoint), int(g.Is3D()),
                                            int(g.IsMeasured())))
            for c in expected(g):
                m.write("c %.17g %.17g %.17g %.17g %d\n" % c)
            for order, flag in (("le", ogr.wkbNDR), ("be", ogr.wkbXDR)):
                with open("wkb/%s.gdaliso.%s.wkb" % (name, order), "wb") as f:
                    f.write(g.ExportToIsoWkb(flag))
                with open("wkb/%s.gdalold.%s.wkb" % (name, order), "wb") as f:
                    f.write(g.ExportToWkb(flag))
                if not g.IsMeasured():
                    s = swkt.loads(text)
                    with open("wkb/%s.geos.%s.wkb" % (name, order), "wb") as f:
                        f.write(swkb.dumps(s, big_endian=(order == "be")))


def check():
    """GDAL and GEOS read the ISO little-endian bytes (= ours) back to the same geometry."""
    bad = 0
    for name, text in GEOMETRIES:
        with open("wkb/%s.gdaliso.le.wkb" % name, "rb") as f:
            data = f.read()
        if not ogr.CreateGeometryFromWkb(data).Equals(ogr.CreateGeometryFromWkt(text)):
            print("GDAL reads %s differently" % name)
            bad += 1
        if not ogr.CreateGeometryFromWkt(text).IsMeasured():
            if not swkb.loads(data).equals_exact(swkt.loads(text), 0):
                print("GEOS reads %s differently" % name)
                bad += 1
    print("checked %d geometries, %d differences" % (len(GEOMETRIES), bad))
    return bad


if __name__ == "__main__":
    import sys
    if "--check" in sys.argv:
        sys.exit(1 if check() else 0)
    main()
