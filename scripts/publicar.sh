#!/usr/bin/env bash
# Builds the release executable, signs it with minisign and writes the update feed beside it.
# Usage: scripts/publicar.sh SECRET_KEY_FILE BASE_URL [NOTES]
#   BASE_URL is where the package will be served (the feed names BASE_URL/kestrova-VERSION).
set -euo pipefail
clave=${1:?secret key file}
base=${2:?base URL of the package}
notas=${3:-}
raiz=$(cd "$(dirname "$0")/.." && pwd)
salida="$raiz/publicacion"

(cd "$raiz/frontend" && npm run build)
cmake -S "$raiz" -B "$raiz/build-publicacion" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_GTK=ON
cmake --build "$raiz/build-publicacion" --target kestrova -j4

version=$(sed -n 's/^project(kestrova VERSION \([0-9.]*\).*/\1/p' "$raiz/CMakeLists.txt")
mkdir -p "$salida"
paquete="$salida/kestrova-$version"
install -m 0755 "$raiz/build-publicacion/kestrova" "$paquete"
bash "$raiz/scripts/firmar-actualizacion.sh" "$paquete" "$version" "$clave" "$base" "$notas"
echo "$salida/latest.json"
