// What the loading screen over a product says: still opening, slow, or offline.
export type EstadoDeCarga = "cargando" | "lento" | "sinConexion";

export const SEGUNDOS_HASTA_LENTO = 8;

export function estadoDeCarga(enLinea: boolean, segundos: number): EstadoDeCarga {
  if (!enLinea) return "sinConexion";
  return segundos >= SEGUNDOS_HASTA_LENTO ? "lento" : "cargando";
}
