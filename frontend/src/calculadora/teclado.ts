// The keypad's editing keys as a pure step: the expression and result before a key, and what they become.
import { evaluar, textoDecimal } from "./expresion";

export const MAX_EXPRESION = 200;
const SIGNOS = ["+", "-", "*", "/"];
const NUMERO_FINAL = /(\d+(?:\.\d*)?|\.\d+)$/;
const NEGADO_FINAL = /\(-(\d+(?:\.\d*)?|\.\d+)\)$/;

export interface Teclado {
  expresion: string;
  resultado: number | null;
}

// The state after `tecla` ("AC", "borrar", "±", "%", a digit, "." or a sign), "error" when the key fails
// (a percentage whose base has no value, or an edit that would pass the length limit), or null when the key
// changes nothing. "=" records on the tape and is the page's.
export function editar({ expresion, resultado }: Teclado, tecla: string): Teclado | "error" | null {
  const base = expresion === "" ? textoDecimal(resultado ?? 0) : expresion;
  const nueva = (texto: string): Teclado | "error" =>
    texto.length > MAX_EXPRESION ? "error" : { expresion: texto, resultado: null };

  if (tecla === "AC") return { expresion: "", resultado: null };
  if (tecla === "borrar") return { expresion: expresion.slice(0, -1), resultado: null };
  if (tecla === "±") {
    const negado = NEGADO_FINAL.exec(base);
    if (negado) return nueva(base.slice(0, negado.index) + negado[1]);
    const numero = NUMERO_FINAL.exec(base);
    return numero ? nueva(base.slice(0, numero.index) + `(-${numero[1]})`) : null;
  }
  if (tecla === "%") {
    const numero = NUMERO_FINAL.exec(base);
    if (!numero) return null;
    const previo = base.slice(0, numero.index);
    let factor = 1;
    if (previo.endsWith("+") || previo.endsWith("-")) {
      const f = evaluar(previo.slice(0, -1));
      if (f === null) return "error";
      factor = f;
    }
    return nueva(previo + textoDecimal((Number(numero[1]) * factor) / 100));
  }
  if (/^[\d.]$/.test(tecla)) {
    const texto = resultado !== null ? "" : expresion;
    if (tecla === "." && /\.\d*$/.test(texto)) return null;
    return { expresion: (texto + tecla).slice(0, MAX_EXPRESION), resultado: null };
  }
  if (SIGNOS.includes(tecla)) {
    const texto = resultado !== null ? textoDecimal(resultado) : expresion;
    return nueva((SIGNOS.includes(texto.slice(-1)) ? texto.slice(0, -1) : texto) + tecla);
  }
  return null;
}
