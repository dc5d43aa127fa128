import { describe, expect, it } from "vitest";
import { evaluar, textoDecimal } from "../../src/calculadora/expresion";
import { calcular, numeroEmpresa, type Operacion } from "../../src/calculadora/empresa";
import { anotar, leerCinta, maxDetalle } from "../../src/calculadora/cinta";
import { formatear, formatoCopia } from "../../src/calculadora/formato";
import { editar, MAX_EXPRESION, type Teclado } from "../../src/calculadora/teclado";

describe("evaluar", () => {
  it.each([
    ["2+3*4", 14],
    ["(2+3)*4", 20],
    ["10-4-3", 3],
    ["8/2/2", 2],
    ["-3*-2", 6],
    ["-(1+2)", -3],
    [" 1,5 × 2 ", 3],
    ["9÷3", 3],
    [".5+.5", 1],
    ["200+(-10)", 190],
  ])("%s = %s", (texto, valor) => expect(evaluar(texto)).toBeCloseTo(valor));

  it.each(["", "1+", "+1", "(1+2", "1+2)", "1/0", "1/(2-2)", "1.", "1..2", "2(3)", "1e-7", "1e+21", "abc", "1%"])(
    "%s is invalid",
    (texto) => expect(evaluar(texto)).toBeNull(),
  );
});

describe("textoDecimal", () => {
  it.each([
    [1e-7, "0.0000001"],
    [-1.5e-7, "-0.00000015"],
    [1e21, "1000000000000000000000"],
    [1.25e22, "12500000000000000000000"],
    [-0, "0"],
    [0.1 + 0.2, String(0.1 + 0.2)],
  ])("%s → %s, which evaluates back", (n, texto) => {
    expect(textoDecimal(n)).toBe(texto);
    expect(evaluar(`(${textoDecimal(n)})*1`)).toBeCloseTo(n);
  });
});

describe("keypad editing", () => {
  const unos = (n: number) => "1".repeat(n);
  // From a state, press the keys; the last one gives the expression shown, or "error" (the state stays).
  const casos: [string, Teclado, string[], string][] = [
    ["± negates the last number and back", { expresion: "12+5", resultado: null }, ["±"], "12+(-5)"],
    ["± twice", { expresion: "12+5", resultado: null }, ["±", "±"], "12+5"],
    ["± on the result", { expresion: "", resultado: 14 }, ["±"], "(-14)"],
    ["± that just fits", { expresion: unos(195) + "+5", resultado: null }, ["±"], unos(195) + "+(-5)"],
    ["± past the limit", { expresion: unos(196) + "+5", resultado: null }, ["±"], "error"],
    ["% of the sum before it", { expresion: "200+10", resultado: null }, ["%"], "200+20"],
    ["% as a factor", { expresion: "50*10", resultado: null }, ["%"], "50*0.1"],
    ["% that just fits", { expresion: unos(196) + "*10", resultado: null }, ["%"], unos(196) + "*0.1"],
    ["% past the limit", { expresion: unos(197) + "*10", resultado: null }, ["%"], "error"],
    ["% with a base without value", { expresion: "+5", resultado: null }, ["%"], "error"],
    ["an operator at 200", { expresion: unos(200), resultado: null }, ["+"], "error"],
    ["an operator replacing one at 200", { expresion: unos(199) + "+", resultado: null }, ["-"], unos(199) + "-"],
    ["a digit at 200 is cut", { expresion: unos(200), resultado: null }, ["7"], unos(200)],
    ["a digit after a result starts anew", { expresion: "2+3*4", resultado: 14 }, ["5"], "5"],
    ["an operator after a result continues", { expresion: "2+3*4", resultado: 14 }, ["+"], "14+"],
    ["a second separator is ignored", { expresion: "1.5", resultado: null }, ["."], "1.5"],
  ];
  it.each(casos)("%s", (_, inicio, teclas, esperado) => {
    let estado = inicio;
    teclas.forEach((tecla, i) => {
      const paso = editar(estado, tecla);
      if (i === teclas.length - 1 && esperado === "error") expect(paso).toBe("error");
      else if (paso !== null) {
        expect(paso).not.toBe("error");
        estado = paso as Teclado;
      }
    });
    if (esperado !== "error") {
      expect(estado).toEqual({ expresion: esperado, resultado: null });
      expect(estado.expresion.length).toBeLessThanOrEqual(MAX_EXPRESION);
    }
  });
});

