#!/usr/bin/env bash
# Each way to a product (card, key, palette, link) to the page's abrir_producto inside WebKitGTK, the first product
# against a later one, in the bare window under its own Xvfb (after `npm run build` in frontend/ and building the
# kestrova-ventana-desnuda target).
#   native/bench/primer_producto_webkit.sh [DIST] [RUNS]      (DIST defaults to dist/, RUNS to 9)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
dist="${1:-$raiz/dist}"
vueltas="${2:-9}"
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 "$raiz/native/bench/primer_producto_webkit.py" \
  "${KESTROVA_DESNUDA:-$raiz/build/bench/kestrova-ventana-desnuda}" "$dist" "$vueltas"
