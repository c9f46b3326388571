#!/bin/sh
# Draws the main window's tool bar pictures (resources/toolbar) with ImageMagick: 32 x 32 with a
# transparent background, each also as a greyed "-disabled" picture for a disabled button. Run
# from the repository root:
#     sh tools/toolbar/make-toolbar.sh
set -e
T=resources/toolbar
mkdir -p "$T"

PAGE="fill white stroke #404040 stroke-width 1 polygon 7,3 20,3 26,9 26,29 7,29 fill #d0d0d0 polygon 20,3 20,9 26,9"
FOLDER="fill #e8b84a stroke #806020 stroke-width 1 polygon 3,9 11,9 13,12 29,12 29,27 3,27 fill #f4d27a polygon 5,15 31,15 28,27 3,27"
DISK="fill #3a6ea5 stroke #1c3a5c stroke-width 1 rectangle 5,5 27,27 fill white stroke none rectangle 9,6 23,14 fill #c0c0c0 rectangle 11,19 21,27 fill #3a6ea5 rectangle 17,20 19,25"
PRINTER="fill #909090 stroke #404040 stroke-width 1 rectangle 4,13 28,24 fill white rectangle 9,5 23,13 rectangle 9,21 23,29 fill #40c040 stroke none circle 24,16 24,17"
GLOBE="fill #9cc8f0 stroke #2a5a90 stroke-width 1 circle 16,16 16,29 fill #60b060 stroke none polygon 8,11 14,8 17,12 13,17 9,16 polygon 17,18 24,17 25,23 19,26"
TREE="stroke #404040 stroke-width 2 line 8,7 8,25 line 8,13 15,13 line 8,23 15,23 fill #e8b84a stroke #806020 stroke-width 1 rectangle 4,3 12,8 rectangle 16,10 26,16 rectangle 16,20 26,26"
TABLE="fill white stroke #404040 stroke-width 1 rectangle 4,6 28,26 fill #3a6ea5 stroke none rectangle 5,7 27,11 stroke #808080 stroke-width 1 line 4,16 28,16 line 4,21 28,21 line 12,11 12,26 line 20,11 20,26"
LAYERS="fill #9cc8f0 stroke #2a5a90 stroke-width 1 polygon 4,20 16,26 28,20 16,14 fill #b0e0b0 stroke #2a802a polygon 4,14 16,20 28,14 16,8 fill #f0d080 stroke #906010 polygon 4,9 16,15 28,9 16,3"
FIND="fill white stroke black stroke-width 3 circle 13,13 13,22 stroke-width 4 line 20,20 28,28"
SELECT="fill #c0c0ff stroke blue stroke-width 1 stroke-dasharray 2 2 rectangle 5,8 22,25"
POINTER="fill black stroke white stroke-width 1 polygon 16,12 16,28 20,24 23,30 26,29 23,23 28,23"
FLAG="stroke #404040 stroke-width 2 line 8,4 8,29 fill #d03030 stroke #901010 stroke-width 1 polygon 9,5 26,9 9,15"
RULER="fill #f0d060 stroke black stroke-width 1 polygon 3,22 22,3 29,10 10,29 stroke-width 1 line 8,19 11,22 line 12,15 14,17 line 15,12 18,15 line 19,8 21,10"
EYE="fill white stroke #404040 stroke-width 1 ellipse 16,16 12,7 0,360 fill #3a6ea5 circle 16,16 16,20"

picture() {  # name, draw commands...
    name=$1; shift
    convert -size 32x32 xc:none "$@" "PNG32:$T/$name.png"
    convert "$T/$name.png" -colorspace Gray -channel A -evaluate multiply 0.45 +channel "PNG32:$T/$name-disabled.png"
}

picture New -draw "$PAGE" -fill "#40a040" -stroke none -draw "rectangle 18,18 30,22 rectangle 22,14 26,26"
picture Open -draw "$FOLDER"
picture Save -draw "$DISK"
picture SaveAll -draw "translate -3,-3 $DISK" -draw "translate 3,3 $DISK"
picture Preview -draw "$PAGE" -draw "fill none stroke black stroke-width 2 circle 16,18 16,24 stroke-width 3 line 20,22 26,28"
picture Print -draw "$PRINTER"
picture Map -draw "$GLOBE"
picture Design -draw "$TREE"
picture Tables -draw "$TABLE"
picture SelectView -draw "$LAYERS"
picture Find -draw "$FIND"
picture Select -draw "$SELECT" -draw "$POINTER"
picture Goto -draw "$FLAG"
picture Calculate -draw "$RULER"
