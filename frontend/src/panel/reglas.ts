// The signed-in home's rules: the greeting, the recent products and the products not yet included.
import { esServicio } from "../estado/servicios";
import type { EntradaCatalogo } from "../inicio/publicas";
import type { Persona, Producto } from "../shell/comandos";

export type ParteDelDia = "manana" | "tarde" | "noche";

export function parteDelDia(hora: number): ParteDelDia {
  if (hora >= 6 && hora < 13) return "manana";
  if (hora >= 13 && hora < 20) return "tarde";
  return "noche";
}

// The first word of the name; the address before its at sign when there is no name.
export function nombreDeSaludo(persona: Persona | null): string {
  const primera = (persona?.nombre ?? "").trim().split(/\s+/)[0] ?? "";
  if (primera) return primera;
  return (persona?.email ?? "").split("@")[0];
}

// Long weekday, day and long month in the language, with a capital first letter.
export function fechaLarga(fecha: Date, idioma: string): string {
  const texto = new Intl.DateTimeFormat(idioma, { weekday: "long", day: "numeric", month: "long" }).format(fecha);
  return texto.charAt(0).toLocaleUpperCase(idioma) + texto.slice(1);
}

export const MAX_RECIENTES_EN_INICIO = 3;

// The recent keys that still have a product, in their order, at most three.
export function productosRecientes(recientes: readonly string[], lista: readonly Producto[]): Producto[] {
  const salida: Producto[] = [];
  for (const clave of recientes) {
    const p = lista.find((x) => x.clave === clave);
    if (p && !salida.includes(p)) salida.push(p);
    if (salida.length === MAX_RECIENTES_EN_INICIO) break;
  }
  return salida;
}

// Whether the product p stands for the catalogue key c.
export function coincide(p: Pick<Producto, "clave" | "servicio">, c: string): boolean {
  if (p.clave === c || p.servicio === c) return true;
  if (esServicio(p.servicio)) return false;
  return p.clave.includes(c) || (c === "estadisticas" && p.clave.includes("estad"));
}

// The catalogue entries that no product of the list matches; none while the list is loading, failing
// or empty.
export function masProductos(
  catalogo: readonly EntradaCatalogo[],
  lista: readonly Producto[],
  cargando: boolean,
  error: string | null,
): EntradaCatalogo[] {
  if (cargando || error !== null || lista.length === 0) return [];
  return catalogo.filter((e) => !lista.some((p) => coincide(p, e.clave)));
}
