"""Start-up against the yardstick: the program and a bare GTK 4 window with one WebKitGTK 6.0 view loading the
same built page through the same app scheme (build/bench/kestrova-ventana-desnuda), alternating runs, each with
a fresh home. Measures spawn -> first finished load of the page, spawn -> welcome screen painted (the main
button's brand red seen in the window's pixels) and the proportional set size of all their processes (web
processes included) once painted. Both sides' load-finished is the time their "cargada" line arrived, read on
a thread of its own. Prints min, median and max of each and the ratios of the medians."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def entorno_limpio(gst):
    casa = tempfile.mkdtemp(prefix="kestrova-vara-")
    run = os.path.join(casa, "run")
    os.mkdir(run, 0o700)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=casa, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(casa, ".config"),
               XDG_DATA_HOME=os.path.join(casa, ".local/share"), XDG_CACHE_HOME=os.path.join(casa, ".cache"),
               XDG_STATE_HOME=os.path.join(casa, ".local/state"), GST_REGISTRY=gst,
               DBUS_SESSION_BUS_ADDRESS="disabled:", GTK_A11Y="none", NO_AT_BRIDGE="1")
    return casa, env


def pss_de_la_sesion(sid):
    total = 0
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[3]) != sid:
                    continue
            with open(f"/proc/{d}/smaps_rollup") as f:
                for linea in f:
                    if linea.startswith("Pss:"):
                        total += int(linea.split()[1])
        except (OSError, ValueError):
            continue
    return total


def _rojo(linea):
    try:
        rgb = linea.split("(", 1)[1].split(")", 1)[0].split(",")
        cr, cg, cb = (float(x) for x in rgb[:3])
    except (IndexError, ValueError):
        return False
    return cr > 150 and cg < 120 and cb < 120


def _linea_roja(ventana, ancho, alto, x, y):
    """Red flags of the pixels of a 1-pixel-wide column (ancho None) or row of the window."""
    recorte = f"1x{alto}+{x}+0" if ancho is None else f"{ancho}x1+0+{y}"
    r = subprocess.run(["import", "-window", ventana, "-crop", recorte, "-depth", "8", "txt:-"], capture_output=True,
                       text=True)
    return [_rojo(l) for l in r.stdout.splitlines()[1:]]


def boton_visible(ventana):
    """Whether the main button's brand red is painted: a vertical run of red at least 12 px tall in the column
    90 px left of the window's middle whose top rows are red across at least 120 px without a break (the
    button's solid top, above its label). The logo's red, on the same column in some layouts, is broken by its
    letters and does not count."""
    geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", ventana], capture_output=True, text=True)
    d = dict(l.split("=", 1) for l in geo.stdout.split() if "=" in l)
    ancho, alto = int(d.get("WIDTH", 0)), int(d.get("HEIGHT", 0))
    if not ancho:
        return False
    x = ancho // 2 - 90
    columna = _linea_roja(ventana, None, alto, x, 0)
    y = 0
    while y < len(columna):
        if not columna[y]:
            y += 1
            continue
        inicio = y
        while y < len(columna) and columna[y]:
            y += 1
        if y - inicio < 12:
            continue
        fila = _linea_roja(ventana, ancho, alto, x, inicio + 3)
        if x < len(fila) and fila[x]:
            izquierda = derecha = x
            while izquierda > 0 and fila[izquierda - 1]:
                izquierda -= 1
            while derecha + 1 < len(fila) and fila[derecha + 1]:
                derecha += 1
            if derecha - izquierda + 1 >= 120:
                return True
    return False


class Lector:
    """Reads a child's standard output on a thread of its own and notes when the "cargada" line arrived, so
    that both sides' load-finished is read the same way, whatever the main thread is doing meanwhile."""

    def __init__(self, p, inicio):
        self.cargada = None
        self.fin = False
        self._p, self._inicio = p, inicio
        self._hilo = threading.Thread(target=self._leer, daemon=True)
        self._hilo.start()

    def _leer(self):
        for linea in self._p.stdout:
            if self.cargada is None and b"cargada" in linea:
                self.cargada = time.monotonic() - self._inicio
        self.fin = True


