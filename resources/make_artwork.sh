#!/usr/bin/env bash
# Draws the window's background artwork and the program icon with ImageMagick.
# The PNGs are committed; run this only to change the pictures.
set -euo pipefail
cd "$(dirname "$0")"

# A light grey waveform band and two soft loop rings on a white ground, 1242 x 770 (drawn at half size).
wave=""
for x in $(seq 0 6 1242); do
    amplitude=$(awk -v x="$x" 'BEGIN { printf "%d", 18 + 70 * (0.5 + 0.5 * sin(x / 97.0)) * (0.6 + 0.4 * sin(x / 23.0)) }')
    wave+=" line $x,$((600 - amplitude)) $x,$((600 + amplitude))"
done

/usr/bin/convert -size 1242x770 xc:white \
    -fill none -stroke '#ececec' -strokewidth 26 -draw "circle 1080,150 1080,330" \
    -stroke '#f2f2f2' -strokewidth 18 -draw "circle 140,640 140,760" \
    -stroke '#e4e4e4' -strokewidth 3 -draw "${wave}" \
    -stroke '#d9d9d9' -strokewidth 2 -draw "line 0,600 1242,600" \
    -fill '#f4f4f4' -stroke none -draw "roundrectangle 300,370 942,398 14,14" \
    -type TrueColor -depth 8 -define png:color-type=2 -strip bg.png

# The icon: a dark loop ring with a light waveform inside, 256 x 256.
iconWave=""
for x in $(seq 64 8 192); do
    amplitude=$(awk -v x="$x" 'BEGIN { printf "%d", 10 + 38 * (0.5 + 0.5 * sin(x / 11.0)) }')
    iconWave+=" line $x,$((128 - amplitude)) $x,$((128 + amplitude))"
done
/usr/bin/convert -size 256x256 xc:none \
    -fill '#0e345a' -stroke none -draw "circle 128,128 128,8" \
    -fill none -stroke '#26c5ff' -strokewidth 14 -draw "circle 128,128 128,40" \
    -stroke '#3af3fa' -strokewidth 5 -draw "${iconWave}" \
    -depth 8 -strip icon.png
