#!/usr/bin/env bash
# Draws the application icons (ImageMagick): a rounded indigo square with a white "K" of strokes.
set -euo pipefail
cd "$(dirname "$0")"
dibujar() {  # size output
  local t=$1 r=$(( $1 / 5 )) g=$(( $1 / 9 ))
  convert -size "${t}x${t}" xc:none -fill '#4338ca' -draw "roundrectangle 0,0 $((t-1)),$((t-1)) $r,$r" \
    -stroke white -strokewidth "$g" -fill none \
    -draw "stroke-linecap round line $((t*34/100)),$((t*24/100)) $((t*34/100)),$((t*76/100))" \
    -draw "stroke-linecap round line $((t*68/100)),$((t*24/100)) $((t*38/100)),$((t*52/100))" \
    -draw "stroke-linecap round line $((t*44/100)),$((t*47/100)) $((t*70/100)),$((t*76/100))" \
    -define png:color-type=6 "PNG32:$2"
}
dibujar 32 32x32.png
dibujar 128 128x128.png
dibujar 256 128x128@2x.png
dibujar 512 icono-512.png
convert 32x32.png 128x128.png 128x128@2x.png icon.ico
# icon.icns: the "icns" container with 128, 256 and 512 PNG images (types ic07, ic08, ic09).
python3 - <<'PY'
import struct
partes = b""
for tipo, archivo in ((b"ic07", "128x128.png"), (b"ic08", "128x128@2x.png"), (b"ic09", "icono-512.png")):
    datos = open(archivo, "rb").read()
    partes += tipo + struct.pack(">I", len(datos) + 8) + datos
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(partes) + 8) + partes)
PY
rm -f icono-512.png
