"""The bridge through kestrova-sonda's pipe: sequential calls of a cheap synchronous command (one line out, wait
for its answer line), against the same lines echoed back by `cat` through the same kind of pipes, in
alternating runs, each sonda run with a fresh home. Prints calls per second of each (min, median, max) and the
ratio of the sonda's time per call to the bare pipe's round trip."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

COMANDO = "enlace_pendiente"


def entorno():
    casa = tempfile.mkdtemp(prefix="kestrova-tuberia-")
    run = os.path.join(casa, "run")
    os.mkdir(run, 0o700)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=casa, XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=os.path.join(casa, ".config"),
               XDG_DATA_HOME=os.path.join(casa, ".local/share"), XDG_CACHE_HOME=os.path.join(casa, ".cache"),
               XDG_STATE_HOME=os.path.join(casa, ".local/state"))
    return casa, env


def vuelta(orden, env, llamadas, esperar_id):
    p = subprocess.Popen(orden, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
    entrada, salida = p.stdin, p.stdout
    lector = os.fdopen(salida.fileno(), "rb", buffering=1 << 16, closefd=False)

    def llamar(i):
        entrada.write(json.dumps({"id": i, "invocar": COMANDO}).encode() + b"\n")
        while True:
            linea = lector.readline()
            if not linea:
                raise SystemExit(f"{orden[0]} ended early")
            if not esperar_id:
                return
            r = json.loads(linea)
            if r.get("id") == i:
                if "ok" not in r:
                    raise SystemExit(f"{COMANDO}: {r}")
                return

    for i in range(50):  # warm-up: start-up is not the bridge
        llamar(-1 - i)
    t0 = time.perf_counter()
    for i in range(llamadas):
        llamar(i)
    t = time.perf_counter() - t0
    entrada.close()
    p.wait()
    return llamadas / t


def main():
    sonda, llamadas, vueltas = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    por = {"sonda": [], "cat": []}
    for _ in range(vueltas):
        casa, env = entorno()
        try:
            por["sonda"].append(vuelta([sonda], env, llamadas, True))
        finally:
            shutil.rmtree(casa, ignore_errors=True)
        por["cat"].append(vuelta(["cat"], dict(os.environ), llamadas, False))
    for k, v in por.items():
        print(f"{k:6} calls/s  min {min(v):9.0f}  median {statistics.median(v):9.0f}  max {max(v):9.0f}")
    # time per call of the sonda over the bare round trip, per pair of runs
    razones = sorted(c / s for s, c in zip(por["sonda"], por["cat"]))
    print(f"ratio (sonda time per call / bare pipe)  min {razones[0]:.2f}  median {statistics.median(razones):.2f}"
          f"  max {razones[-1]:.2f}  ({vueltas} alternating runs of {llamadas} calls, `{COMANDO}`)")


main()
