// Helpers for the store suites: scripted answers, and the page's stores back at their start.
import { iniciarTiendas } from "../../src/estado";
import { useDescargas } from "../../src/estado/descargas";
import { useInterfaz } from "../../src/estado/interfaz";
import { useProductos } from "../../src/estado/productos";
import { useRed } from "../../src/estado/red";
import { useSesion } from "../../src/estado/sesion";
import { instalarRuntime } from "./runtimeFalso";

export const fallo = (kind: string) => ({ __fallo: kind });
type Respuesta = unknown | ReturnType<typeof fallo> | (() => unknown);

// Each command answers its scripted value, fails with {kind, message} for `fallo(kind)`, or runs a
// function given in its place.
export function guion(respuestas: Record<string, Respuesta>) {
  const manejadores: Record<string, (args: Record<string, unknown>) => unknown> = {};
  for (const [nombre, r] of Object.entries(respuestas)) {
    manejadores[nombre] = () => {
      const v = typeof r === "function" ? (r as () => unknown)() : r;
      if (typeof v === "object" && v !== null && "__fallo" in v) {
        throw { kind: (v as { __fallo: string }).__fallo, message: "texto del lado nativo" };
      }
      return v;
    };
  }
  return instalarRuntime(manejadores);
}

// A promise settled by the test.
export function pendiente<T = unknown>() {
  let resolver!: (v: T) => void;
  let rechazar!: (e: unknown) => void;
  const promesa = new Promise<T>((res, rej) => {
    resolver = res;
    rechazar = rej;
  });
  return { promesa, resolver, rechazar };
}

export const esperarRespuestas = () => new Promise((r) => setTimeout(r, 0));

export function reiniciarTiendas() {
  for (const tienda of [useSesion, useProductos, useInterfaz, useRed, useDescargas] as const) {
    (tienda as { setState(s: unknown, r: true): void }).setState(tienda.getInitialState(), true);
  }
  localStorage.clear();
  return iniciarTiendas();
}
