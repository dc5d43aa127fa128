#!/usr/bin/env bash
# Builds the native suites with ThreadSanitizer in build-tsan/ (headless backend only: GTK and WebKit are
# not instrumented, so their threads would only give false reports) and runs them. Reports from inside
# libraries we do not build are silenced, each with its reason, in native/tsan.supp. Every report is
# written to build-tsan/informes/ and fails the run, even when the test that met it passed; a test that
# fails without a report runs once more, since these builds run several times slower and a few suites
# wait on real time.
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

informes="$PWD/build-tsan/informes"
rm -rf "$informes"
mkdir -p "$informes"
estado=0
TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 log_path=$informes/informe suppressions=$PWD/native/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$trabajos" -LE 'sin-sanitizadores|gtk|x11' \
  --repeat until-pass:2 "$@" || estado=$?
if compgen -G "$informes/informe*" >/dev/null; then
  echo "ThreadSanitizer reported (build-tsan/informes/):"
  grep -h -A12 '^WARNING: ThreadSanitizer' "$informes"/informe* | head -200
  exit 1
fi
exit "$estado"
