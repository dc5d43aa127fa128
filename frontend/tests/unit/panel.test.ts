import { beforeAll, describe, expect, it } from "vitest";
import { iniciarTraducciones, traduccion } from "../../src/i18n";
import { entradasDeServicio } from "../../src/inicio/publicas";
import {
  coincide,
  fechaLarga,
  masProductos,
  nombreDeSaludo,
  parteDelDia,
  productosRecientes,
} from "../../src/panel/reglas";

const producto = (clave: string, servicio: string | null = null) => ({
  clave,
  nombre: clave.toUpperCase(),
  url: "https://" + clave + ".ejemplo.es",
  icono: null,
  servicio,
});

beforeAll(async () => {
  await iniciarTraducciones("es");
});

describe("greeting", () => {
  it.each([
    [5, "noche"],
    [6, "manana"],
    [12, "manana"],
    [13, "tarde"],
    [19, "tarde"],
    [20, "noche"],
    [0, "noche"],
  ])("at %d h it is %s", (hora, parte) => {
    expect(parteDelDia(hora)).toBe(parte);
  });

  it.each([
    [{ email: "ana@ejemplo.es", nombre: null }, "ana"],
    [{ email: "ana@ejemplo.es", nombre: "  Ana  María " }, "Ana"],
    [{ email: "luis.p@ejemplo.es", nombre: "   " }, "luis.p"],
    [null, ""],
  ])("greets %j as %j", (persona, nombre) => {
    expect(nombreDeSaludo(persona)).toBe(nombre);
  });

  it("writes the date long, with a capital first letter, in the page's language", () => {
    const martes = new Date(2026, 11, 15, 10);
    expect(fechaLarga(martes, "es")).toBe("Martes, 15 de diciembre");
    expect(fechaLarga(martes, "en")).toBe("Tuesday, December 15");
  });

  it("counts the products with the language's plural", async () => {
    expect(traduccion.t("panel.listos", { count: 1 })).toBe("Tienes 1 producto listo para abrir.");
    expect(traduccion.t("panel.listos", { count: 4 })).toBe("Tienes 4 productos listos para abrir.");
    await traduccion.cargar("en");
    const en = traduccion.fija("en");
    expect(en("panel.listos", { count: 1 })).toBe("You have 1 product ready to open.");
    expect(en("panel.listos", { count: 2 })).toBe("You have 2 products ready to open.");
  });
});

describe("recent products", () => {
  const lista = ["a", "b", "c", "d", "e"].map((c) => producto(c));
  it("keeps the order, skips keys without a product and stops at three", () => {
    expect(productosRecientes(["x", "d", "a", "y", "e", "b"], lista).map((p) => p.clave)).toEqual(["d", "a", "e"]);
    expect(productosRecientes(["b"], lista).map((p) => p.clave)).toEqual(["b"]);
    expect(productosRecientes([], lista)).toEqual([]);
    expect(productosRecientes(["a", "a", "b"], lista).map((p) => p.clave)).toEqual(["a", "b"]);
  });
});

describe("products not yet included", () => {
  it.each([
    [producto("crm", "crm"), "crm", true],
    [producto("mi-espacio", "tareas"), "tareas", true], // by its service
    [producto("crm-norte", null), "crm", true], // no service: its key contains the entry's
    [producto("crm-norte", "tareas"), "crm", false], // one of the five services, and another one
    [producto("estad-web", null), "estadisticas", true],
    [producto("estad-web", "otro-servicio"), "estadisticas", true],
    [producto("estad-web", "crm"), "estadisticas", false],
    [producto("reservas-online", null), "reservas", true],
    [producto("web", null), "estadisticas", false],
  ])("%j stands for %s: %s", (p, clave, esperado) => {
    expect(coincide(p, clave)).toBe(esperado);
  });

  it("lists the catalogue entries no product matches, and none while the list loads, fails or is empty", () => {
    const catalogo = [...entradasDeServicio(), { clave: "reservas", nombre: "Reservas", resumen: null }];
    const lista = [producto("crm-norte"), producto("tareas", "tareas")];
    expect(masProductos(catalogo, lista, false, null).map((e) => e.clave)).toEqual([
      "fichaje",
      "facturacion",
      "estadisticas",
      "reservas",
    ]);
    expect(masProductos(catalogo, lista, true, null)).toEqual([]);
    expect(masProductos(catalogo, lista, false, "red")).toEqual([]);
    expect(masProductos(catalogo, [], false, null)).toEqual([]);
  });
});
