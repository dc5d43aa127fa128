// Keypad expression evaluation and plain-decimal number text.

type Token = { tipo: "num"; valor: number } | { tipo: "op"; valor: string };

// Value of an expression, or null when it is invalid.
export function evaluar(texto: string): number | null {
  const limpio = texto.replace(/,/g, ".").replace(/×/g, "*").replace(/÷/g, "/").replace(/\s+/g, "");
  const tokens: Token[] = [];
  const patron = /(\d+(?:\.\d+)?|\.\d+)|([()+\-*/])/y;
  let pos = 0;
  while (pos < limpio.length) {
    patron.lastIndex = pos;
    const m = patron.exec(limpio);
    if (!m) return null;
    tokens.push(m[1] !== undefined ? { tipo: "num", valor: Number(m[1]) } : { tipo: "op", valor: m[2] });
    pos = patron.lastIndex;
  }
  let i = 0;
  const es = (op: string) => tokens[i]?.tipo === "op" && tokens[i].valor === op;
  const expresion = (): number | null => {
    let v = termino();
    while (v !== null && (es("+") || es("-"))) {
      const op = tokens[i++].valor;
      const d = termino();
      if (d === null) return null;
      v = op === "+" ? v + d : v - d;
    }
    return v;
  };
  const termino = (): number | null => {
    let v = factor();
    while (v !== null && (es("*") || es("/"))) {
      const op = tokens[i++].valor;
      const d = factor();
      if (d === null) return null;
      if (op === "/" && d === 0) return null;
      v = op === "*" ? v * d : v / d;
    }
    return v;
  };
  const factor = (): number | null => {
    const t = tokens[i];
    if (!t) return null;
    if (t.tipo === "num") {
      i++;
      return t.valor;
    }
    if (t.valor === "(") {
      i++;
      const v = expresion();
      if (v === null || !es(")")) return null;
      i++;
      return v;
    }
    if (t.valor === "-") {
      i++;
      const v = factor();
      return v === null ? null : -v;
    }
    return null;
  };
  const v = expresion();
  if (v === null || i !== tokens.length || !Number.isFinite(v)) return null;
  return v;
}

// A finite number as plain decimal text ("0.0000001", never "1e-7"); negative zero is "0".
export function textoDecimal(n: number): string {
  if (!Number.isFinite(n)) return "0";
  if (n === 0) return "0";
  const s = String(n);
  if (!/e/i.test(s)) return s;
  const [mantisa, expTexto] = s.toLowerCase().split("e");
  const exp = Number(expTexto);
  const negativo = mantisa.startsWith("-");
  const [ent, frac = ""] = mantisa.replace("-", "").split(".");
  const digitos = ent + frac;
  const punto = ent.length + exp;
  let r: string;
  if (punto <= 0) r = "0." + "0".repeat(-punto) + digitos;
  else if (punto >= digitos.length) r = digitos + "0".repeat(punto - digitos.length);
  else r = digitos.slice(0, punto) + "." + digitos.slice(punto);
  return (negativo ? "-" : "") + r;
}
