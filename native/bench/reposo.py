"""Idle CPU on the welcome screen, against the yardstick: the program and a bare GTK 4 window with one WebKitGTK
6.0 view showing the same built page (build/bench/kestrova-ventana-desnuda), alternating runs, each started
with a fresh home under the running X display. The window is waited for and left to finish its entrances, then
the CPU time of every process of its session over a window of seconds is taken: each process's own time and
that of the children it reaped, so a helper that starts and ends inside the window counts too. The processes
are listed every 20 ms meanwhile, and every one seen is counted. Prints each run and the min, median and max of
both sides, in per cent of one core, and the ratio of the medians. With "sin-animaciones" as the fourth
argument, GTK's animations are turned off (the page then reads reduced motion): the floor of the same screen
standing still."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def entorno_limpio(quieta):
    casa = tempfile.mkdtemp(prefix="kestrova-reposo-")
    if quieta:
        os.makedirs(os.path.join(casa, ".config/gtk-4.0"))
        with open(os.path.join(casa, ".config/gtk-4.0/settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-enable-animations=false\n")
    run = os.path.join(casa, "run")
    os.mkdir(run, 0o700)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=casa, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(casa, ".config"),
               XDG_DATA_HOME=os.path.join(casa, ".local/share"), XDG_CACHE_HOME=os.path.join(casa, ".cache"),
               XDG_STATE_HOME=os.path.join(casa, ".local/state"),
               DBUS_SESSION_BUS_ADDRESS="disabled:", GTK_A11Y="none", NO_AT_BRIDGE="1")
    return casa, env


def cpu_de_la_sesion(sid):
    """User+system ticks of the processes whose session is sid, their reaped children's included, by (pid, name)."""
    total = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                texto = f.read()
            nombre = texto.split("(", 1)[1].rsplit(")", 1)[0]
            campos = texto.rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        # after the command: state ppid pgrp session ... utime(12) stime(13) cutime(14) cstime(15)
        if int(campos[3]) == sid:
            total[(int(d), nombre)] = sum(int(c) for c in campos[11:15])
    return total


def procesos_de_la_sesion(sid):
    vistos = set()
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                texto = f.read()
            if int(texto.rsplit(")", 1)[1].split()[3]) == sid:
                vistos.add((int(d), texto.split("(", 1)[1].rsplit(")", 1)[0]))
        except (OSError, IndexError, ValueError):
            continue
    return vistos


def ventana_visible(limite):
    fin = time.monotonic() + limite
    while time.monotonic() < fin:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Kestrova$"], capture_output=True)
        if r.stdout.strip():
            return r.stdout.split()[0].decode()
        time.sleep(0.2)
    raise RuntimeError("no window")


def una_vez(orden, asentarse, ventana_s, quieta):
    casa, env = entorno_limpio(quieta)
    p = subprocess.Popen(orden, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    try:
        ventana_visible(60)
        time.sleep(asentarse)
        a = cpu_de_la_sesion(p.pid)
        t0 = time.monotonic()
        vistos = procesos_de_la_sesion(p.pid)
        while time.monotonic() - t0 < ventana_s:
            time.sleep(0.02)
            vistos |= procesos_de_la_sesion(p.pid)
        b = cpu_de_la_sesion(p.pid)
        dt = time.monotonic() - t0
        por_proceso = {}
        for (pid, nombre), v in b.items():
            por_proceso[nombre] = por_proceso.get(nombre, 0) + v - a.get((pid, nombre), 0)
        for (pid, nombre), v in a.items():  # ended meanwhile: its time is in its parent's children time
            if (pid, nombre) not in b:
                por_proceso[nombre] = por_proceso.get(nombre, 0) - v
        pct = lambda t: 100.0 * t / TICKS / dt
        detalle = ", ".join(f"{n} {pct(t):.1f}" for n, t in sorted(por_proceso.items(), key=lambda x: -x[1]) if t)
        return pct(sum(por_proceso.values())), len(vistos | set(b)), detalle
    finally:
        try:
            os.killpg(p.pid, 15)
            p.wait(timeout=10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(p.pid, 9)
            p.wait()
        shutil.rmtree(casa, ignore_errors=True)


def main():
    programa, desnuda, dist, vueltas = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    quieta = len(sys.argv) > 5 and sys.argv[5] == "sin-animaciones"
    asentarse, ventana_s = 8.0, 15.0
    cifras = {"kestrova": [], "bare window": []}
    for i in range(vueltas):
        for nombre, orden in (("kestrova", [programa]), ("bare window", [desnuda, dist])):
            pct, procesos, detalle = una_vez(orden, asentarse, ventana_s, quieta)
            cifras[nombre].append(pct)
            print(f"run {i + 1}, {nombre:11}: {pct:6.1f} % of one core ({procesos} processes: {detalle})", flush=True)
    print(f"idle CPU on the welcome screen over {ventana_s:.0f} s, {vueltas} alternating runs:")
    for nombre, v in cifras.items():
        print(f"{nombre:11} min {min(v):6.1f} %  median {statistics.median(v):6.1f} %  max {max(v):6.1f} %")
    km, dm = statistics.median(cifras["kestrova"]), statistics.median(cifras["bare window"])
    print(f"ratio of the medians {km / dm:.2f}x" if dm else "ratio of the medians: the bare window used no CPU")


if __name__ == "__main__":
    main()
