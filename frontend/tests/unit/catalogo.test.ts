import { describe, expect, it } from "vitest";
import { SITIO_WEB } from "../../src/config";
import { en } from "../../src/i18n/en";
import { es } from "../../src/i18n/es";
import citados from "./textosCitados.json";

function hojas(arbol: object, prefijo = ""): Map<string, string> {
  const salida = new Map<string, string>();
  for (const [clave, valor] of Object.entries(arbol)) {
    const ruta = prefijo + clave;
    if (typeof valor === "string") salida.set(ruta, valor);
    else for (const [k, v] of hojas(valor, ruta + ".")) salida.set(k, v);
  }
  return salida;
}

const textosEs = hojas(es);
const textosEn = hojas(en);
const huecos = (texto: string) => [...texto.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe("translation catalogue", () => {
  it("has the same 277 keys in Spanish and English, in the 18 groups", () => {
    expect([...textosEn.keys()].sort()).toEqual([...textosEs.keys()].sort());
    expect(textosEs.size).toBe(277);
    const porGrupo = Object.fromEntries(Object.entries(es).map(([g, v]) => [g, hojas(v).size]));
    expect(porGrupo).toEqual({
      nav: 4,
      topbar: 1,
      palette: 4,
      portapapeles: 15,
      calculadora: 34,
      documentos: 4,
      home: 5,
      login: 15,
      producto: 17,
      actualizacion: 9,
      bloqueo: 6,
      ajustes: 21,
      bienvenida: 4,
      panel: 19,
      descargas: 4,
      red: 3,
      errorGeneral: 3,
      escaparate: 109,
    });
  });

  it("has no empty text and the same placeholders in both languages", () => {
    for (const [clave, texto] of textosEs) {
      expect(texto.trim(), clave).not.toBe("");
      expect(textosEn.get(clave)!.trim(), clave).not.toBe("");
      expect(huecos(textosEn.get(clave)!), clave).toEqual(huecos(texto));
      expect(
        huecos(texto).every((h) => ["nombre", "count", "query", "version", "motivo"].includes(h)),
        clave,
      ).toBe(true);
    }
  });

  it("holds every quoted text exactly", () => {
    for (const [clave, [textoEs, textoEn]] of Object.entries(citados as Record<string, string[]>)) {
      expect([clave, textosEs.get(clave)]).toEqual([clave, textoEs]);
      expect([clave, textosEn.get(clave)]).toEqual([clave, textoEn]);
    }
    expect(textosEs.get("actualizacion.falloAyuda")).toBe(
      `Reintenta; si sigue fallando, descarga el instalador de nuevo desde ${SITIO_WEB}. El detalle queda en el registro de la app.`,
    );
    expect(textosEn.get("actualizacion.falloAyuda")).toBe(
      `Retry; if it keeps failing, download the installer again from ${SITIO_WEB}. The details are in the app log.`,
    );
  });

  it("names every built-in solution and every tag of the showcase", () => {
    const soluciones =
      "taller inmobiliaria reformas partes_sat inventario compras mantenimiento flota academia fincas peluqueria asociaciones gimnasio restaurante eventos alquiler agencia despacho tienda ong fontaneria electricidad climatizacion cerrajeria limpieza jardineria mudanzas carpinteria autoescuela escuela_infantil lavanderia imprenta viajes fotografia floristeria peluqueria_canina agricola bodega fabricacion mensajeria taxi alojamiento alquileres coworking arquitectura consultoria".split(
        " ",
      );
    expect(Object.keys(es.escaparate.soluciones)).toEqual(soluciones);
    expect([...hojas(es.escaparate.detalle).keys()]).toEqual([...hojas(es.escaparate.etiquetas).keys()]);
  });
});
