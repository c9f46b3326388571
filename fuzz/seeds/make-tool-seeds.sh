#!/bin/sh
# The seed inputs of kml_file, jpeg_file, mid_file, jpg_import, serial_lines and
# shell_thumbnail, the kept TIFF whose BitsPerSample is a DOUBLE and the kept KML shapes of
# many folders, attributes and digits, made by other tools
# (ogr2ogr, ImageMagick, exiftool, gpsbabel, Python's struct) and the test fixtures they made; a choice byte leads where the
# target reads one. Run from anywhere; writes into fuzz/corpus and fuzz/regressions. The
# corpora kept in the tree are these seeds merged with what fuzzing found (scripts/fuzz T merge).
set -e
cd "$(dirname "$0")/.."
fx=../tests/fixtures/formats
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p corpus/kml_file corpus/jpeg_file corpus/mid_file corpus/jpg_import corpus/serial_lines regressions/tiff_file \
  regressions/kml_file

# KML (choice byte 0) written by ogr2ogr, also cut short; KMZ archives (choice byte 1).
for k in places.kml places_libkml.kml; do { printf '\000'; cat "$fx/kml/$k"; } >corpus/kml_file/$k; done
{ printf '\000'; head -c 6000 "$fx/kml/trail.kml"; } >corpus/kml_file/trail-cut.kml
for k in places.kmz image_first.kmz; do { printf '\001'; cat "$fx/kml/$k"; } >corpus/kml_file/$k; done
{ printf '\001'; cat "$fx/exchange/places.kmz"; } >corpus/kml_file/linked-layer.kmz

