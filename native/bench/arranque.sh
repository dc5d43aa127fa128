#!/usr/bin/env bash
# Cold start to the main page's first finished load, and the main process's memory, side by side with
# WebKitGTK's MiniBrowser loading the same built page from a local server. Runs under its own Xvfb.
#   native/bench/arranque.sh [PROGRAM] [RUNS]  (PROGRAM defaults to build/bench/kestrova-arranque, the program
#   built to end at that load; RUNS to 10)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
programa="${1:-$raiz/build/bench/kestrova-arranque}"
vueltas="${2:-10}"
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 "$raiz/native/bench/arranque.py" "$programa" "$raiz/dist" "$vueltas"
