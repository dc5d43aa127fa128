import { createContext, useContext, useState, useSyncExternalStore, type ReactNode } from "react";

// Where the page is: the path, the query and the fragment as the browser writes them, and a key that is
// new for every navigation (going back to an entry gives that entry's key again).
export type Ubicacion = { pathname: string; search: string; hash: string; key: string };

// The page's history: where it is, going somewhere (a new entry), writing the current entry again (same key),
// and hearing every move.
export interface Historia {
  actual(): Ubicacion;
  ir(destino: string): void;
  reemplazar(destino: string): void;
  suscribir(aviso: () => void): () => void;
}

// The main window's screens by path: "/" and "/p/:clave"; any other path shows none.
export type Pantalla = { nombre: "inicio" } | { nombre: "producto"; clave: string } | null;

export function pantallaDe(pathname: string): Pantalla {
  if (pathname === "/" || pathname === "") return { nombre: "inicio" };
  const producto = /^\/p\/([^/]+)\/?$/i.exec(pathname);
  if (!producto) return null;
  let clave = producto[1];
  try {
    clave = decodeURIComponent(clave);
  } catch {
    // a malformed escape stays as it was written
  }
  return { nombre: "producto", clave };
}

let entradas = 0;
const nuevaClave = () => (++entradas).toString(36) + Math.random().toString(36).slice(2, 8);

function conAvisos(
  leer: () => Ubicacion,
  mover: (destino: string, reemplazo: boolean) => void,
  escuchar?: (aviso: () => void) => () => void,
) {
  let ubicacion = leer();
  const avisos = new Set<() => void>();
  const avisar = () => {
    ubicacion = leer();
    for (const aviso of avisos) aviso();
  };
  let dejarDeEscuchar: (() => void) | undefined;
  const historia: Historia = {
    actual: () => ubicacion,
    ir(destino) {
      mover(destino, false);
      avisar();
    },
    reemplazar(destino) {
      mover(destino, true);
      avisar();
    },
    suscribir(aviso) {
      if (avisos.size === 0) dejarDeEscuchar = escuchar?.(avisar);
      avisos.add(aviso);
      return () => {
        avisos.delete(aviso);
        if (avisos.size === 0) dejarDeEscuchar?.();
      };
    },
  };
  return historia;
}

// The browser's history: each navigation pushes an entry; Back and Forward move the page too. The engine
// refuses entries beyond a rate (100 in 10 s in WebKit): the page then still moves, without an entry,
// and stays there until the next entry or move through the history.
export function historiaDelNavegador(): Historia {
  const claveDeLaEntrada = () => {
    const estado: unknown = window.history.state;
    return estado && typeof estado === "object" && "clave" in estado && typeof estado.clave === "string"
      ? estado.clave
      : "inicial";
  };
  let sinEntrada: Ubicacion | null = null;
  return conAvisos(
    () => {
      if (sinEntrada) return sinEntrada;
      const { pathname, search, hash } = window.location;
      return { pathname, search, hash, key: claveDeLaEntrada() };
    },
    (destino, reemplazo) => {
      const sin = (key: string) => {
        const url = new URL(destino, window.location.href);
        sinEntrada = { pathname: url.pathname, search: url.search, hash: url.hash, key };
      };
      // A move the engine gave no entry stays without one when it is written again.
      if (reemplazo && sinEntrada) return sin(sinEntrada.key);
      const clave = reemplazo ? claveDeLaEntrada() : nuevaClave();
      try {
        if (reemplazo) window.history.replaceState({ clave }, "", destino);
        else window.history.pushState({ clave }, "", destino);
        sinEntrada = null;
      } catch {
        sin(clave);
      }
    },
    (avisar) => {
      const alMover = () => {
        sinEntrada = null;
        avisar();
      };
      window.addEventListener("popstate", alMover);
      return () => window.removeEventListener("popstate", alMover);
    },
  );
}

// A history held in memory, starting at `inicial` (for drawing screens outside a window).
export function historiaEnMemoria(inicial = "/"): Historia {
  const partir = (destino: string, desde: string, key: string): Ubicacion => {
    const url = new URL(destino, "http://pagina" + desde);
    return { pathname: url.pathname, search: url.search, hash: url.hash, key };
  };
  let ubicacion = partir(inicial, "/", "inicial");
  return conAvisos(
    () => ubicacion,
    (destino, reemplazo) => {
      ubicacion = partir(destino, ubicacion.pathname, reemplazo ? ubicacion.key : nuevaClave());
    },
  );
}

const Contexto = createContext<Historia | null>(null);

// Gives the screens below it the page's history: the browser's unless another is given.
export function Enrutador({ historia, children }: { historia?: Historia; children: ReactNode }) {
  const [propia] = useState(() => historia ?? historiaDelNavegador());
  return <Contexto.Provider value={propia}>{children}</Contexto.Provider>;
}

// The page's history itself, for a screen that must hear a move before it is drawn for it.
export function useHistoria(): Historia {
  const historia = useContext(Contexto);
  if (!historia) throw new Error("a screen that navigates is drawn outside the router");
  return historia;
}

// Where the page is; the screen is drawn again on every move.
export function useUbicacion(): Ubicacion {
  const historia = useHistoria();
  return useSyncExternalStore(historia.suscribir, historia.actual);
}

// Whether the page is on a product's route, and its path, as `useDeLaUbicacion` reads them.
export const enRutaDeProducto = (u: Ubicacion) => u.pathname.startsWith("/p/");
export const rutaDeLaPagina = (u: Ubicacion) => u.pathname;

// One thing read from where the page is (a text, a flag): the screen is drawn again only when it changes.
export function useDeLaUbicacion<T extends string | boolean | null>(leer: (u: Ubicacion) => T): T {
  const historia = useHistoria();
  return useSyncExternalStore(historia.suscribir, () => leer(historia.actual()));
}

// Moves the page to a path (with its query), as a new history entry; the same function for the page's life.
export function useNavegar(): (destino: string) => void {
  return useHistoria().ir;
}
