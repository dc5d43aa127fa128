"""Load-finished -> welcome screen complete, in the bare GTK 4 window with one WebKitGTK 6.0 view that loads the
built page through the app scheme (build/bench/kestrova-ventana-desnuda), each run with a fresh home. A copy of
the page carries bienvenida.js, which writes into the title when the page's load event fired, when the welcome
was complete (main button and tags in place, fonts loaded, images on screen decoded) and when the next frame
began. Prints min, median and max of: load event -> complete, load event -> that frame (in the page), and the
view's load-finished -> the title's arrival (in the window)."""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

from vara import entorno_limpio


def demasiado(_senal, _marco):
    raise RuntimeError("the welcome screen was not seen complete in time")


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


def main():
    desnuda, dist, vueltas = sys.argv[1], sys.argv[2], int(sys.argv[3])
    copia = tempfile.mkdtemp(prefix="kestrova-bienvenida-dist-")
    gst = os.path.join(copia, "registro-gst.bin")
    try:
        shutil.copytree(dist, copia, dirs_exist_ok=True)
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "bienvenida.js"),
                    os.path.join(copia, "assets", "bienvenida-medidas.js"))
        indice = os.path.join(copia, "index.html")
        with open(indice) as f:
            html = f.read()
        html = html.replace('<script type="module"', '<script src="/assets/bienvenida-medidas.js"></script>'
                            '<script type="module"', 1)
        with open(indice, "w") as f:
            f.write(html)
        filas = []
        for i in range(vueltas + 1):  # the first run warms the disk cache and is not counted
            fila = una_vez(desnuda, copia, gst)
            if i:
                filas.append(fila)
    finally:
        shutil.rmtree(copia, ignore_errors=True)
    print(f"{vueltas} runs")
    for nombre, valores in (
        ("page: load event -> welcome complete", [m["completa"] - m["carga"] for _, m in filas]),
        ("page: load event -> its next frame", [m["cuadro"] - m["carga"] for _, m in filas]),
        ("window: load-finished -> title seen", [t for t, _ in filas]),
    ):
        print(f"{nombre:38} min {min(valores):6d}  median {statistics.median(valores):8.1f}  max {max(valores):6d} ms"
              + ("  (goal <= 300)" if "next frame" in nombre else ""))


if __name__ == "__main__":
    main()
