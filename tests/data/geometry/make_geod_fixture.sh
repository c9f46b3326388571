#!/bin/sh
# Great-circle distances on the sphere R = 6378137 m from PROJ's geod, for the geodesic metrics
# of the geometry record. Run from this folder: sh make_geod_fixture.sh
# Input lines: lon1 lat1 lon2 lat2 (degrees); output lines: lon1 lat1 lon2 lat2 distance_m.
set -e
cat > geod_sphere.in <<'IN'
0 0 1 0
0 0 0 1
10 45 11 46
-120.5 35.25 -70.75 41.5
179.5 -10 -179.5 10
2.35 48.85 139.7 35.7
0 89 180 89
-45 -60 135 60
12.5 0.001 12.5000001 0.0010001
IN
while read lon1 lat1 lon2 lat2; do
  d=$(echo "$lat1 $lon1 $lat2 $lon2" | geod +a=6378137 +b=6378137 -I -f %.9f -F %.6f | awk '{print $3}')
  echo "$lon1 $lat1 $lon2 $lat2 $d"
done < geod_sphere.in > geod_sphere.txt
rm geod_sphere.in
