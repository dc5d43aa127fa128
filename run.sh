#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application. With --demo, starts the test panel on
# 127.0.0.1 with the demo workspace (scripts/demo/) and the application against it, in a private home.
set -euo pipefail
cd "$(dirname "$0")"
demo=0
if [ "${1:-}" = "--demo" ]; then
  demo=1
  shift
fi
bash scripts/setup.sh
if [ -f frontend/package.json ]; then
  (cd frontend && npm run --silent build)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_GTK=ON -DKESTROVA_SANITIZERS=OFF >/dev/null
if [ "$demo" = 0 ]; then
  cmake --build build -j "$(nproc)" --target kestrova
  exec ./build/kestrova "$@"
fi

cmake --build build -j "$(nproc)" --target kestrova kestrova-panel-de-prueba
casa=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-demo-XXXXXX")
panel_pid=
terminar() {
  [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null && wait "$panel_pid" 2>/dev/null
  rm -rf "$casa"
}
trap terminar EXIT
trap 'exit 130' INT TERM
./build/kestrova-panel-de-prueba --puerto 0 --certificados "$casa/panel" --guion scripts/demo/guion.json \
  >"$casa/panel.log" 2>&1 &
panel_pid=$!
url= ca=
for _ in $(seq 100); do
  linea=$(head -1 "$casa/panel.log" 2>/dev/null || true)
  url=$(printf '%s' "$linea" | sed -n 's/.*"url":"\([^"]*\)".*/\1/p')
  ca=$(printf '%s' "$linea" | sed -n 's/.*"ca":"\([^"]*\)".*/\1/p')
  [ -n "$url" ] && [ -n "$ca" ] && break
  kill -0 "$panel_pid" 2>/dev/null || { cat "$casa/panel.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "the test panel did not start" >&2; exit 1; }
echo "demo panel: $url (requests in $casa/panel.log; outside links in $casa/navegador.log)"
# The panel's authority is trusted by this process alone (KESTROVA_CA_DE_PRUEBA): libcurl adds it to the
# system's roots, and the web views allow a certificate it issued for the loopback hosts only. Its own
# D-Bus session and keyring keep the demo's tokens out of the desktop's keychain.
aplicacion=(env HOME="$casa" XDG_CONFIG_HOME="$casa/.config" XDG_DATA_HOME="$casa/.local/share"
  XDG_STATE_HOME="$casa/.local/state" XDG_CACHE_HOME="$casa/.cache"
  KESTROVA_PANEL_URL="$url" KESTROVA_CA_DE_PRUEBA="$ca"
  BROWSER="$PWD/scripts/demo/navegador.sh" DEMO_CA="$ca" DEMO_CARPETA="$casa" ./build/kestrova "$@")
dbus-run-session -- env HOME="$casa" bash -c 'printf "demo\n" | gnome-keyring-daemon --unlock --components=secrets --control-directory="$HOME/keyring" >/dev/null && "$@"' \
  demo "${aplicacion[@]}"
