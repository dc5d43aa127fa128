#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need. Idempotent and quiet.
set -euo pipefail
cd "$(dirname "$0")/.."

paquetes=(
  build-essential cmake ninja-build pkg-config git
  libgtk-4-dev libx11-dev libwebkitgtk-6.0-dev libasio-dev libcurl4-openssl-dev curl
  nlohmann-json3-dev libssl-dev openssl libsecret-1-dev libsodium-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  gnome-keyring dbus dbus-x11 libsecret-tools
  xvfb xauth xdotool xclip wl-clipboard x11-utils imagemagick procps util-linux weston
  minisign hyperfine time iproute2 python3
  clang-16 libclang-rt-16-dev
  chromium
)
# The machine's Node.js (with its npm) is used when present.
command -v npm >/dev/null 2>&1 || paquetes+=(nodejs npm)

# One query for every package; a name dpkg does not know, or knows as not installed, is missing.
declare -A instalado=()
while read -r p estado; do
  [ "$estado" = "install ok installed" ] && instalado[${p%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${paquetes[@]}" 2>/dev/null || true)
faltan=()
for p in "${paquetes[@]}"; do
  [ -n "${instalado[$p]:-}" ] || faltan+=("$p")
done
if [ "${#faltan[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${faltan[@]}" >/dev/null
fi

if [ -f frontend/package-lock.json ]; then
  sello=frontend/node_modules/.sello-lock
  if [ ! -f "$sello" ] || ! cmp -s frontend/package-lock.json "$sello"; then
    (cd frontend && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp frontend/package-lock.json "$sello"
  fi
fi
