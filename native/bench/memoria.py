"""Memory of four live product views: the program's native side on the GTK shell with four products of the
test panel opened through their tickets (build/bench/kestrova-memoria-gtk) against a bare GTK 4 window showing
the same four pages in four WebKitGTK 6.0 views over a small main view (kestrova-ventana-desnuda --vistas),
alternating runs in fresh homes. The program runs twice: with a main page of one line, and with its own page
signed in, the four products opened by their navigation buttons (kestrova-memoria-gtk --pagina). Measures the
proportional set size of the main process and its web processes (the test panel left out) a few seconds after
the four pages loaded. Prints the load average, min, median and max of each and of each program's ratio to the
bare window."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from vara import entorno_limpio, pss_de_la_sesion

PRODUCTOS = ["crm", "tareas", "facturas", "fichaje"]


def pss_de(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for linea in f:
                if linea.startswith("Pss:"):
                    return int(linea.split()[1])
    except OSError:
        pass
    return 0


def sin_panel(sid):
    """Session PSS without the test panel the program starts for itself."""
    panel = 0
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/comm") as f:
                    comm = f.read().strip()
                with open(f"/proc/{d}/stat") as f:
                    s = int(f.read().rsplit(")", 1)[1].split()[3])
            except (OSError, ValueError):
                continue
            if s == sid and comm.startswith("kestrova-panel"):
                panel += pss_de(int(d))
    return pss_de_la_sesion(sid) - panel


def medir(orden, env, espera):
    p = subprocess.Popen(orden, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                         start_new_session=True, text=True)
    casa_propia = None  # the harness's private home, announced by it
    try:
        limite = time.monotonic() + 120
        while time.monotonic() < limite:
            linea = p.stdout.readline()
            if not linea:
                raise SystemExit(f"{orden[0]} ended before its pages loaded")
            if linea.startswith("casa "):
                casa_propia = linea[5:].strip()
            if linea.strip() == "cargadas":
                break
        time.sleep(espera)
        return sin_panel(p.pid)
    finally:
        p.stdin.close()
        try:
            p.wait(20)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, 9)
            p.wait()
        if casa_propia and os.path.basename(casa_propia).startswith("kestrova-productos-"):
            shutil.rmtree(casa_propia, ignore_errors=True)


def main():
    memoria, desnuda, panel, vueltas = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    espera = 3.0
    gst = os.path.join(tempfile.mkdtemp(prefix="kestrova-gst-"), "registro.bin")
    # The bare window's panel: the same product pages, started once outside the measured session.
    carpeta = tempfile.mkdtemp(prefix="kestrova-memoria-panel-")
    guion = os.path.join(carpeta, "guion.json")
    with open(guion, "w") as f:
        json.dump({"productos": [{"clave": k, "nombre": k, "url": "{panel}/productos/" + k + "/"} for k in PRODUCTOS]},
                  f)
    pp = subprocess.Popen([panel, "--puerto", "0", "--certificados", os.path.join(carpeta, "cert"), "--guion", guion],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    url = json.loads(pp.stdout.readline())["url"]
    por = {"programa": [], "pagina": [], "desnuda": []}
    print("load average " + " ".join(open("/proc/loadavg").read().split()[:3]))
    try:
        for _ in range(vueltas):
            for nombre, orden in (("programa", [memoria]), ("pagina", [memoria, "--pagina"]),
                                  ("desnuda", [desnuda, "--vistas"] + [f"{url}/productos/{k}/" for k in PRODUCTOS])):
                casa, env = entorno_limpio(gst)
                try:
                    por[nombre].append(medir(orden, env, espera) / 1024)
                finally:
                    shutil.rmtree(casa, ignore_errors=True)
    finally:
        pp.terminate()
        pp.wait()
        shutil.rmtree(carpeta, ignore_errors=True)
    for k, v in por.items():
        print(f"{k:9} PSS MiB  min {min(v):7.1f}  median {statistics.median(v):7.1f}  max {max(v):7.1f}")
    for lado, que in (("programa", "program / bare window"), ("pagina", "program with its page / bare window")):
        razones = sorted(a / b for a, b in zip(por[lado], por["desnuda"]))
        print(f"ratio {que}  min {razones[0]:.2f}  median {statistics.median(razones):.2f}  max {razones[-1]:.2f}"
              f"  ({vueltas} alternating runs, four live views, {espera:.0f} s after loading)")
    print("load average " + " ".join(open("/proc/loadavg").read().split()[:3]))


main()
