// Business calculations over two typed values.

export const operaciones = [
  "iva",
  "base",
  "descuento",
  "importe",
  "margen",
  "recargo",
  "proporcion",
  "variacion",
] as const;
export type Operacion = (typeof operaciones)[number];

// A typed business value as a number, or null when it is not one (no grouping, one separator).
export function numeroEmpresa(texto: string): number | null {
  const t = texto.trim().replace(",", ".");
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

// Result of an operation, or null when it is refused.
export function calcular(op: Operacion, a: number, b: number): number | null {
  if (!Number.isFinite(a) || !Number.isFinite(b)) return null;
  let r: number;
  switch (op) {
    case "iva":
    case "recargo":
      if (b < 0) return null;
      r = a * (1 + b / 100);
      break;
    case "base":
      if (b < 0) return null;
      r = a / (1 + b / 100);
      break;
    case "descuento":
      if (b < 0 || b > 100) return null;
      r = a * (1 - b / 100);
      break;
    case "importe":
      if (b < 0 || b > a) return null;
      r = a - b;
      break;
    case "margen":
      if (b < 0 || b >= 100) return null;
      r = a / (1 - b / 100);
      break;
    case "proporcion":
      if (b === 0) return null;
      r = (a / b) * 100;
      break;
    case "variacion":
      if (a === 0) return null;
      r = ((b - a) / Math.abs(a)) * 100;
      break;
  }
  return Number.isFinite(r) ? r : null;
}

// Whether the operation's result is a percentage.
export const esPorcentaje = (op: Operacion) => op === "proporcion" || op === "variacion";
