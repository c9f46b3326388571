#!/bin/sh
# Draws the map-tool cursors (resources/cursors) and the navigation and selection button
# pictures (resources/toolbuttons) with ImageMagick. Run from the repository root:
#     sh tools/cursors/make-cursors.sh
# Each cursor is 32 x 32 with a transparent background: a pointer (hot spot at its tip, 1,1) or
# a cross hair (hot spot 15,15) and a badge in the lower right that names the tool. The hot
# spots are kept in src/app/MapCursors.cpp.
set -e
C=resources/cursors
B=resources/toolbuttons
mkdir -p "$C" "$B"

ARROW="fill black stroke white stroke-width 1 polygon 1,1 1,18 5,14 8,21 11,20 8,13 13,13"
CROSS="stroke black stroke-width 1 line 15,2 15,12 line 15,18 15,28 line 2,15 12,15 line 18,15 28,15 stroke white line 16,2 16,12 line 16,18 16,28 line 2,16 12,16 line 18,16 28,16"
PLUS="stroke black stroke-width 2 line 24,19 24,29 line 19,24 29,24"
MINUS="stroke black stroke-width 2 line 19,24 29,24"
SOLIDRECT="fill none stroke blue stroke-width 2 rectangle 15,15 29,27"
DOTRECT="fill none stroke blue stroke-width 2 stroke-dasharray 2 2 rectangle 15,15 29,27"
SOLIDCIRC="fill none stroke blue stroke-width 2 circle 22,21 22,28"
DOTCIRC="fill none stroke blue stroke-width 2 stroke-dasharray 2 2 circle 22,21 22,28"
SOLIDPOLY="fill none stroke blue stroke-width 2 polygon 15,18 24,14 30,22 25,29 16,27"
DOTPOLY="fill none stroke blue stroke-width 2 stroke-dasharray 2 2 polygon 15,18 24,14 30,22 25,29 16,27"
SOLIDENT="fill #8080ff stroke blue stroke-width 1 polygon 15,18 24,14 30,22 25,29 16,27"
DOTENT="fill #c0c0ff stroke blue stroke-width 1 stroke-dasharray 2 2 polygon 15,18 24,14 30,22 25,29 16,27"
SCREENLINE="fill none stroke red stroke-width 2 polyline 14,28 20,18 25,25 30,15"
INFO="fill #2060c0 stroke white stroke-width 1 circle 22,22 22,30 fill white stroke none rectangle 21,20 23,27 rectangle 21,16 23,18"
GLASS="fill white stroke black stroke-width 2 circle 12,12 12,21 stroke-width 3 line 19,19 28,28"
GLASSPLUS="stroke black stroke-width 2 line 12,8 12,16 line 8,12 16,12"
GLASSMINUS="stroke black stroke-width 2 line 8,12 16,12"
GLASSRECT="fill none stroke blue stroke-width 1 stroke-dasharray 2 1 rectangle 8,8 16,16"
ARROWS4="fill black stroke white stroke-width 1 polygon 15,1 20,7 17,7 17,13 23,13 23,10 29,15 23,20 23,17 17,17 17,23 20,23 15,29 10,23 13,23 13,17 7,17 7,20 1,15 7,10 7,13 13,13 13,7 10,7"
NODE="fill white stroke black stroke-width 1 rectangle 19,19 27,27"
DOT="fill black stroke white stroke-width 1 circle 23,23 23,27"
RULER="fill #f0d060 stroke black stroke-width 1 polygon 13,27 27,13 31,17 17,31 stroke-width 1 line 17,23 19,25 line 20,20 22,22 line 23,17 25,19"
ROTATE="fill none stroke black stroke-width 3 arc 8,8 24,24 200,500 fill black stroke none polygon 20,4 27,8 20,12"

cursor() {  # name, draw commands...
    name=$1; shift
    convert -size 32x32 xc:none "$@" "PNG32:$C/$name.png"
}

