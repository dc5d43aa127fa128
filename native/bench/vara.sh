#!/usr/bin/env bash
# Start-up of the program against a bare GTK 4 window with one web view loading the same page, under its own
# Xvfb (after `npm run build` in frontend/ and building the kestrova-ventana-desnuda target).
#   native/bench/vara.sh [PROGRAM] [RUNS] [caliente]   (PROGRAM defaults to build/kestrova, RUNS to 10;
#   caliente keeps one home per side across its runs, a warm start, instead of a fresh home each run)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
programa="${1:-$raiz/build/kestrova}"
vueltas="${2:-10}"
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 "$raiz/native/bench/vara.py" "$programa" \
  "$raiz/build/bench/kestrova-ventana-desnuda" "$raiz/dist" "$vueltas" "${3:-}"
