"""Each way to a product to the page's `abrir_producto` inside WebKitGTK: the bare GTK 4 window with one
WebKitGTK 6.0 view loading the built page through the app scheme (build/bench/kestrova-ventana-desnuda), each run
with a fresh home. A copy of the page carries a scripted runtime in place of the program's bridge (signed in with
four products, the catalogue and the solutions). Each run takes one way: a card's `click()`, its Ctrl+digit key
on the window, Enter in the palette on the product's item, or the "abrir-producto" event of a deep link. The first
product is opened 1 s after the signed-in home's cards appear; the page then goes home and, once the cards are
back, opens another one the same way. Each is timed from just before the step to the call. Prints what it
compares, the load average, min, median and max of both openings of each way, and the difference of their
medians.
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
  const manera = %s;
  // WebKit's performance.now() counts whole milliseconds. A finer clock: a span starts at a tick of it, and
  // ends at the next tick after its end less the part of a tick a spin took to reach that tick, at the most
  // spins a whole tick held of four counted just before the span (the least disturbed by other processes);
  // that part is at most one tick.
  const tic = () => {
    const a = performance.now();
    let b;
    do b = performance.now(); while (b === a);
    return b;
  };
  let ritmo = 1;
  const empezar = () => {
    ritmo = 0;
    let t = tic();
    for (let i = 0; i < 4; i++) {
      let n = 0, b;
      do {
        b = performance.now();
        n++;
      } while (b === t);
      ritmo = Math.max(ritmo, n / (b - t));
      t = b;
    }
    return tic();
  };
  const ahora = () => {
    const a = performance.now();
    let b, n = 0;
    do {
      b = performance.now();
      n++;
    } while (b === a);
    return b - Math.min(n / ritmo, b - a);
  };
  const abiertos = [];
  const oyentes = new Map();
  window.__kestrova = {
    invocar(nombre) {
      if (nombre === "abrir_producto") abiertos.push(ahora());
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
  const tarjetas = () => document.querySelectorAll('[aria-label="Tus productos"] button');
  const cuando = (cond, fn) => {
    const t = setInterval(() => {
      if (!cond()) return;
      clearInterval(t);
      fn();
    }, 10);
  };
  const teclear = (destino, key, ctrlKey = false) =>
    destino.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey, bubbles: true, cancelable: true }));
  const paleta = () => document.querySelector('[role="dialog"] input');
  // What comes before the timed step (the palette opened, the product chosen), then the timed step: the
  // product i of the list is opened by its card, its key, the palette or a link.
  const preparar = (i, listo) => {
    if (manera !== "paleta") return listo();
    teclear(window, "k", true);
    cuando(paleta, () => {
      for (let n = 0; n <= i; n++) teclear(paleta(), "ArrowDown");
      setTimeout(listo, 100);
    });
  };
  const pasos = {
    tarjeta: (i) => tarjetas()[i].click(),
    tecla: (i) => teclear(window, String(i + 2), true),
    paleta: () => teclear(paleta(), "Enter"),
    enlace: (i) => {
      const carga = { clave: guion.productos_de_la_persona.ok[i].clave, ruta: null };
      for (const fn of oyentes.get("abrir-producto") ?? []) fn(carga);
    },
  };
  const pulsar = (i, medido) =>
    preparar(i, () => {
      const n = abiertos.length;
      const t = empezar();
      pasos[manera](i);
      cuando(() => abiertos.length > n, () => medido(abiertos[n] - t));
    });
  cuando(() => tarjetas().length >= 2, () => setTimeout(() => pulsar(0, (primera) => setTimeout(() => {
    [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Inicio").click();
    cuando(() => tarjetas().length >= 2, () => setTimeout(() => pulsar(1, (otra) =>
      (document.title = "medido " + primera.toFixed(3) + " " + otra.toFixed(3))), 300));
  }, 500)), %d));
})();
"""
MANERAS = {"tarjeta": "card", "tecla": "key", "paleta": "palette", "enlace": "link"}


def copia_con(dist, manera):
    copia = tempfile.mkdtemp(prefix="kestrova-primer-producto-")
    shutil.copytree(dist, copia, dirs_exist_ok=True)
    g = guion(True)
    g.update({"abrir_producto": {"ok": False}, "mover_producto": {"ok": None}, "ocultar_producto": {"ok": None},
              "zoom_producto": {"ok": None}, "plugin:vista|zoom": {"ok": None}, "window_set_backdrop": {"ok": None}})
    with open(os.path.join(copia, "assets", "runtime-de-prueba.js"), "w") as f:
        f.write(RUNTIME % (json.dumps(g), json.dumps(manera), ESPERA_MS))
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
    copias = {m: copia_con(dist, m) for m in MANERAS}
    filas = {m: [] for m in MANERAS}
    antes = carga()
    try:
        for i in range(vueltas + 1):  # the first round warms the disk cache and is not counted
            for m, copia in copias.items():
                fila = una_vez(desnuda, copia, os.path.join(copia, "registro-gst.bin"))
                if i:
                    filas[m].append(fila)
    finally:
        for copia in copias.values():
            shutil.rmtree(copia, ignore_errors=True)
    print("each way to a product (a card's press, its Ctrl+digit key, the palette's Enter, a deep link's event)")
    print("to the page's abrir_producto, in the bare window with a scripted runtime: the first product, opened")
    print(f"{ESPERA_MS} ms after the signed-in home's cards appear, against another one opened the same way after")
    print("coming back home; the page's millisecond clock read between its ticks by a calibrated spin")
    print(f"{vueltas} runs of each way, fresh homes, ways alternating; load average {antes} before, {carga()} after")
    for m, nombre in MANERAS.items():
        medianas = []
        for cual, k in (("first", 0), ("later", 1)):
            v = [f[k] for f in filas[m]]
            medianas.append(statistics.median(v))
            print(f"{nombre:8} {cual} product ms  min {min(v):9.3f}  median {medianas[-1]:9.3f}  max {max(v):9.3f}")
        print(f"{nombre:8} first - later, medians {medianas[0] - medianas[1]:+.3f} ms (goal <= 10)")


if __name__ == "__main__":
    main()
