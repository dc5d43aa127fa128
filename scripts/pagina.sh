#!/usr/bin/env bash
# Builds the page (frontend/ → dist/, npm run build) unless nothing it is built from changed since the last
# build: a stamp holds a hash of its inputs (every file of frontend/ outside node_modules and what git
# ignores, the installed packages, Node's version, the VITE_ variables and this script) as they were when
# the build started, and of the dist/ that build left. A missing or changed dist/ is built again. Prints
# whether it built.
set -euo pipefail
cd "$(dirname "$0")/.."
sello=build/sello-pagina

entradas() {
  (
    cd frontend
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      git ls-files -z --cached --others --exclude-standard -- .
    else
      find . -path ./node_modules -prune -o -type f -printf '%P\0'
    fi | sort -z | while IFS= read -r -d '' f; do
      [ -f "$f" ] && printf '%s\0' "$f"
    done | xargs -0r sha256sum
    sha256sum node_modules/.package-lock.json 2>/dev/null || true
    node --version
    env | grep -E '^(VITE_|NODE_ENV=)' | sort || true
  )
  sha256sum scripts/pagina.sh
}

salida() {
  [ -f dist/index.html ] || return 0
  (cd dist && find . -type f -print0 | sort -z | xargs -0r sha256sum)
}

# The inputs are hashed before the build: a source saved while it runs leaves a stamp that no longer matches.
h_entradas=$(entradas | sha256sum | tr -d ' -')
h_salida() { salida | sha256sum | tr -d ' -'; }

if [ -f "$sello" ] && [ -f dist/index.html ] && [ "$h_entradas$(h_salida)" = "$(cat "$sello")" ]; then
  echo "page: dist/ is up to date"
  exit 0
fi
rm -f "$sello"
(cd frontend && npm run --silent build)
mkdir -p build
printf '%s%s\n' "$h_entradas" "$(h_salida)" >"$sello"
