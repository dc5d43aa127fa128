#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application. With --demo, starts the test panel on
# 127.0.0.1 with the demo workspace (scripts/demo/) and an update feed, and the demo's build of the
# application against it, in a private home.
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

# The demo's own build of the program (its update feed at the demo panel on a port fixed in that build, with
# a key made in build/demo/) and the newer version that the feed offers; build/kestrova is left as it is.
cmake --build build -j "$(nproc)" --target kestrova-demo kestrova-demo-nueva kestrova-panel-de-prueba
puerto=$(sed -n 's/^puerto=//p' build/demo/feed)
nueva=$(sed -n 's/^version=//p' build/demo/feed)
if ss -Hltn "sport = :$puerto" 2>/dev/null | grep -q .; then
  echo "port $puerto of 127.0.0.1 is in use. kestrova-demo's update feed is built for that port: free it, or" >&2
  echo "build the demo for another one (cmake -B build -DKESTROVA_PUERTO_DEMO=N) and run ./run.sh --demo again." >&2
  exit 1
fi
casa=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-demo-XXXXXX")
panel_pid=
terminar() {
  [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null && wait "$panel_pid" 2>/dev/null
  rm -rf "$casa"
}
trap terminar EXIT
trap 'exit 130' INT TERM
# An update replaces the file of the running program, so the demo runs a copy in its home. The package is
# the newer build, signed with the demo's key; the panel serves it with its feed.
mkdir -p "$casa/programa" "$casa/actualizaciones"
cp build/kestrova-demo "$casa/programa/kestrova"
cp build/kestrova-demo-nueva "$casa/actualizaciones/kestrova-$nueva"
bash scripts/firmar-actualizacion.sh --guion "$casa/actualizaciones/kestrova-$nueva" "$nueva" build/demo/clave-demo.key \
  "https://127.0.0.1:$puerto/actualizaciones" "Versión de demostración" </dev/null >/dev/null
./build/kestrova-panel-de-prueba --puerto "$puerto" --certificados "$casa/panel" --guion scripts/demo/guion.json \
  --guion "$casa/actualizaciones/guion.json" >"$casa/panel.log" 2>&1 &
panel_pid=$!
url= ca=
for _ in $(seq 100); do
  linea=$(head -1 "$casa/panel.log" 2>/dev/null || true)
  url=$(printf '%s' "$linea" | sed -n 's/.*"url":"\([^"]*\)".*/\1/p')
  ca=$(printf '%s' "$linea" | sed -n 's/.*"ca":"\([^"]*\)".*/\1/p')
  [ -n "$url" ] && [ -n "$ca" ] && break
  kill -0 "$panel_pid" 2>/dev/null || { cat "$casa/panel.log" >&2; echo "the test panel did not start on port $puerto" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "the test panel did not start" >&2; exit 1; }
echo "demo panel: $url (requests in $casa/panel.log; outside links in $casa/navegador.log); it offers version $nueva"
# The panel's authority is trusted by this process alone (KESTROVA_CA_DE_PRUEBA): libcurl adds it to the
# system's roots, and the web views allow a certificate it issued for the loopback hosts only. Its own
# D-Bus session and keyring keep the demo's tokens out of the desktop's keychain.
# Its own runtime folder, where the single-instance socket lives, keeps it apart from a Kestrova already
# running on this desktop; a Wayland display named inside the desktop's runtime folder is then named in full.
mkdir -m 700 "$casa/run"
wayland=()
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  wayland=(WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY")
fi
aplicacion=(env HOME="$casa" XDG_CONFIG_HOME="$casa/.config" XDG_DATA_HOME="$casa/.local/share"
  XDG_STATE_HOME="$casa/.local/state" XDG_CACHE_HOME="$casa/.cache" XDG_RUNTIME_DIR="$casa/run" "${wayland[@]}"
  KESTROVA_PANEL_URL="$url" KESTROVA_CA_DE_PRUEBA="$ca"
  BROWSER="$PWD/scripts/demo/navegador.sh" DEMO_CA="$ca" DEMO_CARPETA="$casa" "$casa/programa/kestrova" "$@")
dbus-run-session -- env HOME="$casa" bash -c 'printf "demo\n" | gnome-keyring-daemon --unlock --components=secrets --control-directory="$HOME/keyring" >/dev/null && "$@"' \
  demo "${aplicacion[@]}"
