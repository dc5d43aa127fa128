#!/usr/bin/env bash
# ./run.sh --demo starts on an X server (Xvfb) and on a Wayland compositor (a headless weston) whose socket
# lies in the desktop's runtime folder, outside the demo's own: the page boots, which the panel sees when
# the page asks for the update it offers, and the program is still running then. Runs in network and
# process namespaces of its own, so the demo's port is private and nothing it started outlives the test.
#   demo_inicio.sh ROOT x11|wayland
set -euo pipefail
raiz=$(cd "$1" && pwd)
pantalla=$2
if [ "${DEMO_INICIO_DENTRO:-}" != 1 ]; then
  dentro=(env DEMO_INICIO_DENTRO=1 unshare --net --pid --fork --kill-child --mount-proc bash "$0" "$raiz" "$pantalla")
  # Xvfb runs outside the process namespace: the display's lock file names its process, and another server
  # starting meanwhile would take a lock whose process it cannot see for a stale one. The programs reach it
  # through the display's socket file.
  [ "$pantalla" = x11 ] && exec bash "$(dirname "$0")/xvfb.sh" "${dentro[@]}"
  exec "${dentro[@]}"
fi
ip link set lo up
dir=$(mktemp -d)
demo=
# The demo ends with its program (run.sh then stops its panel); what is left is ended here, by this
# namespace's first process.
limpiar() {
  local programa
  programa=$(pgrep -f "^$dir/kestrova-demo-[^/]*/programa/kestrova" || true)
  if [ -n "$programa" ]; then
    kill $programa
    timeout 30 tail --pid="$demo" -f /dev/null || true
  fi
  kill -KILL -1 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap limpiar EXIT

mkdir -m 700 "$dir/run"
case "$pantalla" in
  x11)
    [ -n "${DISPLAY:-}" ] || { echo "no X display" >&2; exit 1; }
    export GDK_BACKEND=x11
    unset WAYLAND_DISPLAY
    ;;
  wayland)
    XDG_RUNTIME_DIR="$dir/run" weston --backend=headless-backend.so --socket=wayland-prueba --no-config \
      >"$dir/servidor.log" 2>&1 &
    servidor=$!
    until [ -S "$dir/run/wayland-prueba" ]; do
      kill -0 "$servidor" 2>/dev/null || { cat "$dir/servidor.log" >&2; exit 1; }
      sleep 0.1
    done
    # Only the compositor: no X server to fall back on.
    export XDG_RUNTIME_DIR="$dir/run" WAYLAND_DISPLAY=wayland-prueba GDK_BACKEND=wayland
    unset DISPLAY
    ;;
  *)
    echo "usage: demo_inicio.sh ROOT x11|wayland" >&2
    exit 2
    ;;
esac
unset DBUS_SESSION_BUS_ADDRESS

cd "$raiz"
TMPDIR="$dir" ./run.sh --demo >"$dir/salida" 2>&1 &
demo=$!
fallo() {
  cat "$dir/salida"
  cat "$dir"/kestrova-demo-*/panel.log 2>/dev/null || true
  echo "FAIL ($pantalla): $*" >&2
  exit 1
}
# The stages before the window build what changed: no limit but the test's own.
until grep -q '^==> window' "$dir/salida"; do
  kill -0 "$demo" 2>/dev/null || fallo "run.sh ended before the window"
  sleep 0.2
done
casa=$(sed -n 's/^demo panel: .* (requests in \(.*\)\/panel\.log;.*/\1/p' "$dir/salida")
[ -n "$casa" ] || fallo "no demo home named"
fin=$((SECONDS + 300))
until grep -q '"ruta":"/actualizaciones/kestrova-' "$casa/panel.log" 2>/dev/null; do
  kill -0 "$demo" 2>/dev/null || fallo "the demo ended before its page booted"
  [ "$SECONDS" -lt "$fin" ] || fallo "the page did not ask for the update within 300 s"
  sleep 0.2
done
pgrep -f "^$casa/programa/kestrova" >/dev/null || fallo "the program is not running"
grep -q 'readPIDFromPeer' "$dir/salida" && fallo "a web process failed to start"
echo "ok ($pantalla)"
