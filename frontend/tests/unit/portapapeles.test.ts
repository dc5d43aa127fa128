import { describe, expect, it } from "vitest";
import { alternarFijado, esAtajoDelPanel, MAX_ENTRADAS, ordenar, recibir } from "../../src/portapapeles/historial";
import type { ElementoPortapapeles } from "../../src/shell/comandos";

const e = (texto: string, fijado = false): ElementoPortapapeles => ({ id: texto, texto, etiqueta: null, fijado });
const textos = (h: ElementoPortapapeles[]) => h.map((x) => (x.fijado ? `*${x.texto}` : x.texto));
const ids = () => {
  let n = 0;
  return () => `id${++n}`;
};

describe("clipboard history", () => {
  it("takes each read as the panel's rules say", () => {
    const casos: [string, ElementoPortapapeles[], string, string[]][] = [
      ["a new text goes first", [e("a"), e("b")], "c", ["c", "a", "b"]],
      ["a text seen before moves to the front, once", [e("b"), e("a")], "a", ["a", "b"]],
      ["blank texts add nothing", [e("a")], "  \n\t", ["a"]],
      ["the empty text adds nothing", [e("a")], "", ["a"]],
      ["new texts sort after the pinned ones", [e("p", true), e("a")], "n", ["*p", "n", "a"]],
      ["a pinned text read again stays pinned, first of its group", [e("p", true), e("q", true)], "q", ["*q", "*p"]],
    ];
    for (const [nombre, antes, texto, despues] of casos)
      expect(textos(recibir(antes, texto, ids())), nombre).toEqual(despues);
  });

  it("keeps twelve, dropping the oldest unpinned, or the new text when all are pinned", () => {
    const doce = Array.from({ length: MAX_ENTRADAS }, (_, i) => e(`t${i}`));
    const tras = recibir(doce, "nuevo", ids());
    expect(tras).toHaveLength(MAX_ENTRADAS);
    expect(tras[0].texto).toBe("nuevo");
    expect(tras.map((x) => x.texto)).not.toContain("t11");

    const fijados = Array.from({ length: MAX_ENTRADAS }, (_, i) => e(`f${i}`, true));
    expect(recibir(fijados, "nuevo", ids()).map((x) => x.texto)).toEqual(fijados.map((x) => x.texto));
  });

  it("keeps ids and gives new entries a fresh one", () => {
    const h = recibir([{ ...e("a"), id: "viejo" }], "a", ids());
    expect(h[0].id).toBe("viejo");
    expect(recibir([], "b", ids())[0]).toEqual({ id: "id1", texto: "b", etiqueta: null, fijado: false });
  });

  it("pins in a stable order without cutting", () => {
    const h = [e("a", true), e("b"), e("c"), e("d", true)];
    expect(textos(ordenar(h))).toEqual(["*a", "*d", "b", "c"]);
    expect(textos(alternarFijado(ordenar(h), "c"))).toEqual(["*a", "*d", "*c", "b"]);
    expect(textos(alternarFijado(ordenar(h), "a"))).toEqual(["*d", "a", "b", "c"]);
  });

  it("opens and closes with Ctrl or Cmd + Shift + V only", () => {
    const tecla = (k: Partial<KeyboardEvent>) =>
      esAtajoDelPanel({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, key: "v", ...k });
    expect(tecla({ ctrlKey: true, shiftKey: true, key: "V" })).toBe(true);
    expect(tecla({ metaKey: true, shiftKey: true })).toBe(true);
    expect(tecla({ ctrlKey: true, shiftKey: true, altKey: true, key: "V" })).toBe(false);
    expect(tecla({ ctrlKey: true, key: "v" })).toBe(false);
    expect(tecla({ shiftKey: true, key: "V" })).toBe(false);
  });
});
