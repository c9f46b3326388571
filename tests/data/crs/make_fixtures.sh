#!/bin/sh
# Regenerates the reference coordinates of the projection tests with PROJ's command-line
# tools (Debian package proj-bin). Each proj_*.txt line is "lon lat x y" (degrees, metres),
# the first line names the PROJ definition used. The geod_*.txt files hold sphere geodesics.
set -e
cd "$(dirname "$0")"

grid() { # lon_min lon_max lon_step lat_min lat_max lat_step
    awk -v a="$1" -v b="$2" -v s="$3" -v c="$4" -v d="$5" -v t="$6" 'BEGIN {
        for (lon = a; lon <= b + 1e-9; lon += s) for (lat = c; lat <= d + 1e-9; lat += t)
            printf "%.6f %.6f\n", lon, lat }'
}

make() { # name "proj definition" grid-args...
    name=$1; def=$2; shift 2
    grid "$@" > /tmp/fixture_in.$$
    proj -f %.6f $def < /tmp/fixture_in.$$ | paste -d' ' /tmp/fixture_in.$$ - |
        awk -v d="$def" 'BEGIN { print "# " d } { print $1, $2, $3, $4 }' > "proj_$name.txt"
    rm -f /tmp/fixture_in.$$
}

make eqc "+proj=eqc +lat_ts=30 +lat_0=0 +lon_0=10 +x_0=1000 +y_0=2000 +ellps=WGS84" -170 170 17 -89 89 11
make merc "+proj=merc +lat_ts=20 +lon_0=-60 +x_0=500000 +y_0=-100000 +ellps=WGS84" -230 110 17 -85 85 8.5
make webmerc "+proj=webmerc +ellps=WGS84" -180 180 18 -85 85 8.5
make tmerc "+proj=tmerc +approx +lat_0=49 +lon_0=-2 +k_0=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy" -8 4 0.75 49 61 0.75
make tmerc_wide "+proj=tmerc +approx +lat_0=0 +lon_0=9 +k_0=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84" 0 18 1 -80 84 4
# PROJ takes the spherical northing through an arc cosine that loses half its digits on the
# equator (0.3 m at 80 degrees from the central meridian); the grid leaves the equator out.
make tmerc_sphere "+proj=tmerc +lat_0=10 +lon_0=0 +k_0=0.9999 +x_0=0 +y_0=0 +R=6371000" -80 80 10 -75 75 10
make utm33s "+proj=utm +approx +zone=33 +south +ellps=WGS84" 12 18 0.5 -80 0 4
make mill "+proj=mill +lon_0=20 +x_0=100 +y_0=200 +R=6378137" -150 190 20 -90 90 10

# Sphere geodesics on the sphere of radius 6378137: "lat1 lon1 lat2 lon2 az12 dist".
awk 'BEGIN { srand(7); for (i = 0; i < 40; i++) {
    printf "%.6f %.6f %.6f %.6f\n", rand()*170-85, rand()*360-180, rand()*170-85, rand()*360-180 } }' \
    > /tmp/geod_in.$$
geod -I -f %.10f -F %.6f +a=6378137 +b=6378137 < /tmp/geod_in.$$ | paste -d' ' /tmp/geod_in.$$ - |
    awk '{ print $1, $2, $3, $4, $5, $7 }' > geod_inverse.txt
# Direct problem: "lat1 lon1 az12 dist lat2 lon2".
awk 'BEGIN { srand(11); for (i = 0; i < 40; i++) {
    printf "%.6f %.6f %.6f %.3f\n", rand()*160-80, rand()*360-180, rand()*360-180, rand()*9000000+1 } }' \
    > /tmp/geod_in.$$
geod -f %.10f +a=6378137 +b=6378137 < /tmp/geod_in.$$ | paste -d' ' /tmp/geod_in.$$ - |
    awk '{ print $1, $2, $3, $4, $5, $6 }' > geod_direct.txt
rm -f /tmp/geod_in.$$
