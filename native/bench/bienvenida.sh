#!/usr/bin/env bash
# Load-finished -> welcome screen complete, measured inside the same instrumented page in the program and in the
# bare window, under its own Xvfb (after `npm run build` in frontend/ and building kestrova-bienvenida and
# kestrova-ventana-desnuda).
#   native/bench/bienvenida.sh [DIST] [RUNS]      (DIST defaults to dist/, RUNS to 15)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
dist="${1:-$raiz/dist}"
vueltas="${2:-15}"
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 "$raiz/native/bench/bienvenida.py" \
  "$raiz/build/bench/kestrova-ventana-desnuda" "$raiz/build/bench/kestrova-bienvenida" "$dist" "$vueltas"
