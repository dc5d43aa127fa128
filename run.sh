#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
if [ -f frontend/package.json ]; then
  (cd frontend && npm run --silent build)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_GTK=ON -DKESTROVA_SANITIZERS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target kestrova
exec ./build/kestrova "$@"
