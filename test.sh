#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite: the native suites (CTest) in a normal build,
# again built with AddressSanitizer + UndefinedBehaviorSanitizer, and the headless ones built with
# ThreadSanitizer (scripts/tsan.sh), then the front-end suites.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh

if [ -f frontend/package.json ]; then
  bash scripts/pagina.sh
  (cd frontend && npm run --silent lint)
fi

trabajos=$(nproc)
# A compiler cache, where installed, only saves time: its hits are exact. CMake reads these on a first configure.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_GTK=ON -DKESTROVA_SANITIZERS=OFF >/dev/null
cmake --build build -j "$trabajos"
ctest --test-dir build --output-on-failure -j "$trabajos"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZERS=ON -DKESTROVA_GTK=ON >/dev/null
cmake --build build-asan -j "$trabajos"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$PWD/native/ubsan.supp \
  ctest --test-dir build-asan --output-on-failure -j "$trabajos" -LE sin-sanitizadores

KESTROVA_TRABAJOS="$trabajos" bash scripts/tsan.sh

if [ -f frontend/package.json ]; then
  (cd frontend && npm test --silent)
  # The built page in the real program's window, and a whole sign-in against the test panel.
  (cd frontend && npm run --silent test:ventana)
fi
echo "all tests passed"
