#!/usr/bin/env bash
# Runs inside a network namespace of its own, xvfb-run and a private D-Bus session with an unlocked keyring:
# starts the test panel and the program, and walks every main road once as a person would, with keys and
# clicks on the real window. Each step waits on what shows it happened (the panel's request log, files, the
# browser's log, the clipboard, colours of the window) and leaves a screenshot in the given folder.
# Arguments: the program, the test panel, the home (holding guion.json and the browser script), the
# screenshot folder, the minisign secret key, the time limit of each step in seconds.
# Prints "paso: NAME" as each step ends and "recorrido: completo" at the end; on a failure, the reason.
set -u
fuente=$1
panel=$2
casa=$3
capturas=$4
clave=$5
limite=${6:-60}
. "$(dirname "$0")/grupo.sh"

registro=$casa/panel.log
navegador_log=$casa/navegador.log
descargas=$casa/Downloads
ventana=

falla() {
  [ -n "$ventana" ] && import -window "$ventana" "$capturas/fallo.png" 2>/dev/null
  echo "fallo: $1"
  [ -f "$casa/medida" ] && echo "last colour measure: $(cat "$casa/medida")"
  exit 4
}
vivo() { kill -0 "$pid" 2>/dev/null || falla "the program exited"; }
captura() { import -window "$ventana" "$capturas/$1.png" 2>/dev/null || falla "no screenshot $1"; }
paso() {
  captura "$1"
  echo "paso: $1"
}
# esperar DESCRIPTION COMMAND…: runs the command until it succeeds, for at most the step's time limit.
esperar() {
  local que=$1 fin=$((SECONDS + limite))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$fin" ] || falla "$que"
    vivo
    sleep 0.3
  done
}
veces() { grep -c "\"ruta\":\"$1\"" "$registro"; }
pedida() { [ "$(veces "$1")" -gt "${2:-0}" ]; }
teclas() {
  xdotool windowfocus --sync "$ventana" 2>/dev/null
  xdotool key --clearmodifiers "$@"
}
escribir() {
  xdotool windowfocus --sync "$ventana" 2>/dev/null
  xdotool type --delay 40 "$1"
}
pulsar() { xdotool mousemove --window "$ventana" "$1" "$2" click 1; }

