#!/usr/bin/env bash
# Runs a command on a private Xvfb (1400x900, 24 bits) and in a D-Bus session of its own. The server picks a
# free display itself (-displayfd), so suites started at the same moment never share or fight over one; the
# session bus (and the accessibility bus the web views start on it) ends with the command.
set -uo pipefail
dir=$(mktemp -d)
xpid=
limpiar() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$dir"
}
trap limpiar EXIT
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$dir/pantalla" 2>"$dir/registro" &
xpid=$!
for _ in $(seq 300); do
  [ -s "$dir/pantalla" ] && break
  kill -0 "$xpid" 2>/dev/null || { cat "$dir/registro" >&2; exit 1; }
  sleep 0.1
done
[ -s "$dir/pantalla" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/pantalla")"
dbus-run-session -- "$@"
