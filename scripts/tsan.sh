#!/usr/bin/env bash
# Builds the native suites with ThreadSanitizer in build-tsan/ (headless backend only: GTK and WebKit are
# not instrumented, so their threads would only give false reports) and runs them. Reports from inside
# libraries we do not build are silenced, each with its reason, in native/tsan.supp.
# Usage: scripts/tsan.sh [ctest arguments…]
set -euo pipefail
cd "$(dirname "$0")/.."
trabajos=${KESTROVA_TRABAJOS:-$(nproc)}
lanzador=()
if command -v ccache >/dev/null; then
  lanzador=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_TSAN=ON -DKESTROVA_GTK=OFF \
  "${lanzador[@]}" >/dev/null
cmake --build build-tsan -j "$trabajos"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/native/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$trabajos" -LE 'sin-sanitizadores|gtk|x11' "$@"
