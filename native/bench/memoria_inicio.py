"""The page's web process on the welcome screen and on the signed-in home, in the bare GTK 4 window with one
WebKitGTK 6.0 view that loads the built page through the app scheme (build/bench/kestrova-ventana-desnuda),
each run with a fresh home. A copy of the page carries a scripted runtime in place of the program's bridge
(signed out, or signed in with four products, the catalogue and the solutions); once the screen is drawn and
its entrances are over it writes "listo" into the title, and the web process's RSS and PSS are read a moment
later. Prints what it compares, the load average, min, median and max of both screens, and the ratio and
difference of their medians.
  xvfb-run -a -s "-screen 0 1400x900x24" python3 native/bench/memoria_inicio.py DESNUDA DIST [RUNS]"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from vara import entorno_limpio

PRODUCTOS = [{"clave": c, "nombre": n, "url": f"https://{c}.ejemplo.es", "icono": None, "servicio": s}
             for c, n, s in (("crm", "CRM", "crm"), ("tareas", "Tareas", "tareas"),
                             ("facturacion", "Facturación", "facturacion"), ("intranet", "Intranet", None))]
AJUSTES = {"tema": "sistema", "zoomUi": 1, "zoomProductos": None, "recientes": ["tareas"], "portapapeles": []}


def guion(dentro):
    return {
        "ajustes_leer": {"ok": AJUSTES}, "ajustes_guardar": {"ok": AJUSTES},
        "window_backdrop_kind": {"ok": "vibrancy"}, "plugin:ventana|tema": {"ok": None},
        "plugin:app|version": {"ok": "43.0.0"}, "plugin:so|plataforma": {"ok": "linux"},
        "sesion_actual": {"ok": {"email": "ana@ejemplo.es", "nombre": "Ana"} if dentro else None},
        "aviso_de_sesion": {"ok": None}, "enlace_pendiente": {"ok": None}, "bloqueo_estado": {"ok": None},
        "productos_de_la_persona": {"ok": PRODUCTOS},
        "catalogo_publico": {"ok": [{"clave": "reservas", "nombre": "Reservas", "resumen": "Citas online."}]},
        "soluciones_publicas": {"ok": [{"id": "tienda_online", "nombre": "Tienda online"}]},
        "portapapeles_leer": {"ok": ""},
    }


RUNTIME = """(() => {
  const guion = %s;
  const oyentes = new Map();
  window.__kestrova = {
    invocar(nombre) {
      const r = guion[nombre];
      if (r === undefined) return Promise.reject("Command " + nombre + " not found");
      return Promise.resolve(r.ok);
    },
    escuchar(evento, fn) {
      if (!oyentes.has(evento)) oyentes.set(evento, new Set());
      oyentes.get(evento).add(fn);
      return Promise.resolve(() => oyentes.get(evento).delete(fn));
    },
  };
  const dibujada = () =>
    %s;
  new MutationObserver((_, observador) => {
    if (!dibujada()) return;
    observador.disconnect();
    // the entrances end within about 2 s
    document.fonts.ready.then(() => setTimeout(() => (document.title = "listo"), 2500));
  }).observe(document, { childList: true, subtree: true });
})();
"""
BIENVENIDA = ("[...document.querySelectorAll('button')].some((b) => / Kestrova$/.test(b.textContent)) && "
              "document.querySelector('[aria-label=\"Todo lo que puedes hacer\"], "
              "[aria-label=\"Everything you can do\"]')")
INICIO = "document.querySelectorAll('section button').length >= 4 && document.querySelector('h1')"


def copia_con(dist, dentro):
    copia = tempfile.mkdtemp(prefix="kestrova-memoria-inicio-")
    shutil.copytree(dist, copia, dirs_exist_ok=True)
    with open(os.path.join(copia, "assets", "runtime-de-prueba.js"), "w") as f:
        f.write(RUNTIME % (json.dumps(guion(dentro)), INICIO if dentro else BIENVENIDA))
    indice = os.path.join(copia, "index.html")
    with open(indice) as f:
        html = f.read()
    with open(indice, "w") as f:
        f.write(html.replace('<script type="module"', '<script src="/assets/runtime-de-prueba.js"></script>'
                             '<script type="module"', 1))
    return copia


def memoria_web(sid):
    """RSS and PSS in KiB of the session's web processes."""
    rss = pss = 0
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                texto = f.read()
            if int(texto.rsplit(")", 1)[1].split()[3]) != sid or "WebKitWebProces" not in texto:
                continue
            with open(f"/proc/{d}/smaps_rollup") as f:
                for linea in f:
                    if linea.startswith("Rss:"):
                        rss += int(linea.split()[1])
                    elif linea.startswith("Pss:"):
                        pss += int(linea.split()[1])
        except (OSError, ValueError):
            continue
    return rss, pss


def demasiado(_senal, _marco):
    raise RuntimeError("the screen was not seen drawn in time")


def una_vez(desnuda, copia, gst, limite=60):
    casa, env = entorno_limpio(gst)
    p = subprocess.Popen([desnuda, copia], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         start_new_session=True)
    signal.signal(signal.SIGALRM, demasiado)
    signal.alarm(limite)
    try:
        while True:
            linea = p.stdout.readline()
            if not linea:
                raise RuntimeError("the window ended before the screen was drawn")
            partes = linea.rstrip("\n").split(" ", 2)
            if partes[0] == "titulo" and len(partes) == 3 and partes[2] == "listo":
                break
        signal.alarm(0)
        time.sleep(1.5)
        return memoria_web(p.pid)
    finally:
        signal.alarm(0)
        os.killpg(p.pid, 9)
        p.wait()
        shutil.rmtree(casa, ignore_errors=True)


def carga():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def main():
    desnuda, dist = sys.argv[1], sys.argv[2]
    vueltas = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    copias = {dentro: copia_con(dist, dentro) for dentro in (False, True)}
    gst = os.path.join(copias[False], "registro-gst.bin")
    filas = {False: [], True: []}
    antes = carga()
    try:
        for i in range(vueltas + 1):  # the first round warms the disk cache and is not counted
            for dentro in (False, True):
                fila = una_vez(desnuda, copias[dentro], gst)
                if i:
                    filas[dentro].append(fila)
    finally:
        for c in copias.values():
            shutil.rmtree(c, ignore_errors=True)
    print("the page's web process in the bare window, a scripted runtime in place of the bridge:")
    print(f"  signed-in home ({len(PRODUCTOS)} products, one of them recent, the catalogue and the solutions)")
    print("  against the welcome screen (signed out), each drawn with its entrances over")
    print(f"{vueltas} runs of each screen, alternating, fresh homes; load average {antes} before, {carga()} after")
    for nombre, dentro in (("welcome screen", False), ("signed-in home", True)):
        for k, medida in ((0, "RSS"), (1, "PSS")):
            v = [f[k] / 1024 for f in filas[dentro]]
            print(f"{nombre:15} {medida} MiB  min {min(v):6.1f}  median {statistics.median(v):6.1f}  max {max(v):6.1f}")
    for k, medida in ((0, "RSS"), (1, "PSS")):
        a = statistics.median(f[k] for f in filas[False]) / 1024
        b = statistics.median(f[k] for f in filas[True]) / 1024
        print(f"home / welcome {medida} ratio of the medians {b / a:.2f}x ({b - a:+.1f} MiB)")


if __name__ == "__main__":
    main()