cursor Tag -draw "$ARROW"
cursor Tag2 -draw "$ARROW" -draw "$PLUS"
cursor Untag -draw "$ARROW" -draw "$MINUS"
cursor ZoomIn -draw "$GLASS" -draw "$GLASSPLUS"
cursor ZoomOut -draw "$GLASS" -draw "$GLASSMINUS"
cursor ZoomArea -draw "$GLASS" -draw "$GLASSRECT"
cursor Indicate -draw "$CROSS" -draw "fill none stroke red circle 15,15 15,19"
cursor Info -draw "$ARROW" -draw "$INFO"
cursor Info2 -draw "$ARROW" -draw "$INFO" -draw "stroke black stroke-width 2 line 27,3 27,11 line 23,7 31,7"
cursor Info3 -draw "$ARROW" -draw "$INFO" -draw "stroke black stroke-width 2 line 23,7 31,7"
cursor Pan -draw "$ARROWS4"
cursor Edit -draw "$ARROW" -draw "$NODE"
cursor Capture -draw "$CROSS" -draw "$NODE"
cursor CapturePoint -draw "$CROSS" -draw "$DOT"
cursor TagIntersectRect -draw "$ARROW" -draw "$DOTRECT"
cursor TagIntersectRect2 -draw "$ARROW" -draw "$DOTRECT" -draw "$PLUS"
cursor UntagIntersectRect -draw "$ARROW" -draw "$DOTRECT" -draw "$MINUS"
cursor TagIntersectRad -draw "$ARROW" -draw "$DOTCIRC"
cursor TagIntersectRad2 -draw "$ARROW" -draw "$DOTCIRC" -draw "$PLUS"
cursor UntagIntersectRad -draw "$ARROW" -draw "$DOTCIRC" -draw "$MINUS"
cursor TagInsideRect -draw "$ARROW" -draw "$SOLIDRECT"
cursor TagInsideRect2 -draw "$ARROW" -draw "$SOLIDRECT" -draw "$PLUS"
cursor UntagInsideRect -draw "$ARROW" -draw "$SOLIDRECT" -draw "$MINUS"
cursor TagInsideRad -draw "$ARROW" -draw "$SOLIDCIRC"
cursor TagInsideRad2 -draw "$ARROW" -draw "$SOLIDCIRC" -draw "$PLUS"
cursor UntagInsideRad -draw "$ARROW" -draw "$SOLIDCIRC" -draw "$MINUS"
cursor TagInsideEnt -draw "$ARROW" -draw "$SOLIDENT"
cursor TagInsideEnt2 -draw "$ARROW" -draw "$SOLIDENT" -draw "$PLUS"
cursor UntagInsideEnt -draw "$ARROW" -draw "$SOLIDENT" -draw "$MINUS"
cursor TagIntersectEnt -draw "$ARROW" -draw "$DOTENT"
cursor TagIntersectEnt2 -draw "$ARROW" -draw "$DOTENT" -draw "$PLUS"
cursor UntagIntersectEnt -draw "$ARROW" -draw "$DOTENT" -draw "$MINUS"
cursor TagInsidePoly -draw "$ARROW" -draw "$SOLIDPOLY"
cursor TagInsidePoly2 -draw "$ARROW" -draw "$SOLIDPOLY" -draw "$PLUS"
cursor UntagInsidePoly -draw "$ARROW" -draw "$SOLIDPOLY" -draw "$MINUS"
cursor TagIntersectPoly -draw "$ARROW" -draw "$DOTPOLY"
cursor TagIntersectPoly2 -draw "$ARROW" -draw "$DOTPOLY" -draw "$PLUS"
cursor UntagIntersectPoly -draw "$ARROW" -draw "$DOTPOLY" -draw "$MINUS"
cursor Screenline -draw "$ARROW" -draw "$SCREENLINE"
cursor Screenline2 -draw "$ARROW" -draw "$SCREENLINE" -draw "$PLUS"
cursor Screenline3 -draw "$ARROW" -draw "$SCREENLINE" -draw "$MINUS"
cursor Measure -draw "$ARROW" -draw "$RULER"
cursor Rotate -draw "$ROTATE"
cursor Translate -draw "$ARROWS4"

# Button pictures, 22 x 22, for the commands no cursor pictures.
button() {  # name, draw commands...
    name=$1; shift
    convert -size 22x22 xc:none "$@" "PNG32:$B/$name.png"
}
button ZoomAll -draw "fill #c0e0c0 stroke black rectangle 2,4 19,17" -draw "fill none stroke black stroke-width 2 line 5,7 9,11 line 16,7 12,11 line 5,14 9,11 line 16,14 12,11"
button ZoomPrevious -draw "fill none stroke black stroke-width 2 arc 4,4 18,18 180,450" -draw "fill black polygon 1,11 7,11 4,6"
button ZoomTags -draw "fill #8080ff stroke blue polygon 5,8 12,4 18,10 14,18 6,16" -draw "fill none stroke black stroke-dasharray 2 1 rectangle 2,2 20,20"
button ClearTags -draw "fill #8080ff stroke blue polygon 5,8 12,4 18,10 14,18 6,16" -draw "stroke red stroke-width 3 line 3,3 19,19 line 19,3 3,19"
button Redraw -draw "fill none stroke #008000 stroke-width 3 arc 3,3 19,19 30,330" -draw "fill #008000 polygon 15,1 21,7 14,9"
button Drag -draw "fill black polygon 11,1 15,5 12,5 12,10 17,10 17,7 21,11 17,15 17,12 12,12 12,17 15,17 11,21 7,17 10,17 10,12 5,12 5,15 1,11 5,7 5,10 10,10 10,5 7,5"
button Rotate -draw "fill none stroke black stroke-width 2 arc 3,3 19,19 200,500" -draw "fill black polygon 14,1 20,5 14,9"
