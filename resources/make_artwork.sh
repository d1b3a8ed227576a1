#!/usr/bin/env bash
# Draws the window's background artwork and the program icon with ImageMagick.
# The PNGs are committed; run this only to change the pictures.
set -euo pipefail
cd "$(dirname "$0")"

# bg.png: a light grey waveform band and two soft loop rings on a white ground, 1242 x 770 (drawn at half size).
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

# The same at the window's own size, for screens at scale 1: decoding it is all the window's first frame
# waits for, where scaling the large one down would take longer than the rest of the window's making.
/usr/bin/convert bg.png -filter Lanczos -resize 621x385 -type TrueColor -depth 8 -define png:color-type=2 -strip bg_1x.png

# The icon: a dark loop ring with a light waveform inside, drawn on a 256 x 256 grid. icon.png (256) is
# embedded in the program; the other sizes and the scalable one are what a desktop's icon theme asks for.
iconWave=""
svgWave=""
for x in $(seq 64 8 192); do
    amplitude=$(awk -v x="$x" 'BEGIN { printf "%d", 10 + 38 * (0.5 + 0.5 * sin(x / 11.0)) }')
    iconWave+=" line $x,$((128 - amplitude)) $x,$((128 + amplitude))"
    svgWave+="    <line x1=\"$x\" y1=\"$((128 - amplitude))\" x2=\"$x\" y2=\"$((128 + amplitude))\"/>"$'\n'
done

drawIcon() {
    local size="$1" output="$2"
    local scale
    scale=$(awk -v size="$size" 'BEGIN { printf "%g", size / 256 }')
    /usr/bin/convert -size "${size}x${size}" xc:none \
        -fill '#0e345a' -stroke none -draw "scale $scale,$scale circle 128,128 128,8" \
        -fill none -stroke '#26c5ff' -strokewidth 14 -draw "scale $scale,$scale circle 128,128 128,40" \
        -stroke '#3af3fa' -strokewidth 5 -draw "scale $scale,$scale ${iconWave}" \
        -depth 8 -strip "$output"
}

drawIcon 256 icon.png
mkdir -p icons
for size in 48 128 512; do
    drawIcon "$size" "icons/wavelift-$size.png"
done

cat > icons/wavelift.svg <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <circle cx="128" cy="128" r="120" fill="#0e345a"/>
  <circle cx="128" cy="128" r="88" fill="none" stroke="#26c5ff" stroke-width="14"/>
  <g stroke="#3af3fa" stroke-width="5">
${svgWave}  </g>
</svg>
SVG
