import type { CSSProperties } from "react";
import { traduccion } from "../i18n";
import { brillo, type Servicio } from "../estado/servicios";
import type { Solucion } from "./publicas";

// What the showcase and its service panel share: the choice, the look of the pills and rings, the names of
// the solutions.
export interface Seleccion {
  servicio: Servicio;
  etiqueta: string | null;
}

export const MAX_SOLUCIONES = 12;

export const anillo = (tono: number): CSSProperties => ({
  boxShadow: `0 0 0 1.5px ${brillo(tono)}, 0 4px 14px -4px ${brillo(tono)}`,
});

export function nombreDeSolucion(s: Solucion): string {
  const clave = "escaparate.soluciones." + s.id;
  if (traduccion.existe(clave)) return traduccion.t(clave);
  return s.nombre ?? s.id;
}

export function Punto({ tono }: { tono: number }) {
  return <span aria-hidden="true" className="size-1.5 shrink-0 rounded-full" style={{ background: brillo(tono) }} />;
}

export const pildora = "inline-flex items-center gap-1.5 rounded-full border bg-card/70 px-2.5 py-0.5";
