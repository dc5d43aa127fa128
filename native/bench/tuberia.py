"""The bridge through kestrova-sonda's pipe: sequential calls of a cheap synchronous command (one line out, wait
for the answer line with its id), against a bare JSON echo (build/bench/kestrova-eco-json: parse each line and
answer its id) through the same kind of pipes, read the same way, in alternating runs, each sonda run with a
fresh home. Prints calls per second of each (min, median, max) and the ratio of the sonda's time per call to
the bare echo's."""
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


def vuelta(orden, env, llamadas):
    p = subprocess.Popen(orden, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=0)
    entrada, salida = p.stdin, p.stdout
    lector = os.fdopen(salida.fileno(), "rb", buffering=1 << 16, closefd=False)

    def llamar(i):
        entrada.write(json.dumps({"id": i, "invocar": COMANDO}).encode() + b"\n")
        while True:
            linea = lector.readline()
            if not linea:
                raise SystemExit(f"{orden[0]} ended early")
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
    sonda, eco, llamadas, vueltas = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    por = {"sonda": [], "eco": []}
    for _ in range(vueltas):
        casa, env = entorno()
        try:
            por["sonda"].append(vuelta([sonda], env, llamadas))
        finally:
            shutil.rmtree(casa, ignore_errors=True)
        por["eco"].append(vuelta([eco], dict(os.environ), llamadas))
    for k, v in por.items():
        print(f"{k:6} calls/s  min {min(v):9.0f}  median {statistics.median(v):9.0f}  max {max(v):9.0f}")
    # time per call of the sonda over the bare echo's, per pair of runs
    razones = sorted(c / s for s, c in zip(por["sonda"], por["eco"]))
    print(f"ratio (sonda time per call / bare JSON echo)  min {razones[0]:.2f}  median {statistics.median(razones):.2f}"
          f"  max {razones[-1]:.2f}  ({vueltas} alternating runs of {llamadas} calls, `{COMANDO}`)")


main()
