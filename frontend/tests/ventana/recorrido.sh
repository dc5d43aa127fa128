#!/usr/bin/env bash
# Runs inside a network namespace of its own, xvfb-run and a private D-Bus session with an unlocked keyring:
# starts the test panel and the program, and walks every main road once as a person would, with keys and
# clicks on the real window. Each step waits on what shows it happened (the panel's request log, files, the
# browser's log, the clipboard, colours of the window, the window changing and coming to rest), presses
# what it finds in the window's pixels, and leaves a screenshot in the given folder.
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
  [ -n "$ventana" ] && timeout 10 import -window "$ventana" "$capturas/fallo.png" 2>/dev/null
  echo "fallo: $1"
  [ -f "$casa/medida" ] && echo "last colour measure: $(cat "$casa/medida")"
  [ -f "$casa/diferencia" ] && echo "last comparison: $(cat "$casa/diferencia")"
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

# grabar ZONE FILE…: the window's pixels in ZONE (WxH+X+Y; empty: all of them) into each file as a PPM (for
# "-", as bare RGB on the standard output), 0.3 s apart. One process grabs them all: a grab takes
# milliseconds, but starting a tool can take a second on a loaded machine, and the floats of the welcome
# screen move once a second.
grabar() {
  python3 -c '
import ctypes, ctypes.util, re, sys, time
ventana, zona, *archivos = sys.argv[1:]
class XImage(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int) for n in ("width", "height", "xoffset", "format")] + [("data", ctypes.c_void_p)] + [
        (n, ctypes.c_int) for n in ("byte_order", "bitmap_unit", "bitmap_bit_order", "bitmap_pad", "depth",
                                    "bytes_per_line", "bits_per_pixel")]
