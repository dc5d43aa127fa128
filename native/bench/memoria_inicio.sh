#!/usr/bin/env bash
# The page's web process on the welcome screen and on the signed-in home, in the bare window under its own
# Xvfb (after `npm run build` in frontend/ and building the kestrova-ventana-desnuda target).
#   native/bench/memoria_inicio.sh [DIST] [RUNS]      (DIST defaults to dist/, RUNS to 5)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
dist="${1:-$raiz/dist}"
vueltas="${2:-5}"
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 "$raiz/native/bench/memoria_inicio.py" \
  "${KESTROVA_DESNUDA:-$raiz/build/bench/kestrova-ventana-desnuda}" "$dist" "$vueltas"
