#!/usr/bin/env bash
# Makes the pictures of docs/guide.md again: builds the program and the demo project, starts the
# program under a private Xvfb display on a fresh copy of the demo for each task of the guide,
# does the task as a user would (xdotool clicks and keys, the automation socket where the guide
# uses it) and saves one picture per task into docs/images, scaled down with ImageMagick.
#
#   tools/docs/make-screenshots.sh [BUILD_DIR] [TASK...]
#
# BUILD_DIR defaults to build/; TASK names one or more of the tasks below (all by default).
# Clicks are at fixed places of a 1100 x 720 main window with its side pages open: a task whose
# window moved stops with the picture of the screen it found in $work/failed-TASK.png.
# Needs xvfb, xdotool, imagemagick, socat, gdal-bin and exiftool (scripts/install-deps).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${1:-$root/build}
shift || true
tasks=("$@")
out=$root/docs/images
mkdir -p "$out"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_UNITY=ON >/dev/null
fi
cmake --build "$build" --target tarvik-gis tarvik_demo >/dev/null
program=$build/src/tarvik-gis
work=$(mktemp -d /tmp/tarvik-shots.XXXXXX)
echo "working in $work"

# A display of our own: Xvfb picks a free number and writes it to the descriptor.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1800x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 number <&"$fd" || {
  echo "Xvfb did not start" >&2
  exit 1
}
export DISPLAY=:$number
program_pid=
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# ---- the program ----

# Starts the program on a fresh copy of the demo with settings of its own; sets $main to its
# main window and $socket to its automation socket.
start() {
  local home=$work/home-$1
  rm -rf "$home" "$work/demo-$1"
  mkdir -p "$home/config" "$home/runtime"
  chmod 700 "$home/runtime"
  cp -r "$build/demo" "$work/demo-$1"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=xcb \
    "$program" "$work/demo-$1/demo.map" >"$work/$1.log" 2>&1 &
  program_pid=$!
  socket=$home/runtime/tarvik-gis/automation
  main=$(xdotool search --sync --onlyvisible --name '^Tarvik GIS .*demo' | head -n 1)
  xdotool windowmove "$main" 0 0 windowsize "$main" 1100 720
  settle
  # The side pages open (the tab at the right edge of the map window).
  click 1059 76
  settle
}

stop() {
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}

# Waits until the screen stops changing (the map drawn, the windows laid out), at most 30 s.
settle() {
  local tries
  sleep 0.5
  for ((tries = 0; tries < 60; tries++)); do
    import -window root "$work/a.png"
    sleep 0.4
    import -window root "$work/b.png"
    [ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)" = 0 ] && return
  done
}

