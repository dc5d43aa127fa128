// Number text for the display and for copying, by language.

const zero = (n: number) => (Object.is(n, -0) ? 0 : n);

// Display form: the language's format with grouping and at most 8 decimals.
export function formatear(n: number, idioma: string): string {
  return new Intl.NumberFormat(idioma, { maximumFractionDigits: 8 }).format(zero(n)).replace(/^-0$/, "0");
}

// Copy form: as the display but without grouping.
export function formatoCopia(n: number, idioma: string): string {
  return new Intl.NumberFormat(idioma, { maximumFractionDigits: 8, useGrouping: false })
    .format(zero(n))
    .replace(/^-0$/, "0");
}
