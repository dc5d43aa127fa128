#!/usr/bin/env python3
"""Checks the includes of every layer's code: each runs down the layers (or within its folder), and no two
modules include each other through any chain. Usage: capas.py NATIVE_DIR"""
import os
import re
import sys

# From the top layer down, as in native/README.md: the program's wiring on top, the general helpers at the
# bottom. An include may only name a module of its own layer or of one below it (later in this list).
CAPAS = ["src", "src/productos", "src/acceso", "src/nucleo", "config", "shell", "base"]
# The folders whose code is checked: every layer's.
CARPETAS = ("src", "config", "shell", "base")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def capa(modulo):
    mejor = None
    for i, c in enumerate(CAPAS):
        if modulo == c or modulo.startswith(c + "/"):
            if mejor is None or len(c) > len(CAPAS[mejor]):
                mejor = i
    return mejor


def modulo_de(ruta, raiz=None):
    """A file's module: its path without extension; `dir/x_y` is a part of module `dir/x` when that exists
    (an engine or a split of a module keeps that module's name as a prefix). In shell/ a folder is one
    module: the shared code (the door `shell.hpp`, the vocabulary it gathers and the rules that implement
    it) and each backend."""
    if ruta.startswith("shell" + os.sep):
        return os.path.dirname(ruta)
    m = os.path.splitext(ruta)[0]
    if raiz:
        carpeta, nombre = os.path.split(m)
        trozos = nombre.split("_")
        for i in range(1, len(trozos)):
            corto = os.path.join(carpeta, "_".join(trozos[:i]))
            if any(os.path.isfile(os.path.join(raiz, corto + e)) for e in (".hpp", ".cpp")):
                return corto
    return m


def resolver(raiz, desde, nombre):
    """The module (path under NATIVE_DIR without extension) an include names, or None outside the tree. A
    header that the build writes from a template in config/ ("valores.hpp" from config/valores.hpp.in)
    belongs to config."""
    for base in (os.path.dirname(desde), "src", "."):
        candidato = os.path.normpath(os.path.join(base, nombre))
        if os.path.isfile(os.path.join(raiz, candidato)):
            return modulo_de(candidato, raiz)
    plantilla = os.path.normpath(os.path.join("config", nombre))
    if os.path.isfile(os.path.join(raiz, plantilla + ".in")):
        return modulo_de(plantilla)
    return None


def grafo(raiz):
    aristas = {}
    for carpeta in CARPETAS:
        for dirpath, _, archivos in os.walk(os.path.join(raiz, carpeta)):
            for a in sorted(archivos):
                if not a.endswith((".cpp", ".hpp")):
                    continue
                ruta = os.path.relpath(os.path.join(dirpath, a), raiz)
                origen = modulo_de(ruta, raiz)
                with open(os.path.join(raiz, ruta), encoding="utf-8") as f:
                    for n, linea in enumerate(f, 1):
                        m = INCLUDE.match(linea)
                        if not m:
                            continue
                        destino = resolver(raiz, ruta, m.group(1))
                        if destino and destino != origen:
                            aristas.setdefault(origen, {}).setdefault(destino, f"{ruta}:{n}")
    return aristas


def ciclo(aristas):
    """One cycle of modules as a list (first == last), or None."""
    color, pila = {}, []

    def visitar(v):
        color[v] = 1
        pila.append(v)
        for w in sorted(aristas.get(v, {})):
            if color.get(w) == 1:
                return pila[pila.index(w):] + [w]
            if not color.get(w):
                c = visitar(w)
                if c:
                    return c
        pila.pop()
        color[v] = 2
        return None

    for v in sorted(aristas):
        if not color.get(v):
            c = visitar(v)
            if c:
                return c
    return None


def main():
    raiz = sys.argv[1]
    aristas = grafo(raiz)
    fallos = []
    for origen, destinos in sorted(aristas.items()):
        for destino, donde in sorted(destinos.items()):
            a, b = capa(origen), capa(destino)
            if a is None or b is None:
                fallos.append(f"{donde}: {origen} includes {destino}, outside the known layers")
            elif b < a:
                fallos.append(f"{donde}: {origen} ({CAPAS[a]}) includes {destino} ({CAPAS[b]}), a layer above it")
    c = ciclo(aristas)
    if c:
        pasos = " -> ".join(f"{v} ({aristas[v][w]})" for v, w in zip(c, c[1:]))
        fallos.append(f"include cycle: {pasos} -> {c[-1]}")
    for f in fallos:
        print(f)
    if not fallos:
        print(f"{sum(len(d) for d in aristas.values())} includes between {len(aristas)} modules run one way")
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
