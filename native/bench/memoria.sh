#!/usr/bin/env bash
# Memory of four live product views, with a main page of one line and with the program's own page signed in,
# against a bare GTK 4 window showing the same four pages in four views,
# under its own Xvfb (after building kestrova-memoria-gtk, kestrova-ventana-desnuda and kestrova-panel-de-prueba).
#   native/bench/memoria.sh [RUNS]      (RUNS defaults to 5)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 "$raiz/native/bench/memoria.py" \
  "$raiz/build/bench/kestrova-memoria-gtk" "$raiz/build/bench/kestrova-ventana-desnuda" \
  "$raiz/build/kestrova-panel-de-prueba" "${1:-5}"
