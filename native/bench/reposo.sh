#!/usr/bin/env bash
# Idle CPU of the program and its web processes on the welcome screen against a bare GTK 4 window showing the
# same page, under its own Xvfb (after `npm run build` in frontend/ and building kestrova and
# kestrova-ventana-desnuda).
#   native/bench/reposo.sh [PROGRAM] [RUNS] [sin-animaciones]   (PROGRAM defaults to build/kestrova, RUNS to 5;
#   sin-animaciones measures the same screen with GTK's animations off, so standing still)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
programa="${1:-$raiz/build/kestrova}"
vueltas="${2:-5}"
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 "$raiz/native/bench/reposo.py" "$programa" \
  "$raiz/build/bench/kestrova-ventana-desnuda" "$raiz/dist" "$vueltas" "${3:-}"
