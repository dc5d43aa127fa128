// The page's import graph, static and dynamic imports alike: it must have no cycle, and every import must
// run down the layers (a module imports from its own layer or from those below it).
//   node scripts/capas.mjs        (exit 1 with one line per fault)
import { readdirSync, readFileSync, existsSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";

const SRC = resolve(import.meta.dirname, "../src");

// Bottom to top. A module belongs to the first layer with a prefix of its path; the screens are the rest.
export const CAPAS = [
  ["base", ["config.ts", "almacen.ts", "i18n/", "shell/"]],
  ["marco", ["marco/", "animacion/"]],
  ["estado", ["estado/", "tema/", "ajustes/useAjustes.ts"]],
  ["pantallas", [""]],
  ["app", ["app/", "main.tsx"]],
];
// Screens that are drawn, not stores, though they live beside the stores.
const PANTALLAS_EN_ESTADO = /^estado\/[^/]+\.tsx$/;

export function capaDe(modulo) {
  if (PANTALLAS_EN_ESTADO.test(modulo)) return 3;
  const orden = [4, 0, 1, 2, 3];
  for (const i of orden) if (CAPAS[i][1].some((p) => p !== "" && modulo.startsWith(p))) return i;
  return 3;
}

function archivos(carpeta) {
  return readdirSync(carpeta).flatMap((n) => {
    const ruta = join(carpeta, n);
    if (statSync(ruta).isDirectory()) return archivos(ruta);
    return /\.(ts|tsx)$/.test(n) && !n.endsWith(".d.ts") ? [ruta] : [];
  });
}

function resolver(desde, especificador) {
  const base = resolve(dirname(desde), especificador);
  for (const c of [base, base + ".ts", base + ".tsx", join(base, "index.ts"), join(base, "index.tsx")]) {
    if (existsSync(c) && statSync(c).isFile()) return c;
  }
  return null;
}

// Module (relative to src/) -> the modules it imports, each with its line.
export function grafo(raiz = SRC) {
  const aristas = new Map();
  const patron =
    /(?:\bimport\s*(?:type\s+)?(?:[^'"();]*?\sfrom\s*)?|\bexport\s+[^'"();]*?\sfrom\s*|\bimport\s*\(\s*)["'](\.[^"']+)["']/g;
  for (const archivo of archivos(raiz)) {
    const texto = readFileSync(archivo, "utf8");
    const desde = relative(raiz, archivo);
    const lista = [];
    for (const m of texto.matchAll(patron)) {
      if (/^import\s+type\b/.test(m[0])) continue;
      const destino = resolver(archivo, m[1]);
      if (!destino) continue;
      lista.push({ modulo: relative(raiz, destino), linea: texto.slice(0, m.index).split("\n").length });
    }
    aristas.set(desde, lista);
  }
  return aristas;
}

export function faltas(aristas) {
  const dichas = [];
  for (const [desde, lista] of aristas) {
    for (const { modulo, linea } of lista) {
      if (capaDe(modulo) > capaDe(desde)) {
        dichas.push(`${desde}:${linea}: imports ${modulo} from the layer above (${CAPAS[capaDe(modulo)][0]})`);
      }
    }
  }
  // Cycles: the strongly connected components with more than one module (or a module importing itself).
  let indice = 0;
  const datos = new Map();
  const pila = [];
  const visitar = (v) => {
    const d = { indice, bajo: indice++, enPila: true };
    datos.set(v, d);
    pila.push(v);
    for (const { modulo: w } of aristas.get(v) ?? []) {
      if (!datos.has(w)) {
        visitar(w);
        d.bajo = Math.min(d.bajo, datos.get(w).bajo);
      } else if (datos.get(w).enPila) d.bajo = Math.min(d.bajo, datos.get(w).indice);
    }
    if (d.bajo === d.indice) {
      const componente = [];
      let w;
      do {
        w = pila.pop();
        datos.get(w).enPila = false;
        componente.push(w);
      } while (w !== v);
      const propio = (aristas.get(v) ?? []).some((a) => a.modulo === v);
      if (componente.length > 1 || propio) dichas.push(`cycle: ${componente.sort().join(" <-> ")}`);
    }
  };
  for (const v of aristas.keys()) if (!datos.has(v)) visitar(v);
  return dichas;
}

if (process.argv[1] && resolve(process.argv[1]) === resolve(import.meta.filename)) {
  const dichas = faltas(grafo());
  for (const d of dichas) console.error(d);
  process.exit(dichas.length ? 1 : 0);
}