x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 2 + [
    ctypes.c_ulong, ctypes.c_int]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + [
    ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
pantalla = x11.XOpenDisplay(None)
if not pantalla: sys.exit(1)
m = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", zona)
if m: w, h, x, y = (int(v) for v in m.groups())
else:
    raiz, e, u = ctypes.c_ulong(), [ctypes.c_int() for _ in range(2)], [ctypes.c_uint() for _ in range(4)]
    if not x11.XGetGeometry(pantalla, int(ventana), ctypes.byref(raiz), *map(ctypes.byref, e), *map(ctypes.byref, u)):
        sys.exit(1)
    w, h, x, y = u[0].value, u[1].value, 0, 0
grabadas = []
for i in range(len(archivos)):
    if i: time.sleep(0.3)
    imagen = x11.XGetImage(pantalla, int(ventana), x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
    if not imagen or imagen.contents.bits_per_pixel != 32: sys.exit(1)
    fila = imagen.contents.bytes_per_line
    grabadas.append((fila, ctypes.string_at(imagen.contents.data, fila * h)))
for archivo, (fila, datos) in zip(archivos, grabadas):
    bgrx = b"".join(datos[k * fila:k * fila + 4 * w] for k in range(h)) if fila != 4 * w else datos
    rgb = bytearray(w * h * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
    if archivo == "-": sys.stdout.buffer.write(rgb)
    else:
        with open(archivo, "wb") as f: f.write(b"P6\n%d %d\n255\n" % (w, h) + rgb)
' "$ventana" "$@" 2>/dev/null
}
# The window's pixels. `instante NAME` keeps them; `diferencia A B` counts the pixels of two kept captures
# that differ by more than 3 % (the slow blobs behind the welcome screen and the home change by less), all
# of them when the sizes differ. `quieta [LIMIT [ZONE]]` holds while two captures 0.3 s apart differ in at
# most LIMIT pixels (300: a caret or a spinner of the top bar), `cambiada NAME` once the window differs in
# more than 300 from the capture kept as NAME. The last count is left in the home for the failure report.
instante() {
  rm -f "$casa/instante-$1"
  grabar "" "$casa/instante-$1" || falla "no capture of the window"
}
diferencia() {
  local a=$casa/instante-$1 b=$casa/instante-$2 n
  if [ -s "$a" ] && [ -s "$b" ] && [ "$(head -2 "$a")" = "$(head -2 "$b")" ]; then
    n=$(compare -metric AE -fuzz 3% "$a" "$b" null: 2>&1 | awk '{ printf "%d", $1 }')
  fi
  n=${n:-999999999}
  echo "$1 ~ $2: $n pixels differ" >"$casa/diferencia"
  echo "$n"
}
quieta() {
  rm -f "$casa/instante-quieta-a" "$casa/instante-quieta-b"
  grabar "${2:-}" "$casa/instante-quieta-a" "$casa/instante-quieta-b"
  [ "$(diferencia quieta-a quieta-b)" -le "${1:-300}" ]
}
cambiada() {
  rm -f "$casa/instante-ahora"
  grabar "" "$casa/instante-ahora" || return 1
  [ "$(diferencia "$1" ahora)" -gt 300 ]
}
# tras NAME DESCRIPTION COMMAND…: runs the command, then waits until the window has changed and come to rest.
tras() {
  local nombre=$1 que=$2
  shift 2
  instante "$nombre"
  "$@"
  esperar "$que: nothing changed" cambiada "$nombre"
  esperar "$que: the window does not come to rest" quieta
}

# pixeles MODE ARGUMENTS: finds things in the window's pixels (one line each, top to bottom or left to right).
#   barra Y: the controls crossing row Y of the top bar: the runs of 24 px or more that differ by more than 3
#     from the bar's own colour (at its left end, in its padding), as "X0 X1 R G B" with the run's commonest
#     colour.
#   filas X0 X1 Y0 Y1 R,G,B: the bands of rows between Y0 and Y1 where the colour (within 4 per channel)
#     covers 60 % of the columns X0 to X1, bands apart by one or two rows joined (a card's inner rule), as "Y0 Y1".
#   tinta X0 Y0 X1 Y1: in that box, the marks (pixels off its commonest colour by more than 60 in a channel):
#     bands of rows apart by three rows or more, each cut where its marks are more than 8 columns apart, as
#     the middle "X Y" of each group.
pixeles() {
  grabar "" - | python3 -c '
import sys
from collections import Counter
w, h, modo, *args = sys.argv[1:]
w, h = int(w), int(h)
px = sys.stdin.buffer.read()
if len(px) != w * h * 3: sys.exit()
def color(x, y):
    k = (y * w + x) * 3
    return tuple(px[k:k + 3])
def lejos(a, b, m): return max(abs(i - j) for i, j in zip(a, b)) > m
if modo == "barra":
    y = int(args[0])
    fila = [color(x, y) for x in range(w)]
    fondo = fila[2]
    x = 0
    while x < w:
        if not lejos(fila[x], fondo, 3):
            x += 1
            continue
        inicio = x
        while x < w and lejos(fila[x], fondo, 3): x += 1
        if x - inicio >= 24: print(inicio, x - 1, *Counter(fila[inicio:x]).most_common(1)[0][0])
elif modo == "filas":
    x0, x1, y0, y1 = (int(a) for a in args[:4])
    c = tuple(int(v) for v in args[4].split(","))
    bandas = []
    for y in range(max(y0, 0), min(y1, h - 1) + 1):
        n = sum(1 for x in range(x0, x1 + 1) if not lejos(color(x, y), c, 4))
        if n < 0.6 * (x1 - x0 + 1): continue
        if bandas and y - bandas[-1][1] <= 3: bandas[-1][1] = y
        else: bandas.append([y, y])
    for a, b in bandas: print(a, b)
elif modo == "tinta":
    x0, y0, x1, y1 = (int(a) for a in args)
    caja = [(x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)]
    fondo = Counter(color(x, y) for x, y in caja).most_common(1)[0][0]
    bandas = []
    for x, y in caja:
        if not lejos(color(x, y), fondo, 60): continue
        if bandas and y - bandas[-1][-1][1] <= 3: bandas[-1].append((x, y))
        else: bandas.append([(x, y)])
    for marcas in bandas:
        marcas.sort()
        grupos = [[marcas[0]]]
        for m in marcas[1:]:
            if m[0] - grupos[-1][-1][0] > 8: grupos.append([m])
            else: grupos[-1].append(m)
        for g in grupos:
            ys = [y for _, y in g]
            print((g[0][0] + g[-1][0]) // 2, (min(ys) + max(ys)) // 2)
' "$WIDTH" "$HEIGHT" "$@"
}
# The top bar: 44 px tall; its controls are 28 px or more tall, centred, so row 11 crosses each of them
# above its text. The search is the last control before the account menu, the update button the one before.
MEDIO_BARRA=22
buscador() { pixeles barra 11 | tail -1 | awk '{ print int(($1 + $2) / 2) }'; }
boton_de_actualizacion() { pixeles barra 11 | tail -2 | head -1; }
# paleta TEXT: the top bar's search opens the command palette (a click: the application's keys do not
# reach the page while a product view has the focus), the text is typed and the first match chosen; it
# returns once the palette has gone (in the light theme: its box is no longer the dialog drawn; a dialog
# that the choice opens has another box).
paleta() {
  local x caja_paleta=
  x=$(buscador)
  [ -n "$x" ] || falla "no search in the top bar"
  tras paleta "the command palette did not open" pulsar "$x" "$MEDIO_BARRA"
  tras paleta "the palette shows no match for $1" escribir "$1"
  dialogo && caja_paleta=$caja_dialogo
  teclas Return
  paleta_cerrada() { [ -z "$caja_paleta" ] || ! dialogo || [ "$caja_dialogo" != "$caja_paleta" ]; }
  esperar "the command palette did not close on $1" paleta_cerrada
}

# medir R,G,B…: for each colour, how many pixels of the window (of the zone WxH+X+Y in `zona`, when set) have
# it (within 4 per channel), their share of it, the middle of their bounding box and the box itself:
# "R,G,B COUNT SHARE X Y X0 Y0 X1 Y1", in the zone's own coordinates.
medir() {
  grabar "${zona:-}" /dev/stdout | python3 -c '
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
    print(arg, n, "%.3f" % (n / total), (x0 + x1) // 2 if n else -1, (y0 + y1) // 2 if n else -1, x0, y0, x1, y1)
' "$@"
}
# cubre R,G,B SHARE: the colour covers at least that share of the window.
cubre() {
  medir "$1" >"$casa/medida"
  awk -v m="$2" '{ exit !($3 >= m) }' "$casa/medida"
}
no_cubre() { ! cubre "$@"; }
# donde R,G,B: the middle of that colour's pixels, as "X Y" (nothing when absent).
donde() { medir "$1" | awk '$2 > 20 { print $4, $5 }'; }
# The area under the top bar (44 px tall, and its rule).
bajo_barra() { echo "${WIDTH}x$((HEIGHT - 45))+0+45"; }
# dialogo: a dialog of the light theme is open: its white box covers 3 % of the area under the top bar (the
# rest is dimmed); the box is left in `caja_dialogo` as "X0 Y0 X1 Y1".
caja_dialogo=
dialogo() {
  caja_dialogo=$(zona=$(bajo_barra) medir 255,255,255 | awk '$3 >= 0.03 { print $6, $7 + 45, $8, $9 + 45 }')
  [ -n "$caja_dialogo" ]
}
# en_inicio CARD: the home is drawn: its product cards (of that colour) cover 4 % of the window, and the area
# under the top bar is at rest with no spinner left in it (a spinner changes more than 40 pixels in 0.3 s; a
# running update's spinner is in the top bar).
en_inicio() { cubre "$1" 0.04 && quieta 40 "$(bajo_barra)"; }
# riel: the right rail's buttons (the rail is 36 px wide at the window's right edge while the clipboard
# history is closed), as "X Y" from the top: the clipboard history, then the calculator.
riel() { pixeles tinta $((WIDTH - 36)) 45 $((WIDTH - 1)) $((HEIGHT / 2)); }

# The pages of the products (see guion.json): each one's background, and the blocks of the CRM's links.
CRM=253,231,200
TAREAS=207,216,250
OTRA=255,249,196
EXTERNO=30,136,229
DESCARGA=67,160,71
EJECUTABLE=142,36,170
IR=200,230,201        # the page that leaves from a timer, and its way back
VOLVER=63,81,181
FUERA=0,137,123 # the small blocks: to the timer page towards each target, and the session's end
INACCESIBLE=121,85,72 # on the page of Tareas
REDIRIGIDA=244,81,30  # on the page of Notas
ENTRAR=84,110,122
CADUCAR=255,143,0
NOTAS=215,204,200
BOTON_IGUAL=197,34,39 # the calculator's "=" key
OSCURO=18,18,20       # the dark theme's canvas
TARJETA=255,255,255   # the light theme's cards and dialogs
TARJETA_OSCURA=30,32,37
DIALOGO_OSCURO=34,37,42

# The update: the package is this program with a mark at its end, signed with the test key; the panel
# serves it with its feed (scripts/firmar-actualizacion.sh writes the rows), and the first download of it
# comes altered (guion.json's "respuestas"), so its signature fails once.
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
bash "$(dirname "$0")/../../../scripts/firmar-actualizacion.sh" --guion "$paquete" 43.1.0 "$clave" \
  "https://127.0.0.1:$PUERTO_PANEL/actualizaciones" Prueba >/dev/null 2>&1 </dev/null || falla "cannot sign the package"

"$panel" --puerto "$PUERTO_PANEL" --certificados "$casa/panel" --guion "$casa/guion.json" \
  --guion "$casa/actualizaciones/guion.json" >"$registro" 2>/dev/null &
panel_pid=$!
url=
for _ in $(seq 1 100); do
  url=$(head -1 "$registro" | sed -n 's/.*"url":"\([^"]*\)".*/\1/p')
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || falla "the test panel did not start"
ca=$(head -1 "$registro" | sed -n 's/.*"ca":"\([^"]*\)".*/\1/p')
export KESTROVA_PANEL_URL=$url SSL_CERT_FILE=$ca KESTROVA_CA_DE_PRUEBA=$ca CA_NAVEGADOR=$ca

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
cerrar() { terminar_grupo; }

# The sign-in button (enabled or not), as "X Y" inside it: in the column 90 px left of the window's middle,
# the lowest brand-red run of 12 rows or more that is also red over 150 px across, 3 rows below its top.
# The logo above is red in that column too, but narrow: before the button's entrance draws it, nothing is
# found (a press on the logo is lost).
boton() {
  grabar "" - | python3 -c '
import sys
w, h, x = map(int, sys.argv[1:])
px = sys.stdin.buffer.read()
if len(px) != w * h * 3: sys.exit()
def rojo(x, y):
    k = (y * w + x) * 3
    return px[k] > 150 and px[k + 1] < 120 and px[k + 2] < 120
hallado, y = None, 0
while y < h:
    if not rojo(x, y):
        y += 1
        continue
    inicio = y
    while y < h and rojo(x, y): y += 1
    fila = min(inicio + 3, h - 1)
    izquierda, derecha = x, x
    while izquierda > 0 and rojo(izquierda - 1, fila): izquierda -= 1
    while derecha < w - 1 and rojo(derecha + 1, fila): derecha += 1
    if y - inicio >= 12 and derecha - izquierda >= 150:
        hallado = ((izquierda + derecha) // 2, (inicio + y) // 2)
if hallado: print(*hallado)
' "$WIDTH" "$HEIGHT" $((WIDTH / 2 - 90))
}
# en_bienvenida: the button is drawn at the same place as at the previous call (its entrance has ended);
# that place is left in `sitio`.
sitio=
en_bienvenida() {
  local antes=$sitio
  sitio=$(boton)
  [ -n "$sitio" ] && [ "$sitio" = "$antes" ]
}
fuera_de_bienvenida() { [ -z "$(boton)" ]; }

# 1. Sign in through the browser: the welcome button opens it, it comes back to the loopback.
arrancar 1
esperar "no welcome screen" en_bienvenida
esperar "the welcome screen's entrances do not end" quieta
paso 01-bienvenida
esperar "the sign-in button moved" en_bienvenida
read -r x y <<<"$sitio"
pulsar "$x" "$y"
esperar "the browser was not given the authorization page" grep -q '/oidc/authorize' "$navegador_log"
esperar "the waiting screen does not come to rest" quieta
paso 02-esperando-al-navegador
: >"$casa/seguir" # the browser follows the page now
esperar "no authorization request" pedida /oidc/authorize
esperar "no token request" pedida /api/oidc/token
esperar "still on the welcome screen" fuera_de_bienvenida
grep -q "Ya puedes volver a Kestrova\|You can go back to Kestrova" "$casa/vuelta.html" ||
  falla "the browser's page after sign-in lacks the page's texts"
secreto=$(secret-tool lookup service com.kestrova.desktop account panel-refresh 2>/dev/null)
[ -n "$secreto" ] || falla "no refresh token in the keychain"

# 2. The home lists the products.
esperar "no product list request" pedida /api/oidc/productos
esperar "the home's cards do not come in" en_inicio "$TARJETA"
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

# 5. A link to an outside site goes to the system browser; the product stays where it was.
read -r x y < <(donde "$EXTERNO")
[ -n "${y:-}" ] || falla "no outside link on the CRM's page"
pulsar "$x" "$y"
esperar "the outside link did not reach the browser" grep -q '^https://externo.example/ayuda$' "$navegador_log"
cubre "$CRM" 0.7 || falla "the CRM's view left its page for the outside link"
paso 07-enlace-externo

# 5b. A page that leaves from a timer (no gesture) is decided before any of it shows: an outside page that
# answers, one that cannot be reached and one behind the product's own redirect each reach the system browser
# once and the view stays on the timer page (each from another product's view: a view opens the browser for
# pages without a gesture once every 10 s at most); the panel's sign-in page brings the view back through a
# re-entry. Each time the timer page's block leads back to the product's page.
por_temporizador() { # BLOCK, the browser's line (empty: a re-entry), screenshot[, product's page, its key]
  local x y tickets puentes pagina=${4:-$CRM}
  if [ -n "${5:-}" ]; then
    teclas "$5"
    esperar "the product for $3 is not shown" cubre "$pagina" 0.7
  fi
  read -r x y < <(donde "$1")
  [ -n "${y:-}" ] || falla "no block for $3 on the product's page"
  tickets=$(veces /api/oidc/ticket)
  puentes=$(veces /app/entrar)
  pulsar "$x" "$y"
  esperar "the timer page for $3 is not shown" cubre "$IR" 0.6
  if [ -n "$2" ]; then
    esperar "$3 did not reach the browser" grep -qxF "$2" "$navegador_log"
  else
    esperar "$3 started no re-entry" pedida /api/oidc/ticket "$tickets"
    esperar "$3 did not sign the view in again" pedida /app/entrar "$puentes"
  fi
  esperar "the view left the timer page for $3" cubre "$IR" 0.6
  paso "$3"
  cubre "$IR" 0.6 || falla "the view left the timer page for $3 afterwards"
  if [ -n "$2" ]; then
    [ "$(grep -cxF "$2" "$navegador_log")" = 1 ] || falla "$3 reached the browser more than once"
  fi
  read -r x y < <(donde "$VOLVER")
  [ -n "${y:-}" ] || falla "no way back on the timer page for $3"
  pulsar "$x" "$y"
  esperar "the product is not back after $3" cubre "$pagina" 0.7
  if [ -n "${5:-}" ]; then
    teclas ctrl+2
    esperar "the CRM is not back after $3" cubre "$CRM" 0.7
  fi
}
por_temporizador "$FUERA" "https://localhost:$PUERTO_PANEL/externo/marco" 07a-temporizador-fuera
por_temporizador "$INACCESIBLE" "https://externo.example/temporizador" 07b-temporizador-inaccesible "$TAREAS" ctrl+3
por_temporizador "$REDIRIGIDA" "https://externo.example/redirigida" 07c-temporizador-redirigida "$NOTAS" ctrl+4
por_temporizador "$ENTRAR" "" 07d-temporizador-entrar

# 5c. The product's session ends on the panel's side: its page answers with a redirect to the panel's
# sign-in page, and a re-entry brings the CRM back signed in.
tickets=$(veces /api/oidc/ticket)
puentes=$(veces /app/entrar)
read -r x y < <(donde "$CADUCAR")
[ -n "${y:-}" ] || falla "no block to end the session on the CRM's page"
pulsar "$x" "$y"
esperar "the session's end was not asked" pedida /productos/crm/caducar
esperar "the session's end started no re-entry" pedida /api/oidc/ticket "$tickets"
esperar "the view was not signed in again" pedida /app/entrar "$puentes"
esperar "the CRM is not back after the session's end" cubre "$CRM" 0.7
paso 07e-sesion-caducada

# 6. A download lands in the Downloads folder and appears in the recent documents.
read -r x y < <(donde "$DESCARGA")
instante descarga
pulsar "$x" "$y"
esperar "the download is not in the Downloads folder" grep -qx "Informe de prueba" "$descargas/informe.txt"
esperar "no notice of the download" cambiada descarga
esperar "the download's notice does not come to rest" quieta
paso 08-descarga
paleta "documentos"
esperar "the recent documents do not cover the product" no_cubre "$CRM" 0.5
esperar "the recent documents dialog is not drawn" dialogo
esperar "the recent documents do not come to rest" quieta
paso 09-documentos-recientes
read -r x0 y0 x1 y1 <<<"$caja_dialogo"
pulsar $((x0 / 2)) $(((y0 + y1) / 2)) # outside the dialog, halfway to the window's left edge
esperar "the CRM is not back after the recent documents" cubre "$CRM" 0.7

# 7. An executable download is refused, with its notice.
read -r x y < <(donde "$EJECUTABLE")
instante ejecutable
pulsar "$x" "$y"
esperar "the executable was not asked" pedida /descargas/instalar.exe
esperar "no notice of the refused executable" cambiada ejecutable
esperar "the refused executable's notice does not come to rest" quieta
paso 10-ejecutable-rechazado
ls "$descargas" | grep -q instalar && falla "the executable was saved: $(ls "$descargas")"

# 8. A text copied anywhere appears in the clipboard history (each one as its entry shows: the history reads
# the clipboard every 1.5 s and keeps only what it read); a press on an entry copies it again.
read -r x y < <(riel | sed -n 1p)
[ -n "${y:-}" ] || falla "no clipboard button in the right rail"
tras portapapeles "the clipboard history did not open" pulsar "$x" "$y"
# The history's entries: white cards in the open panel, the newest first, as "Y0 Y1".
entradas() { pixeles filas $((WIDTH - 250)) $((WIDTH - 20)) 45 $((HEIGHT - 1)) 255,255,255; }
hay_entradas() { [ "$(entradas | wc -l)" -eq "$1" ]; }
hay_entradas 0 || falla "the clipboard history is not empty at first: $(entradas | tr '\n' ' ')"
printf 'Primera nota' | xclip -selection clipboard
esperar "the history did not take the first text" hay_entradas 1
printf 'Segunda nota' | xclip -selection clipboard
esperar "the history did not take the second text" hay_entradas 2
esperar "the clipboard history does not come to rest" quieta
paso 11-portapapeles
read -r y0 y1 < <(entradas | sed -n 2p) # the older entry; its text is the upper half of its card
pulsar $((WIDTH - 135)) $((y0 + (y1 - y0) / 4)) # in the middle of the cards' width
portapapeles_es() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
esperar "the older entry of the history was not copied again" portapapeles_es "Primera nota"
# The panel's hide button ends its header (40 px under the top bar) at the window's right edge.
read -r x y < <(pixeles tinta $((WIDTH - 36)) 45 $((WIDTH - 1)) 83 | tail -1)
[ -n "${y:-}" ] || falla "no hide button on the clipboard history"
pulsar "$x" "$y"
esperar "the CRM is not back after the clipboard" cubre "$CRM" 0.7

# 9. The calculator window opens over the main one.
hay_calculadora() { calculadora=$(xdotool search --onlyvisible --name "^Calculadora rápida$" | head -1) && [ -n "$calculadora" ]; }
# Once in a loaded run the first press showed no window: a second press, as a person would, after 15 s.
fin=$((SECONDS + limite))
until hay_calculadora; do
  [ "$SECONDS" -lt "$fin" ] || falla "no calculator window"
  vivo
  read -r x y < <(riel | sed -n 2p)
  [ -n "${y:-}" ] || falla "no calculator button in the right rail"
  pulsar "$x" "$y"
  for _ in $(seq 1 30); do
    hay_calculadora && break
    sleep 0.5
  done
done
calculadora_lista() { ventana=$calculadora cubre "$BOTON_IGUAL" 0.005; }
esperar "the calculator page is not drawn" calculadora_lista

# 10. A kestrova://abrir/… link given to a second launch raises the main window and opens that page.
# (The root's children come in stacking order, whichever way xwininfo lists them.)
orden() { xwininfo -root -children | awk -v a="$(printf '0x%x' "$1")" -v b="$(printf '0x%x' "$2")" '$1 == a { pa = NR } $1 == b { pb = NR } END { print (pa < pb) }'; }
antes=$(orden "$ventana" "$calculadora")
"$programa" "kestrova://abrir/tareas?ruta=%2Fproductos%2Ftareas%2Fotra" >/dev/null 2>&1
esperar "the link's page was not asked" pedida /productos/tareas/otra
elevada() { [ "$(orden "$ventana" "$calculadora")" != "$antes" ]; }
esperar "the main window was not raised over the calculator" elevada
esperar "the link's page is not shown" cubre "$OTRA" 0.7
paso 12-enlace-de-la-app

# 11. The calculator computes and copies its result.
# The calculator's own window, for the pixel helpers. The result shows as the sum is typed; Return keeps it.
en_calculadora() { WIDTH=$CALC_WIDTH HEIGHT=$CALC_HEIGHT ventana=$calculadora "$@"; }
eval "$(xdotool getwindowgeometry --shell "$calculadora" | sed 's/^/CALC_/')"
xdotool windowraise "$calculadora"
xdotool windowfocus --sync "$calculadora"
xdotool type --delay 80 "12*3"
xdotool key Return
en_calculadora esperar "the calculator does not come to rest after the sum" quieta 0
# The copy button ends the display, the first white card under the window's header (40 px): the last mark
# in the card's last 40 rows (a status shows at their left).
read -r y0 y1 < <(en_calculadora pixeles filas 20 $((CALC_WIDTH - 20)) 41 $((CALC_HEIGHT / 2)) 255,255,255 | head -1)
[ -n "${y1:-}" ] || falla "no display in the calculator"
read -r x y < <(en_calculadora pixeles tinta 0 $((y1 - 40)) $((CALC_WIDTH - 1)) "$y1" | tail -1)
[ -n "${y:-}" ] || falla "no copy button in the calculator's display"
xdotool mousemove --window "$calculadora" "$x" "$y" click 1
esperar "the calculator's result was not copied" portapapeles_es "36"
import -window "$calculadora" "$capturas/13-calculadora.png"
echo "paso: 13-calculadora"

# 12. The theme changes from the settings dialog, driven by keys, and is saved.
paleta "ajustes"
esperar "the settings dialog did not open" dialogo
esperar "the settings dialog does not come to rest" quieta
teclas Tab Tab Tab space # the close button has the focus; then System, Light, Dark
ajustes=$XDG_CONFIG_HOME/com.kestrova.desktop/ajustes.json
esperar "the dark theme was not saved" grep -q '"tema": *"oscuro"' "$ajustes"
esperar "the settings dialog is not drawn dark" cubre "$DIALOGO_OSCURO" 0.03
esperar "the dark theme does not come to rest" quieta
paso 14-ajustes-tema-oscuro
teclas Escape
esperar "the settings dialog did not close" no_cubre "$DIALOGO_OSCURO" 0.03
paleta "inicio"
esperar "the home is not drawn dark" cubre "$OSCURO" 0.05
esperar "the dark home's cards do not come in" en_inicio "$TARJETA_OSCURA"
paso 15-inicio-oscuro

# 13. The update. The first check found 43.1.0 and its package came altered: the button shows the
# signature failure and the log has its line. A press retries: the sound package is downloaded, installed
# over the program file, and the program starts again from it. That program's own check finds 43.1.0 (the
# package is this same build), downloads it and the button offers the restart; a press restarts it again.
[ "$(veces /actualizaciones/kestrova-43.1.0)" = 1 ] || falla "the package was not downloaded once at start"
log=$XDG_STATE_HOME/com.kestrova.desktop/logs/kestrova.log
grep -q "actualizacion.*no se pudo descargar la 43.1.0.*signature" "$log" ||
  falla "no log line for the failed signature: $(cat "$log" 2>/dev/null)"
paso 16-actualizacion-firma
# The update button: the control left of the search, as "X0 X1 R G B"; the restart offer is brand red.
actualizar() {
  local x0 x1
  read -r x0 x1 _ < <(boton_de_actualizacion)
  [ -n "${x1:-}" ] || falla "no update button in the top bar"
  pulsar $(((x0 + x1) / 2)) "$MEDIO_BARRA"
}
oferta() {
  local r g b
  read -r _ _ r g b < <(boton_de_actualizacion)
  [ -n "${b:-}" ] && [ "$r" -gt 150 ] && [ "$g" -lt 90 ] && [ "$b" -lt 90 ]
}
# Until it restarts, the running program's file is the replaced one ("… (deleted)").
de_nuevo() { [ "$(readlink "/proc/$pid/exe")" = "$programa" ]; }
hay_ventana() {
  ventana=$(xdotool search --onlyvisible --name '^Kestrova$' 2>/dev/null | head -1)
  [ -n "$ventana" ]
}
volver() {
  esperar "the program did not start again from the new file" de_nuevo
  esperar "the program came back without its product list" pedida /api/oidc/productos "$1"
  esperar "the program came back without its window" hay_ventana
  eval "$(xdotool getwindowgeometry --shell "$ventana")"
}
listas=$(veces /api/oidc/productos)
actualizar
esperar "the package was not downloaded again" pedida /actualizaciones/kestrova-43.1.0 1
esperar "the program file was not replaced by the package" cmp -s "$programa" "$paquete"
volver "$listas"
esperar "the started program's home does not come in" en_inicio "$TARJETA_OSCURA"
paso 17-actualizada
esperar "the started program did not download the update" pedida /actualizaciones/kestrova-43.1.0 2
esperar "the button does not offer the restart" oferta
paso 18-actualizacion-lista
listas=$(veces /api/oidc/productos)
nodo=$(stat -c %i "$programa")
actualizar
otro_archivo() { [ "$(stat -c %i "$programa")" != "$nodo" ]; }
esperar "the restart press did not install" otro_archivo
volver "$listas"
esperar "the restarted program's home does not come in" en_inicio "$TARJETA_OSCURA"
paso 19-reiniciada

# 14. Signing out closes the product views; the next start is signed out.
teclas ctrl+2
esperar "the CRM does not open after the update" cubre "$CRM" 0.7
paleta "cerrar"
esperar "signing out did not go to the welcome screen" en_bienvenida
esperar "the welcome screen does not come to rest after signing out" quieta
no_cubre "$CRM" 0.01 || falla "a product view is still shown after signing out"
paso 20-fuera
sin_token() { [ -z "$(secret-tool lookup service com.kestrova.desktop account panel-refresh 2>/dev/null)" ]; }
esperar "the refresh token is still in the keychain" sin_token
cerrar
lineas=$(wc -l <"$registro")
arrancar 2
esperar "the next start is not on the welcome screen" en_bienvenida
esperar "the next start's welcome screen does not come to rest" quieta
despues=$(tail -n +$((lineas + 1)) "$registro")
! grep -q '"ruta":"/api/oidc/token"' <<<"$despues" || falla "the next start asked for tokens: $despues"
paso 21-siguiente-arranque

echo "recorrido: completo"
