#!/usr/bin/env bash
# The bridge through kestrova-sonda's pipe: calls per second of a cheap synchronous command against a bare JSON
# echo through the same pipes (after building the kestrova-sonda and kestrova-eco-json targets).
#   native/bench/tuberia.sh [CALLS] [RUNS]      (CALLS defaults to 20000, RUNS to 10)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
exec python3 "$raiz/native/bench/tuberia.py" "$raiz/build/kestrova-sonda" "$raiz/build/bench/kestrova-eco-json" \
  "${1:-20000}" "${2:-10}"
