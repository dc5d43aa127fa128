"""Start-up benchmark: time from spawning the program to the first finished load of its main page, and the
resident memory of the main process at that moment, for Kestrova and for MiniBrowser, alternating runs.

Kestrova is its benchmark build (kestrova-arranque: it prints its memory and exits at that load).
MiniBrowser loads the same files from a local server whose index.html logs to the console on the load event.
Each run gets a fresh home, so neither has caches from an earlier run."""
import http.server
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser"
AVISO = b"<script>addEventListener('load', () => console.log('kestrova-cargada'))</script>"


def servidor(dist):
    class Manejador(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **k):
            super().__init__(*a, directory=dist, **k)

        def log_message(self, *a):
            pass

        def do_GET(self):
            if self.path.split("?")[0] in ("/", "/index.html"):
                with open(os.path.join(dist, "index.html"), "rb") as f:
                    cuerpo = f.read().replace(b"</head>", AVISO + b"</head>", 1)
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(cuerpo)))
                self.end_headers()
                self.wfile.write(cuerpo)
            else:
                super().do_GET()

    s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
    threading.Thread(target=s.serve_forever, daemon=True).start()
    return s


def entorno_limpio(gst):
    casa = tempfile.mkdtemp(prefix="kestrova-bench-")
    run = os.path.join(casa, "run")
    os.mkdir(run, 0o700)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=casa, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(casa, ".config"),
               XDG_DATA_HOME=os.path.join(casa, ".local/share"), XDG_CACHE_HOME=os.path.join(casa, ".cache"),
               XDG_STATE_HOME=os.path.join(casa, ".local/state"),
               # One GStreamer registry for every run: rebuilding it is not the start-up being measured.
               GST_REGISTRY=gst,
               # No session bus (nor one autolaunched on the display and shared between runs) and no
               # accessibility bus, for either program.
               DBUS_SESSION_BUS_ADDRESS="disabled:", GTK_A11Y="none", NO_AT_BRIDGE="1")
    return casa, env


def memoria(pid):
    vals = {}
    with open(f"/proc/{pid}/status") as f:
        for linea in f:
            k, _, v = linea.partition(":")
            if k in ("VmRSS", "VmHWM"):
                vals[k] = int(v.split()[0])
    return vals.get("VmRSS", 0), vals.get("VmHWM", 0)


def una_vez(orden, env, marca, limite=120.0):
    inicio = time.monotonic()
    p = subprocess.Popen(orden, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    resto = b""
    try:
        while time.monotonic() - inicio < limite:
            listo, _, _ = select.select([p.stdout], [], [], 0.5)
            if not listo:
                continue
            trozo = os.read(p.stdout.fileno(), 65536)
            if not trozo:
                break
            resto += trozo
            if marca in resto:
                t = time.monotonic() - inicio
                if b"cargada rss_kb=" in resto:  # Kestrova reports its own memory, then ends
                    linea = resto.split(b"cargada ")[1].split(b"\n")[0].decode()
                    d = dict(x.split("=") for x in linea.split())
                    rss, pico = int(d["rss_kb"]), int(d["pico_kb"])
                else:
                    rss, pico = memoria(p.pid)
                return t, rss, pico
        raise RuntimeError(f"no load seen from {orden[0]}: {resto[-500:]!r}")
    finally:
        p.kill()
        p.wait()


def main():
    programa, dist, vueltas = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if not os.path.exists(os.path.join(dist, "index.html")):
        sys.exit(f"{dist}/index.html missing: build the front-end first")
    s = servidor(dist)
    url = f"http://127.0.0.1:{s.server_address[1]}/index.html"
    casos = {
        "kestrova": ([programa], b"cargada rss_kb=", {"KESTROVA_SALIR_AL_CARGAR": "1"}),
        "minibrowser": ([MINIBROWSER, "--enable-write-console-messages-to-stdout=true", url], b"kestrova-cargada", {}),
    }
    datos = {k: [] for k in casos}
    gst = os.path.join(tempfile.gettempdir(), f"kestrova-bench-gst-{os.getuid()}.bin")
    for i in range(vueltas + 1):  # the first round warms the disk cache and is not counted
        for nombre, (orden, marca, extra) in casos.items():
            casa, env = entorno_limpio(gst)
            env.update(extra)
            try:
                r = una_vez(orden, env, marca)
            finally:
                shutil.rmtree(casa, ignore_errors=True)
            if i > 0:
                datos[nombre].append(r)
    s.shutdown()
    print(f"{vueltas} runs each, alternating; median (min-max)")
    med = {}
    for nombre, filas in datos.items():
        t = [f[0] * 1000 for f in filas]
        rss = [f[1] / 1024 for f in filas]
        pico = [f[2] / 1024 for f in filas]
        med[nombre] = (statistics.median(t), statistics.median(rss), statistics.median(pico))
        print(f"{nombre:12} start-to-load {med[nombre][0]:7.1f} ms ({min(t):.1f}-{max(t):.1f})  "
              f"rss {med[nombre][1]:6.1f} MiB ({min(rss):.1f}-{max(rss):.1f})  peak rss {med[nombre][2]:6.1f} MiB")
    k, m = med["kestrova"], med["minibrowser"]
    print(f"ratio kestrova/minibrowser: time {k[0] / m[0]:.2f}x  rss {k[1] / m[1]:.2f}x  peak {k[2] / m[2]:.2f}x")


if __name__ == "__main__":
    main()
