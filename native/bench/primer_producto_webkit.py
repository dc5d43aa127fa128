"""A product card's press to the page's `abrir_producto` inside WebKitGTK: the bare GTK 4 window with one
WebKitGTK 6.0 view loading the built page through the app scheme (build/bench/kestrova-ventana-desnuda), each run
with a fresh home. A copy of the page carries a scripted runtime in place of the program's bridge (signed in with
four products, the catalogue and the solutions). The first product is pressed 1 s after the signed-in home's cards
appear; the page then goes home and, once the cards are back, presses another one. The presses are the cards'
`click()`, timed from just before it to the call. Prints what it compares, the load average, min, median and max
of both presses, and the ratio of their medians.
  xvfb-run -a -s "-screen 0 1400x900x24" python3 native/bench/primer_producto_webkit.py DESNUDA DIST [RUNS]"""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

from memoria_inicio import guion
from vara import entorno_limpio

ESPERA_MS = 1000

RUNTIME = """(() => {
  const guion = %s;
  const abiertos = [];
  window.__kestrova = {
    invocar(nombre) {
      if (nombre === "abrir_producto") abiertos.push(performance.now());
      const r = guion[nombre];
      if (r === undefined) return Promise.reject("Command " + nombre + " not found");
      return Promise.resolve(r.ok);
    },
    escuchar() {
      return Promise.resolve(() => {});
    },
  };
  const tarjetas = () => document.querySelectorAll('[aria-label="Tus productos"] button');
  const cuando = (cond, fn) => {
    const t = setInterval(() => {
      if (!cond()) return;
      clearInterval(t);
      fn();
    }, 10);
  };
  const pulsar = (i) => {
    const n = abiertos.length;
    const t = performance.now();
    tarjetas()[i].click();
    return () => abiertos[n] - t;
  };
  cuando(() => tarjetas().length >= 2, () => setTimeout(() => {
    const primera = pulsar(0);
    setTimeout(() => {
      [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Inicio").click();
      cuando(() => tarjetas().length >= 2, () => setTimeout(() => {
        const otra = pulsar(1);
        setTimeout(() => (document.title = "medido " + primera().toFixed(1) + " " + otra().toFixed(1)), 300);
      }, 300));
    }, 500);
  }, %d));
})();
"""


def copia_con(dist):
    copia = tempfile.mkdtemp(prefix="kestrova-primer-producto-")
    shutil.copytree(dist, copia, dirs_exist_ok=True)
    g = guion(True)
    g.update({"abrir_producto": {"ok": False}, "mover_producto": {"ok": None}, "ocultar_producto": {"ok": None},
              "zoom_producto": {"ok": None}, "plugin:vista|zoom": {"ok": None}, "window_set_backdrop": {"ok": None}})
    with open(os.path.join(copia, "assets", "runtime-de-prueba.js"), "w") as f:
        f.write(RUNTIME % (json.dumps(g), ESPERA_MS))
    indice = os.path.join(copia, "index.html")
    with open(indice) as f:
        html = f.read()
    with open(indice, "w") as f:
        f.write(html.replace('<script type="module"', '<script src="/assets/runtime-de-prueba.js"></script>'
                             '<script type="module"', 1))
    return copia


def demasiado(_senal, _marco):
    raise RuntimeError("no press was measured in time")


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
                raise RuntimeError("the window ended before the presses were measured")
            partes = linea.rstrip("\n").split(" ")
            if partes[0] == "titulo" and len(partes) == 5 and partes[2] == "medido":
                return float(partes[3]), float(partes[4])
    finally:
        signal.alarm(0)
        os.killpg(p.pid, 9)
        p.wait()
        shutil.rmtree(casa, ignore_errors=True)


def carga():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def main():
    desnuda, dist = sys.argv[1], sys.argv[2]
    vueltas = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    copia = copia_con(dist)
    gst = os.path.join(copia, "registro-gst.bin")
    filas = []
    antes = carga()
    try:
        for i in range(vueltas + 1):  # the first run warms the disk cache and is not counted
            fila = una_vez(desnuda, copia, gst)
            if i:
                filas.append(fila)
    finally:
        shutil.rmtree(copia, ignore_errors=True)
    print("a product card's press to the page's abrir_producto, in the bare window with a scripted runtime:")
    print(f"  the first product, pressed {ESPERA_MS} ms after the signed-in home's cards appear,")
    print("  against another one pressed after coming back home")
    print(f"{vueltas} runs, fresh homes; load average {antes} before, {carga()} after")
    for nombre, k in (("first product", 0), ("later product", 1)):
        v = [f[k] for f in filas]
        print(f"{nombre:14} ms  min {min(v):7.1f}  median {statistics.median(v):7.1f}  max {max(v):7.1f}")
    a = statistics.median(f[0] for f in filas)
    b = statistics.median(f[1] for f in filas)
    print(f"first / later ratio of the medians {a / b:.2f}x" if b > 0 else "first / later: the later median is 0 ms")


if __name__ == "__main__":
    main()
