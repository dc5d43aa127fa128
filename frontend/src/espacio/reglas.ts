// The workspace frame's rules: zoom steps, the automatic product zoom, the navigation's fold, the
// palette's filter and the name of the command key.

export const PASOS_UI: readonly number[] = [0.7, 0.8, 0.9, 1, 1.1, 1.25, 1.5];
export const PASOS_PRODUCTOS: readonly number[] = [0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];

const ANCHO_DE_REFERENCIA = 1280;
const MINIMO_AUTOMATICO = 0.67;
const HOLGURA = 0.000000001;

// The product zoom that fits a window of inner width `ancho` (in the main view's own units) at the
// interface zoom `zoomUi`: the width over 1280, to the nearest 0.05 (halves upwards), between 0.67 and 1.
// Worked out in whole twentieths, so that 928 px gives 0.75 and not 0.7 (0.725 / 0.05 is 14.499… in
// floating point).
export function zoomAutomatico(ancho: number, zoomUi: number): number {
  if (!Number.isFinite(ancho) || ancho <= 0) return 1;
  const u = Number.isFinite(zoomUi) && zoomUi > 0 ? zoomUi : 1;
  const veintavos = Math.floor((ancho * u * 20) / ANCHO_DE_REFERENCIA + 0.5 + HOLGURA);
  if (veintavos >= 20) return 1;
  return Math.max(MINIMO_AUTOMATICO, veintavos / 20);
}

// The next step of `pasos` above (or below) `valor`; the last (or first) step when there is none.
export function pasoSiguiente(pasos: readonly number[], valor: number, arriba: boolean): number {
  if (arriba) return pasos.find((p) => p > valor + HOLGURA) ?? pasos[pasos.length - 1];
  for (let i = pasos.length - 1; i >= 0; i--) if (pasos[i] < valor - HOLGURA) return pasos[i];
  return pasos[0];
}

export const textoDeZoom = (z: number) => `${Math.round(z * 100)} %`;

export type ModoDeNavegacion = "texto" | "iconos";

// Icons only when the row's natural width does not fit the area; labels when it fits or either width
// is unknown.
export function modoDeNavegacion(natural: number, interior: number): ModoDeNavegacion {
  return natural > 0 && interior > 0 && natural > interior ? "iconos" : "texto";
}

// A palette item is listed when its text contains the query, both trimmed and lower-cased.
export function filtrar<T extends { texto: string }>(elementos: readonly T[], consulta: string): T[] {
  const q = consulta.trim().toLowerCase();
  return elementos.filter((e) => e.texto.toLowerCase().includes(q));
}

// The name of the command key in key caps: "⌘" on a Mac, "Ctrl" elsewhere.
export function teclaDeOrden(plataforma: string = typeof navigator === "undefined" ? "" : navigator.platform): string {
  return plataforma.toLowerCase().includes("mac") ? "⌘" : "Ctrl";
}

// Command (or Control) held: the modifier of every shortcut of the page.
export const conOrden = (e: KeyboardEvent) => e.metaKey || e.ctrlKey;