# medir R,G,B…: for each colour, how many pixels of the window have it (within 4 per channel), their share
# of the window and the middle of their bounding box: "R,G,B COUNT SHARE X Y".
medir() {
  import -window "$ventana" png:- 2>/dev/null | convert png:- -alpha off -depth 8 ppm:- | python3 -c '
import sys
d = sys.stdin.buffer.read()
campos, i = [], 0
while len(campos) < 4:
    while d[i:i+1].isspace(): i += 1
    if d[i:i+1] == b"#":
        while d[i:i+1] != b"\n": i += 1
        continue
    j = i
    while not d[j:j+1].isspace(): j += 1
    campos.append(d[i:j]); i = j
w, h = int(campos[1]), int(campos[2])
px = d[i+1:i+1+w*h*3]
for arg in sys.argv[1:]:
    c = [int(x) for x in arg.split(",")]
    n, x0, y0, x1, y1 = 0, w, h, -1, -1
    for y in range(0, h, 2):
        fila = px[y*w*3:(y+1)*w*3]
        for x in range(0, w, 2):
            k = x*3
            if abs(fila[k]-c[0]) <= 4 and abs(fila[k+1]-c[1]) <= 4 and abs(fila[k+2]-c[2]) <= 4:
                n += 1; x0 = min(x0, x); y0 = min(y0, y); x1 = max(x1, x); y1 = max(y1, y)
    total = ((w + 1) // 2) * ((h + 1) // 2)
    print(arg, n, "%.3f" % (n / total), (x0 + x1) // 2 if n else -1, (y0 + y1) // 2 if n else -1)
' "$@"
}
# cubre R,G,B SHARE: the colour covers at least that share of the window.
cubre() {
  medir "$1" >"$casa/medida"
  awk -v m="$2" '{ exit !($3 >= m) }' "$casa/medida"
}
# donde R,G,B: the middle of that colour's pixels, as "X Y" (nothing when absent).
donde() { medir "$1" | awk '$2 > 20 { print $4, $5 }'; }

# The pages of the products (see guion.json): each one's background, and the blocks of the CRM's links.
CRM=253,231,200
TAREAS=207,216,250
OTRA=255,249,196
EXTERNO=30,136,229
DESCARGA=67,160,71
EJECUTABLE=142,36,170

# The update: the package is this program with a mark at its end, signed with the test key; the panel
# serves it, and the first download of it comes altered, so its signature fails once.
mkdir -p "$casa/programa" "$casa/actualizaciones" "$descargas"
programa=$casa/programa/kestrova
cp "$fuente" "$programa"
paquete=$casa/actualizaciones/kestrova-43.1.0
{
  cat "$fuente"
  printf '\nkestrova 43.1.0\n'
} >"$paquete"
{
  cat "$fuente"
  printf '\nkestrova 43.1.1\n'
} >"$paquete.alterado"
minisign -S -s "$clave" -m "$paquete" -t "kestrova 43.1.0" >/dev/null 2>&1 </dev/null || falla "cannot sign the package"

"$panel" --puerto "$PUERTO_PANEL" --certificados "$casa/panel" --guion "$casa/guion.json" >"$registro" 2>/dev/null &
panel_pid=$!
url=
for _ in $(seq 1 100); do
  url=$(head -1 "$registro" | sed -n 's/.*"url":"\([^"]*\)".*/\1/p')
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || falla "the test panel did not start"
ca=$(head -1 "$registro" | sed -n 's/.*"ca":"\([^"]*\)".*/\1/p')
python3 - "$casa/actualizaciones/latest.json" "$url/actualizaciones/kestrova-43.1.0" "$paquete.minisig" <<'PY'
import base64, json, sys
ruta, url, firma = sys.argv[1:]
json.dump({"version": "43.1.0", "notes": "Prueba", "pub_date": "2026-12-01T10:00:00Z",
           "platforms": {"linux-x86_64": {"url": url, "signature": base64.b64encode(open(firma, "rb").read()).decode()}}},
          open(ruta, "w"))
PY
export KESTROVA_PANEL_URL=$url SSL_CERT_FILE=$ca CA_NAVEGADOR=$ca

arrancar() {
  arrancar_en_grupo "$programa" "$capturas/programa-$1.log"
  ventana=
  local fin=$((SECONDS + limite))
  while [ -z "$ventana" ]; do
    [ "$SECONDS" -lt "$fin" ] || falla "no window"
    sleep 0.3
    vivo
    ventana=$(xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null | head -1)
  done
  eval "$(xdotool getwindowgeometry --shell "$ventana")"
}
cerrar() {
  terminar_grupo
  trap - EXIT
}
trap 'terminar_grupo; kill "$panel_pid" 2>/dev/null' EXIT

# The sign-in button: the middle of the lowest brand-red run of 12 rows or more (enabled or not) in the
# column 90 px left of the window's middle; the logo above it may be red in that column too.
boton() {
  local x=$((WIDTH / 2 - 90))
  import -window "$ventana" -crop "1x${HEIGHT}+${x}+0" -depth 8 txt:- 2>/dev/null |
    sed -n 's/^0,\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4/p' |
    awk '$2 > 150 && $3 < 120 && $4 < 120 {
           if ($1 != previo + 1) { inicio = $1; largo = 0 }
           largo++; previo = $1
           if (largo >= 12) { arranque = inicio; alto = largo }
         } END { if (alto) print arranque + int(alto / 2) }'
}
en_bienvenida() { y=$(boton) && [ -n "$y" ]; }
fuera_de_bienvenida() { [ -z "$(boton)" ]; }

# 1. Sign in through the browser: the welcome button opens it, it comes back to the loopback.
arrancar 1
esperar "no welcome screen" en_bienvenida
sleep 1.5 # the entrances end
paso 01-bienvenida
pulsar $((WIDTH / 2 - 90)) "$y"
esperar "no authorization request" pedida /oidc/authorize
paso 02-esperando-al-navegador
esperar "no token request" pedida /api/oidc/token
esperar "still on the welcome screen" fuera_de_bienvenida
grep -q "Ya puedes volver a Kestrova\|You can go back to Kestrova" "$casa/vuelta.html" ||
  falla "the browser's page after sign-in lacks the page's texts"
secreto=$(secret-tool lookup service com.kestrova.desktop account panel-refresh 2>/dev/null)
[ -n "$secreto" ] || falla "no refresh token in the keychain"

# 2. The home lists the products.
esperar "no product list request" pedida /api/oidc/productos
sleep 3 # the cards come in
paso 03-inicio

# 3. A product opens through its ticket and its page fills the product area.
teclas ctrl+2
esperar "no ticket for the CRM" pedida /api/oidc/ticket
esperar "no sign-in bridge" pedida /app/entrar
esperar "the CRM's page does not fill the product area" cubre "$CRM" 0.7
paso 04-crm

# 4. A second product, and back to the first one, still alive: no new ticket.
teclas ctrl+3
esperar "the second product's page is not shown" cubre "$TAREAS" 0.8
paso 05-tareas
tickets=$(veces /api/oidc/ticket)
teclas ctrl+2
esperar "the CRM is not shown again" cubre "$CRM" 0.7
[ "$(veces /api/oidc/ticket)" = "$tickets" ] || falla "going back to the CRM asked a new ticket"
paso 06-crm-otra-vez

echo "recorrido: completo"
