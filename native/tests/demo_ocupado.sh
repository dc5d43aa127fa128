#!/usr/bin/env bash
# A second ./run.sh --demo while a demo runs says so at once, before installing or building anything.
# The test runs in a network namespace of its own, where a stand-in for the running demo's test panel
# holds the demo's port.
set -euo pipefail
raiz=$(cd "$1" && pwd)
if [ "${DEMO_OCUPADO_DENTRO:-}" != 1 ]; then
  exec env DEMO_OCUPADO_DENTRO=1 unshare -n bash "$0" "$raiz"
fi
ip link set lo up
dir=$(mktemp -d)
panel=
limpiar() {
  if [ -n "$panel" ]; then
    kill "$panel" 2>/dev/null || true
    wait "$panel" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap limpiar EXIT
cd "$raiz"
if [ -f build/demo/feed ]; then
  puerto=$(sed -n 's/^puerto=//p' build/demo/feed)
else
  puerto=$(sed -n 's/.*set(KESTROVA_PUERTO_DEMO \([0-9]*\) .*/\1/p' native/CMakeLists.txt)
fi

# The running demo's panel, as the process list shows it.
cat >"$dir/kestrova-panel-de-prueba" <<'PY'
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[2])))
s.listen()
time.sleep(600)
PY
python3 "$dir/kestrova-panel-de-prueba" --puerto "$puerto" --guion scripts/demo/guion.json &
panel=$!
for _ in $(seq 100); do
  ss -Hltn "sport = :$puerto" | grep -q . && break
  sleep 0.1
done

rc=0
timeout 60 ./run.sh --demo >"$dir/salida" 2>&1 || rc=$?
cat "$dir/salida"
[ "$rc" = 1 ] || { echo "FAIL: exit status $rc, expected 1" >&2; exit 1; }
grep -q "a Kestrova demo is already running: its test panel (process $panel) holds port $puerto of 127.0.0.1." \
  "$dir/salida" || { echo "FAIL: the running demo is not named" >&2; exit 1; }
if grep -q '^==>' "$dir/salida"; then
  echo "FAIL: a stage started before the check" >&2
  exit 1
fi

# Anything else on the port: the advice to free it or move the demo, still before any stage.
kill "$panel"
wait "$panel" 2>/dev/null || true
python3 -c 'import socket, sys, time; s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); time.sleep(600)' \
  "$puerto" &
panel=$!
for _ in $(seq 100); do
  ss -Hltn "sport = :$puerto" | grep -q . && break
  sleep 0.1
done
rc=0
timeout 60 ./run.sh --demo >"$dir/salida" 2>&1 || rc=$?
cat "$dir/salida"
[ "$rc" = 1 ] && grep -q "port $puerto of 127.0.0.1 is in use" "$dir/salida" && ! grep -q '^==>' "$dir/salida" ||
  { echo "FAIL: another program on the port" >&2; exit 1; }
echo "ok"
