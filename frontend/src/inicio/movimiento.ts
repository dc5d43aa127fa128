import { useSyncExternalStore, type CSSProperties } from "react";

// The easing of every entrance movement of the sign-in screens.
export const CURVA_DE_ENTRADA = [0.22, 1, 0.36, 1] as const;
const CURVA_CSS = `cubic-bezier(${CURVA_DE_ENTRADA.join(", ")})`;

interface Entrada {
  duracion: number;
  retraso?: number;
  subida?: number;
  escala?: number;
  curva?: boolean;
}

// The style of the class "entrada" (estilos.css): a fade over `duracion` s after `retraso` s, rising by
// `subida` px and growing from `escala`, on the entrance curve when `curva` (else easing out).
export function entrada({ duracion, retraso = 0, subida = 0, escala = 1, curva = true }: Entrada): CSSProperties {
  return {
    "--entrada-duracion": `${duracion}s`,
    "--entrada-retraso": `${+retraso.toFixed(3)}s`,
    "--entrada-y": `${subida}px`,
    "--entrada-escala": `${escala}`,
    "--entrada-curva": curva ? CURVA_CSS : "ease-out",
  } as CSSProperties;
}

function suscribirMovimiento(aviso: () => void) {
  const consulta = window.matchMedia("(prefers-reduced-motion: reduce)");
  consulta.addEventListener("change", aviso);
  return () => consulta.removeEventListener("change", aviso);
}

const movimientoReducido = () => window.matchMedia("(prefers-reduced-motion: reduce)").matches;

// Whether the system asks for reduced motion, followed on every change.
export function useMovimientoReducido(): boolean {
  return useSyncExternalStore(suscribirMovimiento, movimientoReducido);
}

function suscribirVisibilidad(aviso: () => void) {
  document.addEventListener("visibilitychange", aviso);
  return () => document.removeEventListener("visibilitychange", aviso);
}

const documentoOculto = () => document.visibilityState === "hidden";

// Whether the document is hidden (its window hidden or minimised), followed on every change.
export function useDocumentoOculto(): boolean {
  return useSyncExternalStore(suscribirVisibilidad, documentoOculto);
}

// The endless floats of these screens change on a shared one-second grid: between two steps the engine has
// nothing to draw, so an idle screen costs a frame a second instead of every frame. At their small
// sizes and slow speeds a step is under a pixel for the tags and a few pixels of a blurred blob.
export const PASO_MS = 1000;

// A time rounded to the grid.
export const alPaso = (ms: number) => Math.round(ms / PASO_MS) * PASO_MS;

// The ease-in-out curve (control points 0.42, 0 and 0.58, 1) at the fraction x of its time.
export function entraYSale(x: number): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const bezier = (t: number, a: number, b: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  let [lo, hi] = [0, 1];
  for (let i = 0; i < 30; i++) {
    const t = (lo + hi) / 2;
    if (bezier(t, 0.42, 0.58) < x) lo = t;
    else hi = t;
  }
  return bezier((lo + hi) / 2, 0, 1);
}

// The keyframes of a float that goes out and back over `periodoMs` with ease-in-out each way, one frame per
// grid step held until the next; `cuadro` draws the float at its amount from 0 (rest) to 1 (farthest).
export function cuadrosDeIdaYVuelta(periodoMs: number, cuadro: (cuanto: number) => Keyframe): Keyframe[] {
  const pasos = Math.max(2, Math.round(periodoMs / PASO_MS));
  return Array.from({ length: pasos + 1 }, (_, k) => {
    const f = k / pasos;
    const cuanto = entraYSale(f <= 0.5 ? 2 * f : 2 - 2 * f);
    return { ...cuadro(cuanto), offset: f, easing: "step-end" };
  });
}
