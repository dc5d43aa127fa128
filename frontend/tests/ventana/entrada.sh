#!/usr/bin/env bash
# Runs inside xvfb-run and a private D-Bus session with an unlocked keyring: starts the program, waits for
# the welcome screen (its brand-red button at the window's middle column), clicks the button, waits for
# the panel to see the authorization, the token exchange and the product list request (the page asks
# for the list once it is signed in), and prints the length of the refresh token kept in the keychain.
# A screenshot of each step goes to the given folder.
# Arguments: the program, the screenshot folder, the panel's request log, the time limit in seconds.
set -u
programa=$1
capturas=$2
registro=$3
limite=${4:-60}
"$programa" >"$capturas/programa.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT
fin=$((SECONDS + limite))
ventana=

vivo() { kill -0 "$pid" 2>/dev/null || { echo "program exited"; exit 3; }; }
captura() { import -window "$ventana" "$capturas/$1.png" 2>/dev/null; }
falla() {
  [ -n "$ventana" ] && captura fallo
  echo "$1"
  exit 4
}
peticion() {
  while [ "$SECONDS" -lt "$fin" ]; do
    grep -q "\"ruta\":\"$1\"" "$registro" && return 0
    vivo
    sleep 0.3
  done
  return 1
}

while [ -z "$ventana" ] && [ "$SECONDS" -lt "$fin" ]; do
  sleep 0.3
  vivo
  ventana=$(xdotool search --name '^Kestrova$' 2>/dev/null | head -1)
done
[ -n "$ventana" ] || falla "no window"

# The sign-in button is the brand-red run of the column 90 px left of the middle.
x=0
y=
while [ -z "$y" ] && [ "$SECONDS" -lt "$fin" ]; do
  sleep 0.5
  vivo
  eval "$(xdotool getwindowgeometry --shell "$ventana")"
  x=$((WIDTH / 2 - 90))
  rojos=$(import -window "$ventana" -crop "1x${HEIGHT}+${x}+0" -depth 8 txt:- 2>/dev/null |
    sed -n 's/^0,\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4/p' |
    awk '$2 > 170 && $3 < 80 && $4 < 80 { print $1 }')
  cuantos=$(printf '%s\n' "$rojos" | grep -c .)
  [ "$cuantos" -ge 12 ] && y=$(printf '%s\n' "$rojos" | sed -n "$((cuantos / 2))p")
done
[ -n "$y" ] || falla "no welcome screen"
# let the entrances finish
sleep 1.5
captura 1-bienvenida

xdotool mousemove --window "$ventana" "$x" "$y" click 1
peticion /oidc/authorize || falla "no authorization request"
captura 2-esperando-al-navegador
peticion /api/oidc/token || falla "no token request"
peticion /api/oidc/productos || falla "the page did not ask for the product list"
sleep 1
captura 3-dentro

secreto=$(secret-tool lookup service com.kestrova.desktop account panel-refresh 2>/dev/null)
echo "refresh:${#secreto}"