click() { xdotool mousemove "$1" "$2" click "${3:-1}"; sleep 0.4; }
# A click at X, Y inside window W.
click_in() { xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"; sleep 0.4; }
# The window that has the keyboard: the dialog just opened.
front() { sleep 1; xdotool getwindowfocus -f; }
park_info_window() {
  local w
  for w in $(xdotool search --onlyvisible --name "^Info"); do xdotool windowmove "$w" 1104 0 windowsize "$w" 600 720; done
}

# Calls of the automation socket, one JSON-RPC request per line; prints the responses.
rpc() { printf '%s\n' "$@" | socat -t 5 - "UNIX-CONNECT:$socket"; }
# The active map through the socket: handle 2 in the calls that follow in the same rpc.
map_calls=('{"jsonrpc":"2.0","id":1,"method":"CreateObject","params":{"ProgID":"Tarvik5.Application"}}'
  '{"jsonrpc":"2.0","id":2,"method":"IApplication.ActiveMap","params":{"this":{"handle":1}}}')
# Zooms the map to the country of the ISO code KEY (tagged when TAG is true), then waits.
zoom_to() {
  rpc "${map_calls[@]}" \
    '{"jsonrpc":"2.0","id":3,"method":"IMap.ZoomToEntity","params":{"this":{"handle":2},"View":"","Display":"Countries","Key":"'"$1"'","Tag":'"${2:-false}"',"RemoveTags":true,"MinScale":0}}' >/dev/null
  settle
}

# ---- pictures ----

# Writes the picture IN as docs/images/NAME.png: at most 900 pixels wide, in 256 colours.
save() {
  convert "$1" -resize '900x>' +dither -colors 256 -strip -define png:compression-level=9 "$out/$2.png"
  echo "$out/$2.png"
}
# The screen cropped to GEOMETRY, the pointer out of the way (left where it is with "here").
shot() {
  if [ "${3:-}" != here ]; then
    xdotool mousemove 1790 890
    sleep 0.3
  fi
  import -window root -crop "$2" +repage "$work/full.png"
  save "$work/full.png" "$1"
}
# The window W alone (a dialog).
window_shot() {
  xdotool mousemove 1790 890
  sleep 0.3
  import -window "$2" "$work/full.png"
  save "$work/full.png" "$1"
}

# ---- the tasks of the guide ----

# Open a project: the program's own picture of its started window, once the map is drawn.
task_open() {
  cp -r "$build/demo" "$work/demo-open"
  HOME=$work QT_QPA_PLATFORM=xcb "$program" --screenshot "$work/open.png" "$work/demo-open/demo.map" >/dev/null
  save "$work/open.png" open-project
}

# Identify: the Info tool, a click on Australia (in the middle of the map); the information
# window beside the map.
task_identify() {
  start identify
  zoom_to AUS
  click 20 118
  click 428 375
  settle
  park_info_window
  settle
  shot identify "1704x720+0+0"
  stop
}

# Style and label: the display page, "Properties..." of the cities, the "Labels" page.
task_style() {
  start style
  click 1086 145
  click 930 259 3
  click 1000 270
  local dialog
  dialog=$(front)
  click_in "$dialog" 188 23
  window_shot style-labels "$dialog"
  xdotool key Escape
  stop
}

# A thematic map: a range query of the countries by population in three equal counts.
task_thematic() {
  start thematic
  click 293 8
  click 358 30
  click 550 30
  local chooser dialog
  chooser=$(front)
  click_in "$chooser" 82 46
  click_in "$chooser" 312 21
  dialog=$(front)
  xdotool type Population
  click_in "$dialog" 41 165
  click_in "$dialog" 234 24
  click_in "$dialog" 352 57
  click_in "$dialog" 119 80
  click_in "$dialog" 306 24
  # Without breaks yet, "Recalc" offers its methods.
  click_in "$dialog" 580 56
  click_in "$dialog" 620 100
  sleep 1
  window_shot thematic-ranges "$dialog"
  click_in "$dialog" 506 506
  settle
  stop
}

# Edit geometry: the edit-vertex mode of the capture tool, Australia's south-west corner
# dragged; the capture bar offers "Undo Move vertex". Should a click still be lost, the task is
# tried again until the bar offers the undo.
task_edit() {
  local attempt pick
  for ((attempt = 0; attempt < 5; attempt++)); do
    start edit
    zoom_to AUS
    click 20 185 3
    sleep 0.5
    click 124 169
    sleep 0.5
    # The capture bar may still be open: its closing click would be lost for the map. The
    # pick is clicked again until the outline shows it.
    xdotool key Escape
    sleep 0.5
    import -window root "$work/unpicked.png"
    for ((pick = 0; pick < 3; pick++)); do
      click 147 490
      # The pointer waits off the map: resting on it would bring up the hover tag.
      xdotool mousemove 500 8
      settle
      [ "$(compare -metric AE "$work/unpicked.png" "$work/b.png" null: 2>&1 || true)" = 0 ] || break
    done
    # The map reads the mode the pointer brings in on its next tick (100 ms).
    xdotool mousemove 148 486
    sleep 0.3
    xdotool mousedown 1
    sleep 0.3
    xdotool mousemove 160 500
    sleep 0.2
    xdotool mousemove 190 540
    sleep 0.3
    xdotool mouseup 1
    settle
    click 20 185 3
    sleep 1
    # The bar is too narrow for "Undo Move vertex": its extension shows it.
    click 244 169
    sleep 1
    import -window root -crop 1100x720+0+0 +repage "$work/full.png"
    stop
    # The extension's row holds text only when there is something to undo.
    if [ "$(convert "$work/full.png" -crop 180x14+55+188 -format '%[fx:standard_deviation > 0.05]' info:)" = 1 ]; then
      save "$work/full.png" edit-undo
      return
    fi
  done
  return 1
}

# Import a shapefile made by ogr2ogr: three routes across South America.
task_import() {
  cat >"$work/routes.geojson" <<'EOF'
{"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Lima - Buenos Aires"},"geometry":{"type":"LineString","coordinates":[[-77.04,-12.05],[-68.15,-16.5],[-58.38,-34.6]]}},
{"type":"Feature","properties":{"name":"Bogota - Rio de Janeiro"},"geometry":{"type":"LineString","coordinates":[[-74.07,4.71],[-60.02,-3.12],[-43.2,-22.9]]}},
{"type":"Feature","properties":{"name":"Santiago - Sao Paulo"},"geometry":{"type":"LineString","coordinates":[[-70.67,-33.45],[-57.64,-25.3],[-46.63,-23.55]]}}
]}
EOF
  rm -f "$work"/routes.{shp,shx,dbf,prj,cpg}
  ogr2ogr -f "ESRI Shapefile" "$work/routes.shp" "$work/routes.geojson" -a_srs EPSG:4326 -lco ENCODING=UTF-8
  start import
  click 35 8
  click 75 163
  front >/dev/null
  xdotool type "$work/routes.shp"
  xdotool key Return
  local dialog
  dialog=$(front)
  click_in "$dialog" 34 102
  click_in "$dialog" 460 363
  xdotool type name
  sleep 0.5
  window_shot import-shapefile "$dialog"
  click_in "$dialog" 502 537
  settle
  stop
}

