#!/usr/bin/env python3
"""Checks the door of the program's code: with the include paths of a program target, the shell's public
headers are found and a backend's or the shell's own headers are not (the preprocessor alone decides it).
Usage: puerta.py COMPILER TARGET=FLAGS_FILE… (each file: the target's include folders, then a line `--`,
then its definitions)."""
import os
import subprocess
import sys
import tempfile

# (include, found): what the program's code may include and what it must not reach.
CASOS = [
    ('"shell/shell.hpp"', True),
    ('"shell/proceso.hpp"', True),
    ('"base/url.hpp"', True),
    ('"config/configuracion.hpp"', True),
    ('"shell/headless/headless.hpp"', False),
    ('"shell/gtk/gtk.hpp"', False),
    ('"shell/politica.hpp"', False),
    ('"shell/mensaje.hpp"', False),
    ("<gtk/gtk.h>", False),
    ("<glib.h>", False),
]


def opciones(archivo):
    with open(archivo, encoding="utf-8") as f:
        lineas = [l for l in f.read().splitlines() if l]
    corte = lineas.index("--")
    return [f"-I{d}" for d in lineas[:corte]] + [f"-D{d}" for d in lineas[corte + 1:]]


def dependencias(compilador, banderas, cwd):
    """What the preprocessor reaches from one file including every case: each found header by its path,
    each missing one (-MG) by its name as written."""
    fuente = "".join(f"#include {c}\n" for c, _ in CASOS)
    r = subprocess.run([compilador, "-std=c++23", "-M", "-MG", "-x", "c++", *banderas, "-"], input=fuente,
                       capture_output=True, text=True, cwd=cwd)
    if r.returncode != 0:
        return None, r.stderr
    return r.stdout.replace("\\\n", " ").split()[1:], ""


def main():
    compilador, objetivos = sys.argv[1], sys.argv[2:]
    fallos = []
    with tempfile.TemporaryDirectory() as vacia:
        for o in objetivos:
            nombre, archivo = o.split("=", 1)
            deps, error = dependencias(compilador, opciones(archivo), vacia)
            if deps is None:
                fallos.append(f"{nombre}: the preprocessor failed:\n{error}")
                continue
            for cabecera, hallada in CASOS:
                n = cabecera[1:-1]
                if hallada and not any(os.path.isabs(d) and d.endswith("/" + n) for d in deps):
                    fallos.append(f"{nombre}: {cabecera} is not found")
                elif not hallada and n not in deps:
                    fallos.append(f"{nombre}: {cabecera} is reachable")
    for f in fallos:
        print(f)
    if not fallos:
        print(f"{len(objetivos)} targets of the program's code reach only the door")
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
