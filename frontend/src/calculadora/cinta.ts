// The tape of recorded results, kept in web storage.

export const claveCinta = "ksv.calculadora.cinta";
export const maxEntradas = 30;
export const maxDetalle = 500;

export interface EntradaCinta {
  valor: number;
  detalle: string;
  porcentaje: boolean;
}

// Entries kept from stored text; anything unreadable gives an empty tape.
export function leerCinta(texto: string | null): EntradaCinta[] {
  try {
    const datos: unknown = JSON.parse(texto ?? "[]");
    if (!Array.isArray(datos)) return [];
    return datos
      .filter(
        (e): e is EntradaCinta =>
          typeof e === "object" &&
          e !== null &&
          typeof e.detalle === "string" &&
          e.detalle.length <= maxDetalle &&
          typeof e.valor === "number" &&
          Number.isFinite(e.valor) &&
          typeof e.porcentaje === "boolean",
      )
      .slice(0, maxEntradas)
      .map(({ valor, detalle, porcentaje }) => ({ valor, detalle, porcentaje }));
  } catch {
    return [];
  }
}

// The tape with a new entry in front; the detail is cut so the entry survives the next load.
export function anotar(cinta: EntradaCinta[], entrada: EntradaCinta): EntradaCinta[] {
  return [{ ...entrada, detalle: entrada.detalle.slice(0, maxDetalle) }, ...cinta].slice(0, maxEntradas);
}

export function cargarCinta(almacen: Pick<Storage, "getItem"> = localStorage): EntradaCinta[] {
  try {
    return leerCinta(almacen.getItem(claveCinta));
  } catch {
    return [];
  }
}

// Writes the tape; a failure to write is ignored.
export function guardarCinta(cinta: EntradaCinta[], almacen: Pick<Storage, "setItem"> = localStorage): void {
  try {
    almacen.setItem(claveCinta, JSON.stringify(cinta));
  } catch {
    /* storage full or unavailable */
  }
}