# Print: the print preview of the page.
task_print() {
  start print
  click 238 42
  settle
  shot print-preview "1100x720+0+0"
  stop
}

# The database manager: the countries' table, then SQL over it.
task_tables() {
  start tables
  click 368 42
  settle
  click 11 74
  click 31 172
  click 96 200
  settle
  click 640 79
  click 700 200
  xdotool type --delay 5 "SELECT continent, COUNT(*) AS countries, SUM(pop_est) AS population FROM f_countries GROUP BY continent ORDER BY population DESC"
  click 352 106
  settle
  shot database-sql "1100x720+0+0"
  stop
}

# GPS: the simulated receiver followed on the map.
task_gps() {
  start gps
  rpc "${map_calls[@]}" '{"jsonrpc":"2.0","id":3,"method":"IMap.Scale","params":{"this":{"handle":2},"value":30000000}}' >/dev/null
  settle
  click 293 8
  click 315 52
  click 500 52
  local dialog
  dialog=$(front)
  click_in "$dialog" 246 21
  xdotool key End Return
  sleep 0.5
  click_in "$dialog" 248 166
  click 293 8
  click 315 52
  click 518 73
  sleep 8
  shot gps "1100x720+0+0"
  stop
}

# Photographs and documents: a geotagged photograph (ImageMagick, exiftool) imported as a point
# with its photograph, the point tagged, the map window's "Photos" page.
task_photos() {
  convert -size 640x480 gradient:'#87ceeb-#2e8b57' -font "$(fc-match sans -f '%{file}')" -fill white \
    -pointsize 48 -gravity center -annotate 0 'Oslo harbour' "$work/oslo.jpg"
  exiftool -q -overwrite_original -GPSLatitude=59.9075 -GPSLatitudeRef=N -GPSLongitude=10.7375 \
    -GPSLongitudeRef=E -DateTimeOriginal='2026:06:21 12:00:00' "$work/oslo.jpg"
  start photos
  click 35 8
  click 75 163
  front >/dev/null
  xdotool type "$work/oslo.jpg"
  xdotool key Return
  settle
  # The import zooms to the new point, in the middle of the map.
  click 428 376
  rpc "${map_calls[@]}" '{"jsonrpc":"2.0","id":3,"method":"IMap.Scale","params":{"this":{"handle":2},"value":3000000}}' >/dev/null
  settle
  click 1086 321
  settle
  shot photos "1100x720+0+0"
  stop
}

# The automation socket: a script zooms to Brazil and tags it.
task_automation() {
  start automation
  rpc "${map_calls[@]}" \
    '{"jsonrpc":"2.0","id":3,"method":"IMap.ZoomToEntity","params":{"this":{"handle":2},"View":"","Display":"Countries","Key":"BRA","Tag":true,"RemoveTags":true,"MinScale":0}}' \
    '{"jsonrpc":"2.0","id":4,"method":"IMap.Scale","params":{"this":{"handle":2}}}' | tee "$work/automation.txt"
  settle
  shot automation "1100x720+0+0"
  stop
}

all=(open identify style thematic edit import print tables gps photos automation)
[ ${#tasks[@]} -gt 0 ] || tasks=("${all[@]}")
for t in "${tasks[@]}"; do
  echo "== $t"
  if ! "task_$t"; then
    import -window root "$work/failed-$t.png" || true
    stop
    echo "task $t failed: see $work/failed-$t.png" >&2
    exit 1
  fi
done
