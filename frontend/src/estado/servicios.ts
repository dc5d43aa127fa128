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

export function brillo(tono: number) {
  return `oklch(0.7 0.15 ${tono} / 0.45)`;
}