def una_vez(orden, env, esperar_pintado, limite=60.0):
    """Seconds to the "cargada" line (or None), to the painted welcome (or None), and the PSS in KiB then."""
    inicio = time.monotonic()
    p = subprocess.Popen(orden, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
    lector = Lector(p, inicio)
    ventana = None
    try:
        while time.monotonic() - inicio < limite:
            if not esperar_pintado:
                if lector.cargada is not None or lector.fin:
                    break
                time.sleep(0.005)
                continue
            if ventana is None:
                r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Kestrova$"],
                                   capture_output=True, text=True)
                ventana = r.stdout.split()[0] if r.stdout.split() else None
            if ventana and boton_visible(ventana):
                pintada = time.monotonic() - inicio
                time.sleep(1.5)  # the entrances end
                return lector.cargada, pintada, pss_de_la_sesion(p.pid)
        if esperar_pintado or lector.cargada is None:
            raise RuntimeError(f"nothing seen from {orden[0]}")
        return lector.cargada, None, None
    finally:
        try:
            os.killpg(p.pid, 9)
        except ProcessLookupError:
            pass
        p.wait()


def resumen(nombre, valores, unidad, escala=1.0):
    v = [x * escala for x in valores]
    print(f"{nombre:34} min {min(v):8.1f}  median {statistics.median(v):8.1f}  max {max(v):8.1f} {unidad}")
    return statistics.median(v)


def main():
    programa, desnuda, dist, vueltas = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    # "caliente": each side keeps one home across its runs (warmed by the first round), as a person's does.
    caliente = len(sys.argv) > 5 and sys.argv[5] == "caliente"
    casas = {}
    gst = os.path.join(tempfile.gettempdir(), f"kestrova-bench-gst-{os.getuid()}.bin")
    datos = {k: [] for k in ("k_carga", "k_pintada", "k_pss", "d_carga", "d_pintada", "d_pss")}
    casos = [
        # The benchmark's build of the program ends at the first finished load of its page.
        ("k_carga", [os.path.join(os.path.dirname(programa), "bench", "kestrova-arranque")], {}, False),
        # Both load-finished lines are read in runs that only wait for them, so neither side shares its CPU with
        # the painting poll; the painted runs give the welcome's time and the memory.
        ("d_carga", [desnuda, dist], {}, False),
        ("d", [desnuda, dist], {}, True),
        ("k_pintada", [programa], {}, True),
    ]
    for i in range(vueltas + 1):  # the first round warms the disk cache and is not counted
        for clave, orden, extra, pintar in casos:
            if caliente:
                if clave not in casas:
                    casas[clave] = entorno_limpio(gst)
                casa, env = casas[clave]
            else:
                casa, env = entorno_limpio(gst)
            env = dict(env, **extra)
            try:
                carga, pintada, pss = una_vez(orden, env, pintar)
            finally:
                if not caliente:
                    shutil.rmtree(casa, ignore_errors=True)
            if i == 0:
                continue
            if clave in ("k_carga", "d_carga"):
                datos[clave].append(carga)
            elif clave == "d":
                datos["d_pintada"].append(pintada)
                datos["d_pss"].append(pss)
            else:
                datos["k_pintada"].append(pintada)
                datos["k_pss"].append(pss)
    for casa, _ in casas.values():
        shutil.rmtree(casa, ignore_errors=True)
    print(f"{vueltas} runs each, alternating, {'each side in one warm home' if caliente else 'fresh homes'}")
    kc = resumen("kestrova spawn -> load-finished", datos["k_carga"], "ms", 1000)
    dc = resumen("bare window spawn -> load-finished", datos["d_carga"], "ms", 1000)
    kp = resumen("kestrova spawn -> welcome painted", datos["k_pintada"], "ms", 1000)
    dp = resumen("bare window spawn -> welcome painted", datos["d_pintada"], "ms", 1000)
    km = resumen("kestrova PSS, all processes", datos["k_pss"], "MiB", 1 / 1024)
    dm = resumen("bare window PSS, all processes", datos["d_pss"], "MiB", 1 / 1024)
    print(f"ratios of the medians: load {kc / dc:.2f}x  painted {kp / dp:.2f}x (goal <= 1.03 each)  "
          f"PSS {km / dm:.2f}x; kestrova painted - load-finished {kp - kc:.0f} ms (goal <= 300)")
    for nombre, k, d in (("load", "k_carga", "d_carga"), ("painted", "k_pintada", "d_pintada"),
                         ("PSS", "k_pss", "d_pss")):
        r = sorted(a / b for a, b in zip(datos[k], datos[d]))
        print(f"ratio of each round's pair, {nombre:8} min {r[0]:.2f}  median {statistics.median(r):.2f}  max {r[-1]:.2f}")


if __name__ == "__main__":
    main()
