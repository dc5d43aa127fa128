"""Idle CPU on the welcome screen: the program is started with a fresh home under the running X display, its
window is waited for and left to finish its entrances, then the CPU time of every process of its session (the
program and its web processes) is sampled over a window of seconds. Prints each run and the min, median and
max, in per cent of one core. With "sin-animaciones" as the third argument, GTK's animations are turned off
(the page then reads reduced motion): the floor of the same screen standing still."""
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
    """User+system ticks of the processes whose session is sid, by (pid, name)."""
    total = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                texto = f.read()
            nombre = texto.split("(", 1)[1].rsplit(")", 1)[0]
            campos = texto.rsplit(")", 1)[1].split()
        except OSError:
            continue
        # after the command: state ppid pgrp session ... utime(12) stime(13)
        if int(campos[3]) == sid:
            total[(int(d), nombre)] = int(campos[11]) + int(campos[12])
    return total


def ventana_visible(limite):
    fin = time.monotonic() + limite
    while time.monotonic() < fin:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Kestrova$"], capture_output=True)
        if r.stdout.strip():
            return r.stdout.split()[0].decode()
        time.sleep(0.2)
    raise RuntimeError("no window")


def una_vez(programa, asentarse, ventana_s, quieta):
    casa, env = entorno_limpio(quieta)
    p = subprocess.Popen([programa], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    try:
        ventana_visible(60)
        time.sleep(asentarse)
        a = cpu_de_la_sesion(p.pid)
        t0 = time.monotonic()
        time.sleep(ventana_s)
        b = cpu_de_la_sesion(p.pid)
        dt = time.monotonic() - t0
        por_proceso = {}
        for (pid, nombre), v in b.items():
            por_proceso[nombre] = por_proceso.get(nombre, 0) + v - a.get((pid, nombre), 0)
        pct = lambda t: 100.0 * t / TICKS / dt
        detalle = ", ".join(f"{n} {pct(t):.1f}" for n, t in sorted(por_proceso.items(), key=lambda x: -x[1]) if t)
        return pct(sum(por_proceso.values())), len(b), detalle
    finally:
        try:
            os.killpg(p.pid, 15)
            p.wait(timeout=10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(p.pid, 9)
        shutil.rmtree(casa, ignore_errors=True)


def main():
    programa, vueltas = sys.argv[1], int(sys.argv[2])
    quieta = len(sys.argv) > 3 and sys.argv[3] == "sin-animaciones"
    asentarse, ventana_s = 8.0, 15.0
    cifras = []
    for i in range(vueltas):
        pct, procesos, detalle = una_vez(programa, asentarse, ventana_s, quieta)
        cifras.append(pct)
        print(f"run {i + 1}: {pct:6.1f} % of one core ({procesos} processes: {detalle})", flush=True)
    print(f"idle CPU on the welcome screen over {ventana_s:.0f} s, {vueltas} runs: "
          f"min {min(cifras):.1f} %  median {statistics.median(cifras):.1f} %  max {max(cifras):.1f} %  (goal <= 15 %)")


if __name__ == "__main__":
    main()
