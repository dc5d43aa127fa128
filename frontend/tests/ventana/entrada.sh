#!/usr/bin/env bash
# Runs inside xvfb-run and a private D-Bus session with an unlocked keyring: starts the program, waits for
# the welcome screen (its brand-red button at the window's middle column), clicks the button, waits for
# the panel to see the authorization and the token exchange and for the page to leave the welcome
# screen, and prints the length of the refresh token kept in the keychain (never the token).
# A screenshot of each step goes to the given folder.
# Arguments: the program, the screenshot folder, the panel's request log, the time limit in seconds.
set -u
programa=$1
capturas=$2
registro=$3
limite=${4:-60}
. "$(dirname "$0")/grupo.sh"
arrancar_en_grupo "$programa" "$capturas/programa.log"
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
  ventana=$(xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null | head -1)
done
[ -n "$ventana" ] || falla "no window"

# The sign-in button: the middle of the lowest brand-red run of 12 rows or more (enabled or not) in the
# column 90 px left of the window's middle; the logo above it may be red in that column too.
eval "$(xdotool getwindowgeometry --shell "$ventana")"
x=$((WIDTH / 2 - 90))
boton() {
  import -window "$ventana" -crop "1x${HEIGHT}+${x}+0" -depth 8 txt:- 2>/dev/null |
    sed -n 's/^0,\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4/p' |
    awk '$2 > 150 && $3 < 120 && $4 < 120 {
           if ($1 != previo + 1) { inicio = $1; largo = 0 }
           largo++; previo = $1
           if (largo >= 12) { arranque = inicio; alto = largo }
         } END { if (alto) print arranque + int(alto / 2) }'
}
y=
while [ -z "$y" ] && [ "$SECONDS" -lt "$fin" ]; do
  sleep 0.5
  vivo
  y=$(boton)
done
[ -n "$y" ] || falla "no welcome screen"
# let the entrances finish
sleep 1.5
captura 1-bienvenida

xdotool mousemove --window "$ventana" "$x" "$y" click 1
# the browser takes its time: the page waits for it
sleep 0.8
captura 2-esperando-al-navegador
peticion /oidc/authorize || falla "no authorization request"
peticion /api/oidc/token || falla "no token request"
# signed in, the page leaves the welcome screen: the button is gone
while [ -n "$(boton)" ] && [ "$SECONDS" -lt "$fin" ]; do
  sleep 0.3
  vivo
done
[ -z "$(boton)" ] || falla "still on the welcome screen"
sleep 1
captura 3-dentro

# A product opened through the app's own link, handed over by a second launch: its view signs in through
# the one-time ticket and the bridge page, and shows the product's page.
"$programa" "kestrova://abrir/crm" >/dev/null 2>&1
peticion /api/oidc/ticket || falla "no ticket request"
peticion /app/entrar || falla "no sign-in bridge"
peticion /productos/crm/ || falla "no product page"
sleep 2
captura 4-producto

secreto=$(secret-tool lookup service com.kestrova.desktop account panel-refresh 2>/dev/null)
echo "refresh:${#secreto}"
