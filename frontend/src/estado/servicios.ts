import { Box, Calculator, ChartColumn, Clock, ListChecks, Users, type LucideIcon } from "lucide-react";

export type Servicio = "crm" | "tareas" | "fichaje" | "facturacion" | "estadisticas";

export interface FilaDeServicio {
  servicio: Servicio | "otro";
  // hue in degrees
  tono: number;
  icono: LucideIcon;
}

// The five services, in this order; the name of each is "producto.nombre." + its key.
export const SERVICIOS: readonly (FilaDeServicio & { servicio: Servicio })[] = [
  { servicio: "crm", tono: 255, icono: Users },
  { servicio: "tareas", tono: 160, icono: ListChecks },
  { servicio: "fichaje", tono: 75, icono: Clock },
  { servicio: "facturacion", tono: 300, icono: Calculator },
  { servicio: "estadisticas", tono: 215, icono: ChartColumn },
];

export const FILA_OTRO: FilaDeServicio = { servicio: "otro", tono: 25, icono: Box };

export function esServicio(valor: unknown): valor is Servicio {
  return SERVICIOS.some((f) => f.servicio === valor);
}

// The service of a product: its own when it is one of the five; else guessed from its key.
export function servicioDe(producto: { clave: string; servicio?: string | null }): Servicio | "otro" {
  if (esServicio(producto.servicio)) return producto.servicio;
  if (producto.clave.includes("estad")) return "estadisticas";
  return SERVICIOS.find((f) => producto.clave.includes(f.servicio))?.servicio ?? "otro";
}

export function filaDe(servicio: Servicio | "otro"): FilaDeServicio {
  return SERVICIOS.find((f) => f.servicio === servicio) ?? FILA_OTRO;
}

export function entradaDe(producto: { clave: string; servicio?: string | null }): FilaDeServicio {
  return filaDe(servicioDe(producto));
}

// Colours of a hue: the tile's background and foreground, and the glow.
export function tile(tono: number) {
  return {
    fondo: `oklch(0.7 0.13 ${tono} / 0.16)`,
    texto: `oklch(var(--l-tinte) 0.15 ${tono})`,
  };
}

// A colour at half saturation: the matrix of the filter saturate(0.5) applied to its sRGB channels, each first
// brought into the gamut as painting does. Drawn as plain colours, a half-saturated tile needs no filter,
// whose offscreen drawing the web process would keep.
export function aMediaSaturacion(color: string): string {
  const [r, g, b] = ["r", "g", "b"].map((c) => `clamp(0, ${c}, 255)`);
  const canal = (kr: number, kg: number, kb: number) => `calc(${kr} * ${r} + ${kg} * ${g} + ${kb} * ${b})`;
  return `rgb(from ${color} ${canal(0.6065, 0.3575, 0.036)} ${canal(0.1065, 0.8575, 0.036)} ${canal(0.1065, 0.3575, 0.536)} / alpha)`;
}

// The tile's colours at half saturation (the catalogue's products that the workspace does not include).
export function tileApagado(tono: number) {
  const { fondo, texto } = tile(tono);
  return { fondo: aMediaSaturacion(fondo), texto: aMediaSaturacion(texto) };
}

export function brillo(tono: number) {
  return `oklch(0.7 0.15 ${tono} / 0.45)`;
}
