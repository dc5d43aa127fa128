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
etapa() { printf '==> %s\n' "$*"; }

# The demo's panel port: the one the last configure wrote, else the build's default.
puerto_demo() {
  if [ -f build/demo/feed ]; then
    sed -n 's/^puerto=//p' build/demo/feed
  else
    sed -n 's/.*set(KESTROVA_PUERTO_DEMO \([0-9]*\) .*/\1/p' native/CMakeLists.txt
  fi
}

# Stops when the demo's port is taken: by a demo already running (its test panel holds the port), or by
# anything else, which the demo's build cannot share the port with.
puerto_libre() {
  local puerto=$1 pid linea
  linea=$(ss -Hltnp "sport = :$puerto" 2>/dev/null | head -1)
  [ -z "$linea" ] && return 0
  pid=$(printf '%s' "$linea" | sed -n 's/.*pid=\([0-9]*\).*/\1/p')
  if [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'kestrova-panel-de-prueba .*demo/guion\.json'; then
    echo "a Kestrova demo is already running: its test panel (process $pid) holds port $puerto of 127.0.0.1." >&2
    echo "Use its window, or close that window (which stops its panel) and run ./run.sh --demo again." >&2
  else
    echo "port $puerto of 127.0.0.1 is in use. kestrova-demo's update feed is built for that port: free it, or" >&2
    echo "build the demo for another one (cmake -B build -DKESTROVA_PUERTO_DEMO=N) and run ./run.sh --demo again." >&2
  fi
  return 1
}

if [ "$demo" = 1 ]; then
  puerto_libre "$(puerto_demo)" || exit 1
  [ -x build/kestrova-demo ] || echo "The first run builds everything: it takes a few minutes (about 4–5 on this machine)."
else
  [ -x build/kestrova ] || echo "The first run builds everything: it takes a few minutes."
fi
etapa "packages: installing what is missing (scripts/setup.sh)"
bash scripts/setup.sh
if [ -f frontend/package.json ]; then
  etapa "page build (frontend/, npm run build; skipped when nothing it is built from changed)"
  bash scripts/pagina.sh
fi
# Configured only when build/ is not yet configured as here (and, for the demo, when its feed or key is
# gone): a changed CMakeLists.txt makes the build configure again by itself.
configurada() {
  local cache=build/CMakeCache.txt v
  [ -f build/build.ninja ] && [ -f "$cache" ] || return 1
  for v in "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" CMAKE_GENERATOR:INTERNAL=Ninja \
    CMAKE_BUILD_TYPE:STRING=RelWithDebInfo KESTROVA_GTK:BOOL=ON KESTROVA_SANITIZERS:BOOL=OFF; do
    grep -qxF "$v" "$cache" || return 1
  done
  [ "$demo" = 0 ] || { [ -f build/demo/feed ] && [ -f build/demo/clave-demo.key ] && [ -f build/demo/clave-demo.pub ]; }
}
configurada || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_GTK=ON -DKESTROVA_SANITIZERS=OFF >/dev/null
if [ "$demo" = 0 ]; then
  etapa "native build (build/kestrova)"
  cmake --build build -j "$(nproc)" --target kestrova
  etapa "window: starting build/kestrova"
  exec ./build/kestrova "$@"
fi

# The demo's own build of the program (its update feed at the demo panel on a port fixed in that build, with
# a key made in build/demo/) and the newer version that the feed offers; build/kestrova is left as it is.
etapa "native build (build/kestrova-demo, the newer version it is offered, and the test panel)"
cmake --build build -j "$(nproc)" --target kestrova-demo kestrova-demo-nueva kestrova-panel-de-prueba
puerto=$(sed -n 's/^puerto=//p' build/demo/feed)
nueva=$(sed -n 's/^version=//p' build/demo/feed)
# Checked again: the configure may have moved the port, and another demo may have started meanwhile.
puerto_libre "$puerto" || exit 1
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
etapa "panel: starting the test panel on 127.0.0.1:$puerto"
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
# running on this desktop. The desktop's Wayland socket is linked into it under a plain name: the engine's
# sandbox hands its web processes a display only from inside the runtime folder.
mkdir -m 700 "$casa/run"
wayland=()
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  zocalo=$WAYLAND_DISPLAY
  [ "${zocalo#/}" = "$zocalo" ] && zocalo=${XDG_RUNTIME_DIR:-}/$zocalo
  if [ -S "$zocalo" ]; then
    ln -s "$zocalo" "$casa/run/${zocalo##*/}"
    wayland=(WAYLAND_DISPLAY="${zocalo##*/}")
  fi
fi
aplicacion=(env HOME="$casa" XDG_CONFIG_HOME="$casa/.config" XDG_DATA_HOME="$casa/.local/share"
  XDG_STATE_HOME="$casa/.local/state" XDG_CACHE_HOME="$casa/.cache" XDG_RUNTIME_DIR="$casa/run" "${wayland[@]}"
  KESTROVA_PANEL_URL="$url" KESTROVA_CA_DE_PRUEBA="$ca"
  BROWSER="$PWD/scripts/demo/navegador.sh" DEMO_CA="$ca" DEMO_CARPETA="$casa" "$casa/programa/kestrova" "$@")
etapa "window: starting the demo's Kestrova (close its window to stop the demo)"
dbus-run-session -- env HOME="$casa" bash -c 'printf "demo\n" | gnome-keyring-daemon --unlock --components=secrets --control-directory="$HOME/keyring" >/dev/null && "$@"' \
  demo "${aplicacion[@]}"
