// The clipboard history's rules: at most twelve entries, pinned ones first, otherwise newest first.
import type { ElementoPortapapeles } from "../shell/comandos";

export const MAX_ENTRADAS = 12;
export const PAUSA_MS = 1500;
export const COPIADO_MS = 1600;

// Pinned entries before the others; each group keeps its order.
export function ordenar(historial: readonly ElementoPortapapeles[]): ElementoPortapapeles[] {
  return [...historial.filter((e) => e.fijado), ...historial.filter((e) => !e.fijado)];
}

// A random UUID, or the time, "-" and a random base-36 text where the page cannot make one.
export function nuevoId(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  } catch {
    // fall through
  }
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

// The history after the text was read: a blank text changes nothing; otherwise its entry (the one with
// exactly this text, or a new one) goes before all the others, and the ordered history is cut at twelve.
export function recibir(
  historial: readonly ElementoPortapapeles[],
  texto: string,
  crearId: () => string = nuevoId,
): ElementoPortapapeles[] {
  if (texto.trim() === "") return [...historial];
  const existente = historial.find((e) => e.texto === texto);
  const entrada: ElementoPortapapeles = existente ?? { id: crearId(), texto, etiqueta: null, fijado: false };
  const resto = historial.filter((e) => e.texto !== texto);
  return ordenar([entrada, ...resto]).slice(0, MAX_ENTRADAS);
}

// The history with one entry's pin flipped, ordered again and not cut.
export function alternarFijado(historial: readonly ElementoPortapapeles[], id: string): ElementoPortapapeles[] {
  return ordenar(historial.map((e) => (e.id === id ? { ...e, fijado: !e.fijado } : e)));
}

// Ctrl or Cmd with Shift, without Alt, and V in either case.
export function esAtajoDelPanel(e: Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "shiftKey" | "altKey" | "key">) {
  return (e.ctrlKey || e.metaKey) && e.shiftKey && !e.altKey && e.key.toLowerCase() === "v";
}