# KML shapes that cost the import minutes or hours (choice byte 0 a KML file, 1 a KMZ archive):
# folders nested 1,000 deep; 50 folders each holding a folder "f"; a tag of 100,000
# attributes; a coordinate of a million digits; one of 1e400.
/usr/bin/python3 <<'PY'
import io, zipfile
head = '<?xml version="1.0" encoding="UTF-8"?>\n<kml xmlns="http://www.opengis.net/kml/2.2"><Document>\n'
tail = '</Document></kml>\n'
pm = '<Placemark><name>p</name><Point><coordinates>1,2</coordinates></Point></Placemark>'
def put(name, body, kmz=False):
    data = (head + body + tail).encode()
    if kmz:
        packed = io.BytesIO()
        with zipfile.ZipFile(packed, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            z.writestr(zipfile.ZipInfo("doc.kml", (2026, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
        data = packed.getvalue()
    open("regressions/kml_file/" + name, "wb").write(bytes([1 if kmz else 0]) + data)
put("folders-nested-1000-deep.kml", "<Folder><name>f</name>\n" * 1000 + pm + "</Folder>" * 1000 + "\n")
put("folders-50-parents-each-holding-f.kml",
    "".join("<Folder><name>p%d</name><Folder><name>f</name></Folder></Folder>\n" % i for i in range(50)) + pm + "\n")
put("tag-of-100000-attributes.kmz", "<Placemark" + "".join(' a%d="1"' % i for i in range(100000)) + "><name>q</name></Placemark>\n", True)
put("coordinate-of-a-million-digits.kmz",
    pm + "<Placemark><name>q</name><Point><coordinates>10," + "9" * 1000000 + "</coordinates></Point></Placemark>\n", True)
put("coordinate-1e400.kml", pm + "<Placemark><name>q</name><Point>\n<coordinates>1e400,2</coordinates></Point></Placemark>\n")
PY

# JPEG streams by ImageMagick: baseline, progressive, grey, CMYK, 4:2:2; each a choice byte.
convert -size 24x16 gradient:red-blue -quality 80 "$tmp/base.jpg"
convert -size 24x16 gradient:red-blue -interlace Plane "$tmp/prog.jpg"
convert -size 17x9 gradient: -colorspace Gray "$tmp/grey.jpg"
convert -size 16x16 gradient:yellow-green -colorspace CMYK "$tmp/cmyk.jpg"
convert -size 20x12 gradient:green-white -sampling-factor 4:2:2 "$tmp/s422.jpg"

# Interchange files with their table by ogr2ogr, and the exchange fixture (key byte, .mif, NUL, .mid).
cat >"$tmp/mid.csv" <<'CSV'
Name,Kind,Height,WKT
"Main St",road,12.5,"LINESTRING (0 0,1 1,2 0)"
"Park, ""north""",park,-3,"POLYGON ((0 0,10 0,10 10,0 10,0 0))"
Well,point,0,"POINT (3 4)"
CSV
ogr2ogr -f "MapInfo File" -dsco FORMAT=MIF "$tmp/roads.mif" "$tmp/mid.csv" -oo GEOM_POSSIBLE_NAMES=WKT \
  -oo KEEP_GEOM_COLUMNS=NO -oo AUTODETECT_TYPE=YES

# Photographs tagged by exiftool (the GPX fixtures, and one south-west with altitude and orientation).
cp "$fx/gpx/tagged.jpg" "$fx/gpx/untagged.jpg" corpus/jpg_import/
convert -size 32x24 gradient:orange-navy "$tmp/sw.jpg"
exiftool -q -overwrite_original -GPSLatitude=33.4569 -GPSLatitudeRef=S -GPSLongitude=70.6483 -GPSLongitudeRef=W \
  -GPSAltitude=520 -GPSAltitudeRef=0 -Orientation#=6 "$tmp/sw.jpg"
cp "$tmp/sw.jpg" corpus/jpg_import/south-west.jpg

# NMEA sentences by gpsbabel from the GPX fixture, with LF, CR LF and CR line ends in pieces of
# 1, 97 and 4081 bytes, and after a run of bytes without a line end (a wrong baud rate).
gpsbabel -i gpx -f "$fx/gpx/walk.gpx" -o nmea -F "$tmp/walk.nmea"

/usr/bin/python3 - "$tmp" <<'PY'
import struct, sys
tmp = sys.argv[1]
def put(path, data):
    open(path, "wb").write(data)
for name, choice in [("base", 0), ("prog", 5), ("grey", 10), ("cmyk", 15), ("s422", 4)]:
    put("corpus/jpeg_file/" + name, bytes([choice]) + open(tmp + "/" + name + ".jpg", "rb").read())
mif = open(tmp + "/roads.mif", "rb").read()
mid = open(tmp + "/roads.mid", "rb").read()
for key in (0, 1, 2):
    put("corpus/mid_file/roads-key%d" % key, bytes([key]) + mif + b"\0" + mid)
fx = "../tests/fixtures/formats/exchange/"
put("corpus/mid_file/streets", bytes([1]) + open(fx + "streets.mif", "rb").read() + b"\0" + open(fx + "streets.mid", "rb").read())
nmea = open(tmp + "/walk.nmea", "rb").read()
put("corpus/serial_lines/walk-pieces-1", bytes([0]) + nmea)
put("corpus/serial_lines/walk-crlf-pieces-97", bytes([6]) + nmea.replace(b"\n", b"\r\n"))
put("corpus/serial_lines/walk-cr-only", bytes([255]) + nmea.replace(b"\n", b"\r"))
noise = bytes(b for b in ((i * 37 + 11) % 256 for i in range(6000)) if b not in (10, 13))
put("corpus/serial_lines/noise-then-walk", bytes([40]) + noise + b"\r\n" + nmea)
# A one-pixel grey TIFF whose BitsPerSample is typed DOUBLE and holds 1e300.
entries = [(256, 3, 1, 1), (257, 3, 1, 1), (258, 12, 1, None), (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, 1, None),
           (278, 3, 1, 1), (279, 4, 1, 1)]
after = 8 + 2 + 12 * len(entries) + 4
out = bytearray(b"II*\0" + struct.pack("<IH", 8, len(entries)))
for tag, typ, count, value in entries:
    value = after if tag == 258 else after + 8 if tag == 273 else value
    out += struct.pack("<HHII", tag, typ, count, value)
out += struct.pack("<I", 0) + struct.pack("<d", 1e300) + b"\x80"
put("regressions/tiff_file/bits-per-sample-double-1e300.tif", bytes(out))
PY

# Shell thumbnails (shell_thumbnail): the picture loader's fixtures (ImageMagick, netpbm) under
# the extension the first byte chooses and a side byte of 48 (64 pixels); the Targa also with
# no extension (known by content), and a text under ".dat" (the extension tile).
lf=../tests/fixtures/raster/loader
mkdir -p corpus/shell_thumbnail
for pair in 0:picture-cmyk.jpg 1:picture-rle.bmp 2:picture.tga 3:picture.png 4:picture.gif 5:picture.tif \
  6:picture.pcx 7:picture.ppm 8:picture.sgi 9:picture.psd 10:picture.tga; do
  choice=${pair%%:*} file=${pair#*:}
  { printf "\\$(printf %03o "$choice")\\060"; cat "$lf/$file"; } >"corpus/shell_thumbnail/$choice-$file"
done
{ printf '\013\060'; echo "notes of a field trip"; } >corpus/shell_thumbnail/11-notes.dat
