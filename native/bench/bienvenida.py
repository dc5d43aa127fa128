"""Load-finished -> welcome screen complete, measured inside the page, in the program and in the bare GTK 4 window
with one WebKitGTK 6.0 view that loads the built page through the app scheme (build/bench/kestrova-ventana-desnuda),
alternating runs, each with a fresh home. Both show the same instrumented copy of the page: it carries
bienvenida.js, which notes when the page's load event fired, when the welcome was complete (main button and tags in
place, fonts loaded, images on screen decoded) and when the next frame began, and writes them into the title (read
from the bare window's output) and, in the program, into its log through `anotar_registro` (read from the log
file). The program's side is build/bench/kestrova-bienvenida, the program with that copy compiled in. Prints min,
median and max of each side's load event -> complete and load event -> that frame, their ratios, and the bare
window's load-finished -> the title's arrival.

  bienvenida.py DESNUDA PROGRAMA DIST RUNS
  bienvenida.py --instrumentar DIST COPY      (makes the instrumented copy; the build uses it)"""
import glob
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


def instrumentar(dist, copia):
    shutil.rmtree(copia, ignore_errors=True)
    shutil.copytree(dist, copia)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "bienvenida.js"),
                os.path.join(copia, "assets", "bienvenida-medidas.js"))
    indice = os.path.join(copia, "index.html")
    with open(indice) as f:
        html = f.read()
    html = html.replace('<script type="module"', '<script src="/assets/bienvenida-medidas.js"></script>'
                        '<script type="module"', 1)
    with open(indice, "w") as f:
        f.write(html)


def demasiado(_senal, _marco):
    raise RuntimeError("the welcome screen was not seen complete in time")


def desnuda_una_vez(desnuda, copia, gst, limite=60):
    casa, env = entorno_limpio(gst)
    p = subprocess.Popen([desnuda, copia], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         start_new_session=True)
    signal.signal(signal.SIGALRM, demasiado)
    signal.alarm(limite)
    try:
        while True:
            linea = p.stdout.readline()
            if not linea:
                break
            partes = linea.rstrip("\n").split(" ", 3)
            if partes[0] == "titulo" and len(partes) == 4 and partes[2] == "medidas":
                return int(partes[1]), json.loads(partes[3])
        raise RuntimeError("the welcome screen was not seen complete")
    finally:
        signal.alarm(0)
        os.killpg(p.pid, 9)
        p.wait()
        shutil.rmtree(casa, ignore_errors=True)


def programa_una_vez(programa, gst, limite=60):
    casa, env = entorno_limpio(gst)
    p = subprocess.Popen([programa], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    try:
        fin = time.monotonic() + limite
        while time.monotonic() < fin:
            for registro in glob.glob(os.path.join(env["XDG_STATE_HOME"], "*", "logs", "kestrova.log")):
                with open(registro) as f:
                    for linea in f:
                        if "[bienvenida] medidas " in linea:
                            return json.loads(linea.split("[bienvenida] medidas ", 1)[1])
            time.sleep(0.05)
        raise RuntimeError("the program's welcome screen was not seen complete")
    finally:
        os.killpg(p.pid, 9)
        p.wait()
        shutil.rmtree(casa, ignore_errors=True)


def fila(nombre, valores, extra=""):
    print(f"{nombre:46} min {min(valores):6d}  median {statistics.median(valores):8.1f}  max {max(valores):6d} ms"
          + extra)
    return statistics.median(valores)


def main():
    if sys.argv[1] == "--instrumentar":
        instrumentar(sys.argv[2], sys.argv[3])
        return
    desnuda, programa, dist, vueltas = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    copia = tempfile.mkdtemp(prefix="kestrova-bienvenida-dist-")
    gst = os.path.join(copia, "registro-gst.bin")
    d, k = [], []
    try:
        instrumentar(dist, os.path.join(copia, "dist"))
        for i in range(vueltas + 1):  # the first round warms the disk cache and is not counted
            dv = desnuda_una_vez(desnuda, os.path.join(copia, "dist"), gst)
            kv = programa_una_vez(programa, gst)
            if i:
                d.append(dv)
                k.append(kv)
    finally:
        shutil.rmtree(copia, ignore_errors=True)
    print(f"{vueltas} runs each, alternating")
    razones = []
    for nombre, clave in (("load event -> welcome complete", "completa"), ("load event -> its next frame", "cuadro")):
        km = fila(f"kestrova page: {nombre}", [m[clave] - m["carga"] for m in k],
                  "  (goal <= 300)" if clave == "cuadro" else "")
        dm = fila(f"bare window page: {nombre}", [m[clave] - m["carga"] for _, m in d])
        razones.append(f"{nombre} {km / dm:.2f}x" if dm else f"{nombre}: bare window 0 ms")
    fila("bare window: load-finished -> title seen", [t for t, _ in d])
    print("ratios of the medians: " + "; ".join(razones))


if __name__ == "__main__":
    main()
