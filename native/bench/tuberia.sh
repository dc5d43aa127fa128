#!/usr/bin/env bash
# The bridge through kestrova-sonda's pipe: calls per second of a cheap synchronous command against a bare
# pipe round trip (after building the kestrova-sonda target).
#   native/bench/tuberia.sh [CALLS] [RUNS]      (CALLS defaults to 20000, RUNS to 10)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
exec python3 "$raiz/native/bench/tuberia.py" "$raiz/build/kestrova-sonda" "${1:-20000}" "${2:-10}"