describe("numeroEmpresa", () => {
  it.each([
    ["  21 ", 21],
    ["10,5", 10.5],
    ["-3", -3],
    ["+4.", 4],
    [".5", 0.5],
  ])("%s → %s", (t, n) => expect(numeroEmpresa(t)).toBe(n));
  it.each(["", "1.000,5", "1,2,3", "1.2.3", "12a", "1e3", "."])("%s is not a number", (t) =>
    expect(numeroEmpresa(t)).toBeNull(),
  );
});

describe("calcular", () => {
  const casos: [Operacion, number, number, number | null][] = [
    ["iva", 100, 21, 121],
    ["iva", 100, -1, null],
    ["base", 121, 21, 100],
    ["base", 121, -1, null],
    ["descuento", 200, 100, 0],
    ["descuento", 200, 101, null],
    ["importe", 50, 50, 0],
    ["importe", 50, 51, null],
    ["importe", 50, -1, null],
    ["margen", 60, 40, 100],
    ["margen", 60, 100, null],
    ["recargo", 80, 25, 100],
    ["proporcion", 25, 200, 12.5],
    ["proporcion", 25, 0, null],
    ["variacion", 80, 100, 25],
    ["variacion", -50, -25, 50],
    ["variacion", 0, 10, null],
    ["iva", Infinity, 21, null],
    ["proporcion", 1e308, 1e-308, null],
  ];
  it.each(casos)("%s(%s, %s) = %s", (op, a, b, r) => {
    const v = calcular(op, a, b);
    if (r === null) expect(v).toBeNull();
    else expect(v).toBeCloseTo(r);
  });
});

describe("cinta", () => {
  const e = (valor: number, detalle = "1+1") => ({ valor, detalle, porcentaje: false });

  it("cuts a long detail when recording so it survives the next load", () => {
    const cinta = anotar([], e(2, "9".repeat(maxDetalle + 50)));
    expect(cinta[0].detalle).toHaveLength(maxDetalle);
    expect(leerCinta(JSON.stringify(cinta))).toHaveLength(1);
  });

  it("keeps the newest 30 entries", () => {
    let cinta = [e(0)];
    for (let i = 1; i <= 40; i++) cinta = anotar(cinta, e(i));
    expect(cinta).toHaveLength(30);
    expect(cinta[0].valor).toBe(40);
  });

  it("loads only well-formed entries, in order", () => {
    const guardado = JSON.stringify([
      e(1),
      { valor: "2", detalle: "x", porcentaje: false },
      { valor: 3, detalle: "x" },
      { valor: 4, detalle: "x".repeat(maxDetalle + 1), porcentaje: false },
      null,
      { valor: 5, detalle: "y", porcentaje: true, extra: 1 },
      ...Array.from({ length: 40 }, (_, i) => e(100 + i)),
    ]);
    const cinta = leerCinta(guardado);
    expect(cinta.slice(0, 3)).toEqual([e(1), { valor: 5, detalle: "y", porcentaje: true }, e(100)]);
    expect(cinta).toHaveLength(30);
  });

  it.each([null, "", "{", '{"a":1}', "42"])("unreadable %s gives an empty tape", (t) =>
    expect(leerCinta(t)).toEqual([]),
  );
});

describe("formato", () => {
  it.each([
    [1234567.891, "es", "1.234.567,891", "1234567,891"],
    [1234567.891, "en", "1,234,567.891", "1234567.891"],
    [1 / 3, "es", "0,33333333", "0,33333333"],
    [-0, "es", "0", "0"],
    [-1e-12, "en", "0", "0"],
    [-2.5, "en", "-2.5", "-2.5"],
  ])("%s in %s", (n, idioma, pantalla, copia) => {
    expect(formatear(n, idioma)).toBe(pantalla);
    expect(formatoCopia(n, idioma)).toBe(copia);
  });
});
