import { describe, expect, it } from "vitest";
import { brillo, entradaDe, servicioDe, tile } from "../../src/estado/servicios";
import { NUBE } from "../../src/inicio/etiquetas";
import {
  esComercial,
  limpiarCatalogo,
  limpiarResumen,
  limpiarSoluciones,
  pedirSoluciones,
  SOLUCIONES_DE_SERIE,
  tonoDeClave,
} from "../../src/inicio/publicas";
import { es } from "../../src/i18n/es";
import { guion, pendiente } from "./tiendas";

const CINCO = ["crm", "tareas", "fichaje", "facturacion", "estadisticas"].map((clave) => ({
  clave,
  nombre: null,
  resumen: null,
}));
const deSerie = () => SOLUCIONES_DE_SERIE.map((id) => ({ id }));

describe("public solutions", () => {
  it("has the 46 built-in ids, each named in the catalogue", () => {
    expect(SOLUCIONES_DE_SERIE).toHaveLength(46);
    expect(SOLUCIONES_DE_SERIE).toEqual(Object.keys(es.escaparate.soluciones));
  });

  it.each<[string, unknown, unknown]>([
    [
      "the four-element answer",
      [{ id: "taller", nombre: "  Taller  " }, { id: "taller", nombre: "Otro" }, { id: "Bad-Id" }, "taller"],
      [{ id: "taller", nombre: "Taller" }],
    ],
    ["an empty array", [], deSerie()],
    ["not an array", { id: "taller" }, deSerie()],
    ["null", null, deSerie()],
    ["nothing valid", [{ id: "" }, { id: "x".repeat(41) }, { id: 7 }], deSerie()],
    [
      "names trimmed, cut to 80 characters, dropped when empty or not text",
      [{ id: "a", nombre: " " + "ñ".repeat(90) }, { id: "b", nombre: "   " }, { id: "c", nombre: 5 }, { id: "d_1" }],
      [{ id: "a", nombre: "ñ".repeat(80) }, { id: "b" }, { id: "c" }, { id: "d_1" }],
    ],
  ])("%s", (_caso, respuesta, esperado) => {
    expect(limpiarSoluciones(respuesta)).toEqual(esperado);
  });

  it("single flight: callers meanwhile share the call, a later caller starts a new one", async () => {
    const p = pendiente();
    const rt = guion({ soluciones_publicas: () => p.promesa });
    const a = pedirSoluciones();
    const b = pedirSoluciones();
    p.resolver([{ id: "taller" }]);
    expect(await a).toEqual([{ id: "taller" }]);
    expect(await b).toEqual([{ id: "taller" }]);
    expect(rt.de("soluciones_publicas")).toHaveLength(1);
    guion({ soluciones_publicas: [] });
    await pedirSoluciones();
    expect(rt.de("soluciones_publicas")).toHaveLength(1);
  });
});

describe("public catalogue", () => {
  it.each<[string, unknown, unknown]>([
    [
      "crm again, and an empty name, add nothing",
      [
        { clave: "crm", nombre: "Otro CRM" },
        { clave: "agenda", nombre: " " },
      ],
      CINCO,
    ],
    ["not an array", "x", CINCO],
    [
      "a new product, its name cut to 60 and its summary cleaned",
      [
        { clave: "agenda-pro_2", nombre: " " + "a".repeat(70), resumen: "Citas.  Y más." },
        { clave: "agenda-pro_2", nombre: "Dos" },
        { clave: "Mal", nombre: "x" },
      ],
      [...CINCO, { clave: "agenda-pro_2", nombre: "a".repeat(60), resumen: "Citas." }],
    ],
  ])("%s", (_caso, respuesta, esperado) => {
    expect(limpiarCatalogo(respuesta)).toEqual(esperado);
  });
});

describe("summary rule and commercial words", () => {
  const larga = "Una frase ".repeat(20).trim() + " final.";
  it.each<[string, unknown, string | null]>([
    ["not text", 5, null],
    ["empty after collapsing", " \n\t ", null],
    ["a price in euros", "Gestiona tu agenda por 9 €.", null],
    ["the word mes", "Factura cada mes sin esfuerzo.", null],
    ["premium", "Funciones premium para tu equipo.", null],
    ["a percentage", "Ahorra un 20 % de tiempo.", null],
    ["an accented commercial word", "Suscríbete hoy.", null],
    ["two short sentences keep the first", "Gestiona tus citas. Y mucho más.", "Gestiona tus citas."],
    ["accents kept when it passes", "Reuniones  y\n llamadas, también.", "Reuniones y llamadas, también."],
    ["a long first sentence", larga, Array.from(larga).slice(0, 157).join("").trimEnd() + "…"],
    ["over 400 characters after collapsing", "a ".repeat(201).trim(), null],
    ["400 characters once collapsed", "ab" + "   ".repeat(300) + "c".repeat(397), "ab " + "c".repeat(157 - 3) + "…"],
    ["no sentence end before the end", "Todo en orden!", "Todo en orden!"],
  ])("%s", (_caso, valor, esperado) => {
    expect(limpiarResumen(valor)).toBe(esperado);
  });

  it.each([
    ["Precio especial", true],
    ["Plan anual", true],
    ["Compra ya", true],
    ["La app pro", true],
    ["Pagá menos", true],
    ["Planificación de turnos", false],
    ["Programación de tareas", false],
    ["Mesas y reservas", false],
    ["Costes del proyecto", true],
    ["Informes de producción", false],
  ])("esComercial(%j) is %s", (texto, comercial) => {
    expect(esComercial(texto)).toBe(comercial);
  });

  it.each([
    ["", 0],
    ["ab", 225],
    ["crm", (((99 * 31 + 114) % 360) * 31 + 109) % 360],
  ])("tonoDeClave(%j) is %d", (clave, tono) => {
    expect(tonoDeClave(clave)).toBe(tono);
  });
});

describe("services", () => {
  it.each([
    [{ clave: "x", servicio: "fichaje" }, "fichaje"],
    [{ clave: "estadisticas-web", servicio: "otra" }, "estadisticas"],
    [{ clave: "crm-estad", servicio: null }, "estadisticas"],
    [{ clave: "mi-facturacion", servicio: null }, "facturacion"],
    [{ clave: "tareas-crm", servicio: null }, "crm"],
    [{ clave: "correo", servicio: null }, "otro"],
  ])("%j belongs to %s", (producto, servicio) => {
    expect(servicioDe(producto)).toBe(servicio);
  });

  it("gives the fallback row a box at hue 25, and the colours of a hue", () => {
    expect(entradaDe({ clave: "correo" })).toMatchObject({ servicio: "otro", tono: 25 });
    expect(tile(255)).toEqual({ fondo: "oklch(0.7 0.13 255 / 0.16)", texto: "oklch(var(--l-tinte) 0.15 255)" });
    expect(brillo(160)).toBe("oklch(0.7 0.15 160 / 0.45)");
  });

  it("deals the cloud out by position", () => {
    const nube = NUBE.map((e) => e.etiqueta);
    expect(nube).toHaveLength(26);
    expect(nube.slice(0, 10)).toEqual([
      "contactos",
      "proyectos",
      "fichar",
      "presupuestos",
      "visitas",
      "oportunidades",
      "tableros",
      "kiosco",
      "facturas",
      "fuentes",
    ]);
    expect(nube.slice(-4)).toEqual(["modulos", "verifactu", "sinConexion", "escaner"]);
  });
});
