#!/bin/sh
# Draws korvane.ico (256, 48, 32 and 16 pixels) from the same shapes as ../korvane.svg with ImageMagick's own
# drawing, which needs no SVG reader. Run it again after changing the SVG and commit the result.
set -eu
here=$(dirname "$0")
/usr/bin/convert -size 256x256 xc:none \
    -fill '#5B5CF0' -draw 'roundrectangle 8,8 247,247 56,56' \
    -fill '#FFFFFF' -draw 'roundrectangle 40,64 187,191 18,18' \
    -fill '#E9E7FF' -draw 'roundrectangle 56,80 171,99 6,6' \
    -fill '#3E3FCE' -draw 'roundrectangle 58,184 69,199 2,2' -draw 'roundrectangle 80,184 91,199 2,2' \
    -draw 'roundrectangle 102,184 113,199 2,2' -draw 'roundrectangle 124,184 135,199 2,2' -draw 'roundrectangle 146,184 157,199 2,2' \
    -fill none -stroke '#5B5CF0' -strokewidth 9 -draw 'stroke-linecap round stroke-linejoin round polyline 52,146 84,146 98,118 114,168 130,132 142,146 176,146' \
    -stroke none -fill '#FFFFFF' -draw 'roundrectangle 200,60 219,163 10,10' -draw 'circle 210,176 210,196' \
    -fill '#F59E0B' -draw 'roundrectangle 206,100 213,163 4,4' -draw 'circle 210,176 210,189' \
    -define icon:auto-resize=256,48,32,16 "$here/korvane.ico"
