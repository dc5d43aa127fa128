// What the loading screen over a product says: still opening, slow, offline, or stopped because its page's
// process kept ending.
export type EstadoDeCarga = "cargando" | "lento" | "sinConexion" | "detenido";

export const SEGUNDOS_HASTA_LENTO = 8;

export function estadoDeCarga(enLinea: boolean, segundos: number, detenido = false): EstadoDeCarga {
  if (!enLinea) return "sinConexion";
  if (detenido) return "detenido";
  return segundos >= SEGUNDOS_HASTA_LENTO ? "lento" : "cargando";
}

// The native event of a view whose web process ended: `recarga` is null when the view is not loaded
// again by itself.
export const FIN_DE_PROCESO = "vista://proceso-terminado";

export interface FinDeProceso {
  vista: string;
  motivo: string;
  recarga: number | null;
}

// The products whose view was left unloaded, until it shows again: coming back to one shows its failure.
const detenidos = new Set<string>();

// Takes one event: answers the product key when it leaves that product's view unloaded.
export function anotarFin(carga: unknown): string | null {
  const fin = carga as Partial<FinDeProceso> | null;
  if (!fin || typeof fin.vista !== "string" || !fin.vista.startsWith("producto-") || fin.recarga !== null) return null;
  const clave = fin.vista.slice("producto-".length);
  detenidos.add(clave);
  return clave;
}

export const estaDetenido = (clave: string) => detenidos.has(clave);
export const olvidarDetenido = (clave: string) => void detenidos.delete(clave);
